/*
 * Draws and runs the launcher window. Each paint builds the frame in an off-screen bitmap whose
 * mapping stretches the 1190 by 730 canvas over the client area. It draws the fixed items, copies
 * the shown state once under the mutex, then draws the status panel, the buttons and the footer,
 * and copies the bitmap to the window. A release of the left button is mapped to the canvas and
 * resolved to a button by the layout rules. It is then dispatched through the replaceable
 * WindowActions table: four actions start on worker threads, while Shortcut and Copy run on the UI
 * thread.
 */
#include "launcher/launcher_window.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "launcher/game_launch.h"
#include "launcher/gdi_objects.h"
#include "launcher/launcher_flows.h"
#include "launcher/launcher_layout.h"
#include "launcher/launcher_state.h"
#include "launcher/update_flow.h"

namespace velmo::launcher {

namespace {

COLORREF ToColorRef(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

RECT ToRect(const LogicalRect& rectangle) {
    return RECT{rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
}

// "Segoe UI" 600 at `size` logical units; a negative height asks for the
// character height rather than the cell height.
UniqueFont CreateLabelFont(int size) {
    // The height is in the DC's logical units, so under the canvas mapping the font scales with
    // the window along with everything else.
    return UniqueFont(::CreateFontW(-size, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
}

void FillLogicalRect(HDC dc, const LogicalRect& rectangle, Rgb colour) {
    // The brush lives only for this call and is released once FillRect has used it.
    const UniqueBrush brush(::CreateSolidBrush(ToColorRef(colour)));
    const RECT area = ToRect(rectangle);
    ::FillRect(dc, &area, brush.get());
}

// Drops the returned result so the repair fits the action table's no-argument, no-result slot.
void DropShortcutRepairResult() { RunShortcutRepair(); }

LauncherWindowActions RealWindowActions() {
    LauncherWindowActions actions;
    actions.startWorker = StartWorker;
    actions.startupWorker = StartupWorker;
    actions.gameLaunch = RunGameLaunchFlow;
    actions.checkUpdates = CheckUpdatesWorker;
    actions.repair = RunRepairFlow;
    actions.systemCheck = RunGraphicsCheckFlow;
    actions.shortcutRepair = DropShortcutRepairResult;
    actions.copyCheckLine = CopyGraphicsCheckLine;
    return actions;
}

// What painting shows of the shared state, copied under the mutex so that
// nothing is drawn while it is held.
struct ShownState {
    std::wstring headline;
    std::wstring channel;
    std::wstring detail;
    std::int32_t progress = 0;
    bool gameReady = false;
    std::wstring version;
    std::wstring revision;
};

// The lock covers only the copies and the two text conversions. g_installedGame is read under it,
// and all drawing happens after it is released.
ShownState CopyShownState() {
    ShownState shown;
    const std::lock_guard<std::mutex> lock(g_stateMutex);
    shown.headline = g_statusHeadline;
    shown.channel = g_channelStatus;
    shown.detail = g_statusDetail;
    shown.progress = g_progressPercent;
    shown.gameReady = g_gameReady.load();
    shown.version = VersionText(g_installedGame);
    shown.revision = RevisionText(g_installedGame);
    return shown;
}

void DrawItemLabel(HDC dc, const LayoutItem& item, std::wstring_view text, Rgb colour) {
    DrawLabel(dc, text, ToRect(item.rectangle), item.size, ToColorRef(colour), item.flags);
}

// PLAY's label and state come from the same snapshot as the status panel. COPY is drawn disabled
// until the first check completes, and the other four are always drawn enabled, even while g_busy
// is set.
void DrawButtons(HDC dc, bool gameReady) {
    // COPY's state is read here, without the mutex: the flag is atomic.
    const bool checkDone = g_graphicsCheckDone.load();
    for (const ButtonLayoutAndAction& entry : kButtons) {
        std::wstring_view label = entry.label;
        bool enabled = true;
        if (entry.button == LauncherButton::Play) {
            label = PlayLabel(gameReady);
            enabled = gameReady;
        } else if (entry.button == LauncherButton::Copy) {
            enabled = checkDone;
        }
        DrawButton(dc, ToRect(entry.rectangle), label, entry.primary, enabled);
    }
}

// A filled rectangle or the item's own text.
void DrawFixedItem(HDC dc, const LayoutItem& item) {
    if (item.content == ItemContent::Filled) {
        FillLogicalRect(dc, item.rectangle, item.colour);
    } else {
        DrawItemLabel(dc, item, item.text, item.colour);
    }
}

void DrawStatusPanelItem(HDC dc, const LayoutItem& item, const ShownState& shown) {
    switch (item.content) {
        case ItemContent::Filled:
        case ItemContent::FixedText:
            DrawFixedItem(dc, item);
            break;
        case ItemContent::VersionText:
            DrawItemLabel(dc, item, shown.version, item.colour);
            break;
        case ItemContent::RevisionText:
            // Example: revision 7 is drawn as the prefix followed by "7", and no installed game as
            // the prefix followed by "—".
            DrawItemLabel(dc, item, std::wstring(kRevisionPrefix) + shown.revision, item.colour);
            break;
        case ItemContent::Headline:
            DrawItemLabel(dc, item, shown.headline, item.colour);
            break;
        // Keeps the track's top and bottom and moves only the right edge. It is drawn after the
        // track entry, so it covers the track's left part.
        case ItemContent::ProgressFill: {
            LogicalRect fill = item.rectangle;
            fill.right = ProgressFillRight(shown.progress);
            FillLogicalRect(dc, fill, item.colour);
            break;
        }
        case ItemContent::ChannelLine:
            // The colour comes from the text itself: red whenever the status names the channel
            // unavailable.
            DrawItemLabel(dc, item, shown.channel, ChannelLineColour(shown.channel));
            break;
        case ItemContent::Detail:
            DrawItemLabel(dc, item, shown.detail, item.colour);
            break;
    }
}

// The whole canvas, in the order the steps run. The shown values are copied
// once, between the fixed items and the status panel, and nothing is drawn
// while the mutex is held.
void DrawLayout(HDC dc) {
    // These items read no shared state, which the header's static_assert checks, so they are drawn
    // before the lock is taken.
    for (const LayoutItem& item : kFixedItems) {
        DrawFixedItem(dc, item);
    }
    const ShownState shown = CopyShownState();
    for (const LayoutItem& item : kStatusPanelItems) {
        DrawStatusPanelItem(dc, item, shown);
    }
    DrawButtons(dc, shown.gameReady);
    DrawFixedItem(dc, kFooter);
}

void HandleClick(HWND window, LPARAM lParam) {
    RECT client{};
    ::GetClientRect(window, &client);
    // Client coordinates are signed 16-bit: left of or above the client
    // area (with the mouse captured elsewhere) they are negative.
    const int x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam)));
    const int y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)));
    // Example: in a 595 by 365 client area, a release at (400, 250) maps to (800, 500), which lies
    // inside PLAY's rectangle.
    const LogicalPoint point =
        MapClientToCanvas(x, y, client.right - client.left, client.bottom - client.top);
    // Both flags are atomic and read without the mutex. A worker can change them right after, so
    // the test reflects the moment of the click.
    const std::optional<LauncherButton> button = ButtonForClick(point, g_busy.load(), g_gameReady.load());
    if (!button) {
        return;
    }
    // Goes through the replaceable table, so tests can observe which action a click takes without
    // running it.
    const LauncherWindowActions& actions = WindowActions();
    // A worker the system refuses to start leaves the click without effect.
    switch (*button) {
        case LauncherButton::Play:
            actions.startWorker(actions.gameLaunch);
            break;
        case LauncherButton::CheckUpdates:
            actions.startWorker(actions.checkUpdates);
            break;
        case LauncherButton::Repair:
            actions.startWorker(actions.repair);
            break;
        case LauncherButton::Shortcut:
            // Runs here on the UI thread; it takes the state mutex itself,
            // so none may be held at this point.
            actions.shortcutRepair();
            break;
        case LauncherButton::SystemCheck:
            actions.startWorker(actions.systemCheck);
            break;
        case LauncherButton::Copy:
            // Runs on the UI thread, where CopyGraphicsCheckLine must be called.
            actions.copyCheckLine();
            break;
    }
}

// The whole client area is repainted on every WM_PAINT, whatever the update region. EndPaint then
// marks the window valid.
void HandlePaint(HWND window) {
    PAINTSTRUCT paint{};
    const HDC dc = ::BeginPaint(window, &paint);
    RECT client{};
    ::GetClientRect(window, &client);
    PaintLauncherCanvas(dc, client.right - client.left, client.bottom - client.top);
    ::EndPaint(window, &paint);
}

// lParam points at the window rectangle the system suggests for the new DPI. Applying it resizes
// the client area, and the canvas mapping rescales everything on the next paint.
void HandleDpiChanged(HWND window, LPARAM lParam) {
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Made once and never deleted, like the platform seam. Tests overwrite members and restore them
// with ResetWindowActions.
LauncherWindowActions& WindowActions() {
    static LauncherWindowActions& actions = *new LauncherWindowActions(RealWindowActions());
    return actions;
}

void ResetWindowActions() { WindowActions() = RealWindowActions(); }

// A font is made for every label. The selection is declared after the font, so it ends before the
// font is released. A transparent background keeps the fill behind the text visible.
void DrawLabel(HDC dc, std::wstring_view text, const RECT& rectangle, int size, COLORREF colour, UINT flags) {
    const UniqueFont font = CreateLabelFont(size);
    const ScopedSelection selection(dc, font.get());
    ::SetTextColor(dc, colour);
    ::SetBkMode(dc, TRANSPARENT);
    RECT area = rectangle;
    ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, flags);
}

// The extents are measured in the DC's logical units, which are canvas units while painting, so
// they compare directly with ButtonLabelLimit. Example: CHECK UPDATES is measured against 216.
int FitButtonLabel(HDC dc, std::wstring_view label, int limit) {
    return ChooseButtonLabelSize(limit, [&](int size) {
        const UniqueFont font = CreateLabelFont(size);
        const ScopedSelection selection(dc, font.get());
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, label.data(), static_cast<int>(label.size()), &extent);
        return static_cast<int>(extent.cx);
    });
}

// Fill first, then a one-unit outline with a hollow brush so the fill stays visible. The inner
// scope releases the pen and brush selections before the label is sized and drawn.
void DrawButton(HDC dc, const RECT& rectangle, std::wstring_view label, bool primary, bool enabled) {
    const LogicalRect area{rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
    FillLogicalRect(dc, area, primary ? kPrimaryFill : kSecondaryFill);
    {
        const UniquePen pen(
            ::CreatePen(PS_SOLID, 1, ToColorRef(primary ? kPrimaryBorder : kSecondaryBorder)));
        const ScopedSelection penSelection(dc, pen.get());
        const ScopedSelection brushSelection(dc, ::GetStockObject(HOLLOW_BRUSH));
        ::Rectangle(dc, rectangle.left, rectangle.top, rectangle.right, rectangle.bottom);
    }
    const int size = FitButtonLabel(dc, label, ButtonLabelLimit(area));
    DrawLabel(dc, label, rectangle, size, ToColorRef(ButtonLabelColour(primary, enabled)), kTextLineCentred);
}

// The bitmap is sized in device pixels, while drawing uses canvas units through the window and
// viewport extents.
void PaintLauncherCanvas(HDC target, int width, int height) {
    UniqueBitmap bitmap(::CreateCompatibleBitmap(target, width, height));
    {
        // A bitmap can be selected into only one DC at a time, so this DC and its selection end
        // with the scope before the bitmap is selected again for the copy.
        const UniqueMemoryDc canvas(target);
        const ScopedSelection bitmapSelection(canvas.get(), bitmap.get());
        ::SetMapMode(canvas.get(), MM_ANISOTROPIC);
        ::SetWindowExtEx(canvas.get(), kCanvasWidth, kCanvasHeight, nullptr);
        ::SetViewportExtEx(canvas.get(), width, height, nullptr);
        DrawLayout(canvas.get());
        ::SetMapMode(canvas.get(), MM_TEXT);
    }
    // The finished frame goes to the window in one copy, so nothing is ever
    // seen half drawn.
    const UniqueMemoryDc source(target);
    const ScopedSelection bitmapSelection(source.get(), bitmap.get());
    ::BitBlt(target, 0, 0, width, height, source.get(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK LauncherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The start-up worker may run before CreateWindowExW returns and
            // g_mainWindow is set; its repaint requests are skipped until then.
            const LauncherWindowActions& actions = WindowActions();
            // Starts the start-up work when the window is created. If the system refuses the
            // thread, the start-up work does not run.
            actions.startWorker(actions.startupWorker);
            return 0;
        }
        // Ends the message loop, so closing the window ends the program's UI.
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            HandlePaint(window);
            return 0;
        case WM_ERASEBKGND:
            // Painting covers the whole client area; erasing first would flicker.
            return 1;
        // A click acts on release, not on press.
        case WM_LBUTTONUP:
            HandleClick(window, lParam);
            return 0;
        case WM_DPICHANGED:
            HandleDpiChanged(window, lParam);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace velmo::launcher
