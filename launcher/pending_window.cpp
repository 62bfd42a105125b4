// PLACEHOLDER until the window lands; replaced by launcher_window.cpp.
#include "launcher/launcher_window.h"

namespace velmo::launcher {
LRESULT CALLBACK LauncherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}
void DrawLabel(HDC, std::wstring_view, const RECT&, int, COLORREF, UINT) {}
void DrawButton(HDC, const RECT&, std::wstring_view, bool, bool) {}
}  // namespace velmo::launcher
