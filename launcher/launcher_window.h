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

// The label size DrawButton takes: the first of 24 down to 15 whose width,
// measured on `dc` in its current mapping, is at most `limit`; else 14.
int FitButtonLabel(HDC dc, std::wstring_view label, int limit);

// Composes the whole canvas from the shared state off-screen, stretched to
// `width` x `height` pixels, and copies it onto `target` at (0, 0) in one
// BitBlt. What WM_PAINT does between BeginPaint and EndPaint.
void PaintLauncherCanvas(HDC target, int width, int height);

// What the window starts or runs for WM_CREATE and for each button. Defaults
// are the real flows and StartWorker; tests put recorders in their place to
// see which action a click took without running the flows.
struct LauncherWindowActions {
    bool (*startWorker)(void (*body)()) = nullptr;
    void (*startupWorker)() = nullptr;   // WM_CREATE, on a worker
    void (*gameLaunch)() = nullptr;      // PLAY, on a worker
    void (*checkUpdates)() = nullptr;    // CHECK UPDATES, on a worker
    void (*repair)() = nullptr;          // REPAIR, on a worker
    void (*systemCheck)() = nullptr;     // SYSTEM CHECK, on a worker
    void (*shortcutRepair)() = nullptr;  // SHORTCUT, on the UI thread
    void (*copyCheckLine)() = nullptr;   // COPY, on the UI thread
};

// The actions the window uses; filled with the real ones at start.
LauncherWindowActions& WindowActions();
void ResetWindowActions();

}  // namespace velmo::launcher
