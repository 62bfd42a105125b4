#pragma once

// What the launcher window draws and where, as plain data: the canvas, the
// painted items in painting order, the six buttons, and the small rules that
// turn the shared state into colours, texts and the button a click means.
// Nothing here calls Windows, so tests drive it with plain values.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/pointer_files.h"

namespace velmo::launcher {

// The fixed logical canvas, stretched to the client area without keeping
// its aspect ratio.
inline constexpr int kCanvasWidth = 1190;
inline constexpr int kCanvasHeight = 730;

// A rectangle in canvas units: left and top inside, right and bottom outside.
struct LogicalRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

struct LogicalPoint {
    int x = 0;
    int y = 0;

    friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// DrawText flags, spelled out so this header needs no Windows header:
// DT_SINGLELINE | DT_VCENTER, plus DT_RIGHT or DT_CENTER; DT_WORDBREAK.
inline constexpr unsigned kTextLine = 0x24;
inline constexpr unsigned kTextLineRight = 0x26;
inline constexpr unsigned kTextLineCentred = 0x25;
inline constexpr unsigned kTextWrapped = 0x10;

// What an item of the layout shows.
enum class ItemContent {
    Filled,        // a solid rectangle of the item's colour
    FixedText,     // the item's own text
    VersionText,   // the installed game version, or "НЕ ВСТАНОВЛЕНО"
    RevisionText,  // "РЕВІЗІЯ  " and the package revision, or "—"
    Headline,      // g_statusHeadline
    ProgressFill,  // filled from the track's left edge to ProgressFillRight(progress)
    ChannelLine,   // g_channelStatus, coloured by ChannelLineColour
    Detail,        // g_statusDetail
};

struct LayoutItem {
    LogicalRect rectangle;
    int size = 0;  // font height in canvas units; 0 for filled items
    Rgb colour;
    unsigned flags = 0;
    ItemContent content = ItemContent::Filled;
    std::wstring_view text;  // for FixedText only
};

// Painting runs in four steps, each with its own table below: the items that
// show nothing of the state, the status panel drawn from one copy of the
// shown values, the six buttons (kButtons), and the footer.

// Drawn before the shown values are copied, in this order.
// clang-format off
inline constexpr std::array<LayoutItem, 9> kFixedItems{{
    {{0, 0, 1190, 730},      0,  {4, 8, 10},      0,              ItemContent::Filled,       {}},
    {{0, 0, 1190, 7},        0,  {170, 255, 0},   0,              ItemContent::Filled,       {}},
    {{55, 40, 600, 105},     34, {245, 248, 245}, kTextLine,      ItemContent::FixedText,    L"VELMORAN SUMMIT"},
    {{58, 92, 580, 125},     13, {0, 205, 238},   kTextLine,      ItemContent::FixedText,
     L"ТЕСТОВА ДИСТРИБУЦІЯ / WINDOWS x64"},
    {{55, 155, 560, 635},    0,  {14, 23, 27},    0,              ItemContent::Filled,       {}},
    {{55, 155, 62, 635},     0,  {170, 255, 0},   0,              ItemContent::Filled,       {}},
    {{95, 190, 520, 325},    46, {245, 248, 245}, kTextWrapped,   ItemContent::FixedText,    L"ПІДКОРИ\nФРОНТ."},
    {{95, 335, 510, 410},    17, {130, 174, 186}, kTextWrapped,   ItemContent::FixedText,
     L"ТЕСТОВИЙ WINDOWS-КЛІЄНТ\nТРЕНУВАННЯ З БОТАМИ / OFFLINE"},
    {{95, 455, 500, 505},    15, {255, 75, 82},   kTextLine,      ItemContent::FixedText,
     L"ОНЛАЙН — НЕЗАБАРОМ У 0.0.04"},
}};

// Drawn from the copy of the shown values, in this order. The progress
// fill's right edge and the channel line's colour depend on the state; their
// entries hold the track's full width and the ordinary colour.
inline constexpr std::array<LayoutItem, 8> kStatusPanelItems{{
    {{610, 155, 1115, 190},  13, {0, 205, 238},   kTextLine,      ItemContent::FixedText,    L"ПОТОЧНИЙ TEST-ПАКЕТ"},
    {{610, 190, 880, 260},   46, {170, 255, 0},   kTextLine,      ItemContent::VersionText,  {}},
    {{900, 205, 1115, 248},  17, {230, 235, 235}, kTextLineRight, ItemContent::RevisionText, {}},
    {{610, 275, 1115, 322},  16, {235, 240, 240}, kTextLine,      ItemContent::Headline,     {}},
    {{610, 335, 1115, 348},  0,  {35, 54, 59},    0,              ItemContent::Filled,       {}},
    {{610, 335, 1115, 348},  0,  {0, 205, 238},   0,              ItemContent::ProgressFill, {}},
    {{610, 365, 1115, 400},  13, {130, 190, 200}, kTextLine,      ItemContent::ChannelLine,  {}},
    {{610, 402, 1115, 455},  14, {155, 170, 175}, kTextWrapped,   ItemContent::Detail,       {}},
}};

// Drawn last, after the buttons.
inline constexpr LayoutItem kFooter{
    {55, 705, 1115, 725},    13, {100, 138, 147}, kTextLine,      ItemContent::FixedText,
    L"КАНАЛ: TEST   •   LAUNCHER 1.2.0"};
// clang-format on

// Whether an item draws without the shown values: filled or its own text.
constexpr bool ShowsNoState(const LayoutItem& item) {
    return item.content == ItemContent::Filled || item.content == ItemContent::FixedText;
}

// The fixed items and the footer are drawn outside the copy of the shown
// values, so none of them may show any of it.
static_assert([] {
    for (const LayoutItem& item : kFixedItems) {
        if (!ShowsNoState(item)) {
            return false;
        }
    }
    return ShowsNoState(kFooter);
}());

enum class LauncherButton { Play, CheckUpdates, Repair, Shortcut, SystemCheck, Copy };

// A button's layout and the action a click on it takes.
struct ButtonLayoutAndAction {
    LauncherButton button = LauncherButton::Play;  // which action a click takes
    LogicalRect rectangle;    // both what is drawn and what is hit-tested
    std::wstring_view label;  // PLAY's label depends on the state: PlayLabel
    bool primary = false;
};

// The buttons in table order, which is their painting and hit-testing order.
inline constexpr std::array<ButtonLayoutAndAction, 6> kButtons{{
    {LauncherButton::Play, {610, 470, 1115, 552}, L"ГРАТИ", true},
    {LauncherButton::CheckUpdates, {610, 575, 850, 632}, L"ПЕРЕВІРИТИ ОНОВЛЕННЯ", false},
    {LauncherButton::Repair, {875, 575, 1115, 632}, L"ВІДНОВИТИ", false},
    {LauncherButton::Shortcut, {610, 646, 770, 696}, L"ЯРЛИК", false},
    {LauncherButton::SystemCheck, {782, 646, 942, 696}, L"SYSTEM CHECK", false},
    {LauncherButton::Copy, {954, 646, 1115, 696}, L"КОПІЮВАТИ", false},
}};

inline constexpr std::wstring_view kPlayReadyLabel = L"ГРАТИ";
inline constexpr std::wstring_view kPlayNotReadyLabel = L"ГРА НЕ ГОТОВА";
inline constexpr std::wstring_view kNotInstalledText = L"НЕ ВСТАНОВЛЕНО";
inline constexpr std::wstring_view kNoRevisionText = L"—";
inline constexpr std::wstring_view kRevisionPrefix = L"РЕВІЗІЯ  ";
inline constexpr std::wstring_view kUnavailableMarker = L"НЕДОСТУПНИЙ";

// Button colours by style.
inline constexpr Rgb kPrimaryFill{170, 242, 0};
inline constexpr Rgb kPrimaryBorder{195, 255, 35};
inline constexpr Rgb kPrimaryLabel{3, 8, 8};
inline constexpr Rgb kSecondaryFill{20, 31, 35};
inline constexpr Rgb kSecondaryBorder{0, 188, 220};
inline constexpr Rgb kSecondaryLabel{240, 246, 246};
inline constexpr Rgb kDisabledLabel{95, 105, 108};
inline constexpr Rgb kChannelUnavailable{255, 90, 90};
inline constexpr Rgb kChannelNormal{130, 190, 200};

// Label fitting: sizes 24 down to 15 are measured; 14 when none fits.
inline constexpr int kLargestLabelSize = 24;
inline constexpr int kSmallestMeasuredLabelSize = 15;
inline constexpr int kFallbackLabelSize = 14;

// The canvas point of a release at client pixel (x, y): x * 1190 / width and
// y * 730 / height, truncated toward zero; a zero width or height gives 0 on
// that axis.
LogicalPoint MapClientToCanvas(int x, int y, int clientWidth, int clientHeight);

// PtInRect's rule: left and top inside, right and bottom outside.
bool RectangleHolds(const LogicalRect& rectangle, LogicalPoint point);

// The button whose action a release at `point` performs, testing in table
// order: none while `busy`; PLAY only while `gameReady`. Empty when the click
// does nothing.
std::optional<LauncherButton> ButtonForClick(LogicalPoint point, bool busy, bool gameReady);

// The progress fill's right edge: 610 + 505 * percent / 100, truncated.
int ProgressFillRight(std::int32_t percent);

// Red while the text contains "НЕДОСТУПНИЙ" (exact case), else the ordinary colour.
Rgb ChannelLineColour(std::wstring_view channelStatus);

// Disabled, primary or secondary label colour.
Rgb ButtonLabelColour(bool primary, bool enabled);

// What a button's label may measure: max(width, 25) - 24.
int ButtonLabelLimit(const LogicalRect& rectangle);

// The first size from 24 down to 15 whose `measure` is at most `limit`, in
// that order, stopping at the first fit; 14 (not measured) when none fits.
int ChooseButtonLabelSize(int limit, const std::function<int(int size)>& measure);

std::wstring_view PlayLabel(bool gameReady);

// FormatGameVersion of the installed version, or "НЕ ВСТАНОВЛЕНО".
std::wstring VersionText(const std::optional<distribution::GamePointer>& installed);

// The package revision in plain decimal, or "—".
std::wstring RevisionText(const std::optional<distribution::GamePointer>& installed);

}  // namespace velmo::launcher
