#pragma once

#include <windows.h>

#include <string_view>

namespace velmo::launcher {

// The launcher window: painted on a fixed 1190 x 730 logical canvas stretched
// to the client area, with six painted buttons and no child controls.
LRESULT CALLBACK LauncherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Draws `text` in "Segoe UI" 600 of height `size` (logical units), colour
// `colour` and DrawText `flags`, on a transparent background.
void DrawLabel(HDC dc, std::wstring_view text, const RECT& rectangle, int size, COLORREF colour, UINT flags);

// Draws one button: fill, 1-unit border, and its label shrunk from 24 down to
// 14 units until it fits the button less 24 units.
void DrawButton(HDC dc, const RECT& rectangle, std::wstring_view label, bool primary, bool enabled);

}  // namespace velmo::launcher
