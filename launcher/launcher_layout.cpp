/*
 * Implements the layout rules that need no Windows calls: mapping a client pixel to the 1190 by
 * 730 canvas, hit-testing the six buttons, the progress fill's edge, colour choices, label sizing
 * and the version and revision texts. The window code calls them with plain values on each click
 * and paint.
 */
#include "launcher/launcher_layout.h"

#include <algorithm>

#include "distribution/version.h"

namespace velmo::launcher {

// Example: in a client area 595 pixels wide, x = 300 gives 300 * 1190 / 595 = 600, which is half
// the canvas as it is half the client.
LogicalPoint MapClientToCanvas(int x, int y, int clientWidth, int clientHeight) {
    // Signed 32-bit arithmetic: a 16-bit coordinate times 1190 stays far
    // below the limit, and a pointer left of the client gives a negative x.
    const int logicalX = clientWidth == 0 ? 0 : x * kCanvasWidth / clientWidth;
    // Example: in a client area 365 pixels high, y = 200 gives 200 * 730 / 365 = 400.
    const int logicalY = clientHeight == 0 ? 0 : y * kCanvasHeight / clientHeight;
    return {logicalX, logicalY};
}

bool RectangleHolds(const LogicalRect& rectangle, LogicalPoint point) {
    return point.x >= rectangle.left && point.x < rectangle.right && point.y >= rectangle.top &&
           point.y < rectangle.bottom;
}

// The six rectangles in kButtons do not overlap, so at most one entry can hold the point, and a
// hit that is skipped for busy or not ready ends as empty.
std::optional<LauncherButton> ButtonForClick(LogicalPoint point, bool busy, bool gameReady) {
    for (const ButtonLayoutAndAction& entry : kButtons) {
        if (!RectangleHolds(entry.rectangle, point)) {
            continue;
        }
        if (busy) {
            continue;
        }
        if (entry.button == LauncherButton::Play && !gameReady) {
            continue;
        }
        return entry.button;
    }
    return std::nullopt;
}

// Example: 50 percent gives 610 + 25250 / 100 = 862; 0 gives the track's left edge 610 (nothing
// filled), and 100 gives 1115, the track's right edge.
int ProgressFillRight(std::int32_t percent) { return 610 + (505 * percent) / 100; }

Rgb ChannelLineColour(std::wstring_view channelStatus) {
    return channelStatus.find(kUnavailableMarker) != std::wstring_view::npos ? kChannelUnavailable
                                                                             : kChannelNormal;
}

Rgb ButtonLabelColour(bool primary, bool enabled) {
    if (!enabled) {
        return kDisabledLabel;
    }
    return primary ? kPrimaryLabel : kSecondaryLabel;
}

// Example: CHECK UPDATES is 240 wide, so its label may measure 216; any width below 25 still
// leaves a limit of 1.
int ButtonLabelLimit(const LogicalRect& rectangle) {
    return std::max(rectangle.right - rectangle.left, 25) - 24;
}

// `measure` is called once per size, largest first, so it runs at most ten times and only up to
// the first size that fits.
int ChooseButtonLabelSize(int limit, const std::function<int(int size)>& measure) {
    for (int size = kLargestLabelSize; size >= kSmallestMeasuredLabelSize; --size) {
        if (measure(size) <= limit) {
            return size;
        }
    }
    return kFallbackLabelSize;
}

std::wstring_view PlayLabel(bool gameReady) { return gameReady ? kPlayReadyLabel : kPlayNotReadyLabel; }

std::wstring VersionText(const std::optional<distribution::GamePointer>& installed) {
    return installed ? distribution::FormatGameVersion(installed->gameVersion)
                     : std::wstring(kNotInstalledText);
}

std::wstring RevisionText(const std::optional<distribution::GamePointer>& installed) {
    return installed ? std::to_wstring(installed->packageRevision) : std::wstring(kNoRevisionText);
}

}  // namespace velmo::launcher
