// The launcher window: the layout rules with plain values, the canvas painted
// for real into a memory bitmap and read back, and (with a display) the real
// window taking clicks, a DPI change and its erase and destroy messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "distribution/build_config.h"
#include "distribution/feed.h"
#include "distribution/text.h"
#include "graphics/graphics_check.h"
#include "launcher/gdi_objects.h"
#include "launcher/launcher_layout.h"
#include "launcher/launcher_state.h"
#include "launcher/launcher_window.h"

namespace velmo::launcher {
// Lets GoogleTest print colours in failure messages.
inline void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "(" << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ")";
}
}  // namespace velmo::launcher

namespace launcher = velmo::launcher;
using launcher::LauncherButton;
using launcher::LogicalPoint;
using launcher::LogicalRect;
using launcher::Rgb;

namespace {

// Converts wide text to UTF-8 so that labels and channel texts can go into SCOPED_TRACE and
// failure messages, which take narrow strings.
std::string Narrow(std::wstring_view text) { return velmo::distribution::WideToUtf8(std::wstring(text)); }

// Finds a button's rectangle in the launcher's own button table, so the tests follow the table and
// do not keep their own copy of the coordinates. The reference points into the table entry, not
// into a temporary.
const LogicalRect& ButtonRect(LauncherButton button) {
    for (const launcher::ButtonLayoutAndAction& entry : launcher::kButtons) {
        if (entry.button == button) {
            return entry.rectangle;
        }
    }
    // Unreachable for the six buttons in the table. Throwing makes a missing entry fail the test,
    // instead of handing back a rectangle that was never set.
    throw std::logic_error("no such button");
}

// Integer midpoint, truncated. For PLAY, whose cases below put it at 610..1115 by 470..552, this
// gives (1725 / 2, 1022 / 2) = (862, 511).
LogicalPoint Centre(const LogicalRect& rectangle) {
    return {(rectangle.left + rectangle.right) / 2, (rectangle.top + rectangle.bottom) / 2};
}

}  // namespace

// ---------------------------------------------------------------------------
// The pure rules.

TEST(LauncherLayout, MapsClientPixelsToTheCanvas) {
    // One client pixel, the client size it lies in, and the canvas point the mapping must give.
    struct Case {
        int x, y, width, height;
        LogicalPoint expected;
    };
    // Each expected value is pixel * 1190 / width (and * 730 / height) with C++ truncation toward
    // zero, and 0 on a zero size. For example, 305 * 1190 / 595 = 610. Also -1 * 1190 / 1000 =
    // -1.19, which truncates to -1, while -1 * 730 / 1000 = -0.73 truncates to 0. Taken together,
    // the cases pin the order as multiply first, then divide.
    const Case cases[] = {
        {0, 0, 1190, 730, {0, 0}},
        {1189, 729, 1190, 730, {1189, 729}},
        {305, 235, 595, 365, {610, 470}},     // half-size client: inside PLAY
        {1220, 940, 2380, 1460, {610, 470}},  // double size
        {100, 100, 0, 730, {0, 100}},         // zero width gives x = 0
        {100, 100, 1190, 0, {100, 0}},        // zero height gives y = 0
        {100, 100, 0, 0, {0, 0}},
        {-1, -1, 595, 365, {-2, -2}},  // left of and above the client: negative, truncated toward zero
        {-1, -1, 1000, 1000, {-1, 0}},
        {32767, 32767, 1190, 730, {32767, 32767}},
        {1, 1, 1184, 741, {1, 0}},  // 1190 / 1184 truncates to 1, 730 / 741 to 0
    };
    // The trace names the input of each case, because the EXPECT alone would only show the two
    // points.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.width << "x" << c.height);
        EXPECT_EQ(launcher::MapClientToCanvas(c.x, c.y, c.width, c.height), c.expected);
    }
}

TEST(LauncherLayout, ClickPicksTheButtonInTableOrderUnderTheBusyAndReadyRules) {
    // A canvas point, the two flags ButtonForClick takes, and the button it must pick, or none.
    struct Case {
        LogicalPoint point;
        bool busy;
        bool gameReady;
        std::optional<LauncherButton> expected;
    };
    // Rectangles are half-open: PLAY covers x 610..1114 and y 470..551. PLAY needs a ready game
    // and no busy flag; every other button only needs the busy flag clear. The point (862, 600)
    // lies in the gap between CHECK UPDATES and REPAIR.
    const Case cases[] = {
        {{610, 470}, false, true, LauncherButton::Play},   // left and top edges are inside
        {{1114, 551}, false, true, LauncherButton::Play},  // last inside unit
        {{1115, 500}, false, true, std::nullopt},          // right edge is outside
        {{700, 552}, false, true, std::nullopt},           // bottom edge is outside
        {{609, 500}, false, true, std::nullopt},
        {{800, 500}, false, false, std::nullopt},  // PLAY without a ready game does nothing
        {{800, 500}, true, true, std::nullopt},
        {{700, 600}, false, false, LauncherButton::CheckUpdates},  // the others work without a game
        {{862, 600}, false, false, std::nullopt},                  // gap between two buttons
        {{900, 600}, false, false, LauncherButton::Repair},
        {{700, 670}, false, false, LauncherButton::Shortcut},
        {{800, 670}, false, false, LauncherButton::SystemCheck},
        {{1000, 670}, false, false, LauncherButton::Copy},
        {{1000, 670}, true, false, std::nullopt},  // busy: SHORTCUT and COPY refused too
        {{700, 670}, true, true, std::nullopt},
        {{700, 600}, true, true, std::nullopt},
        {{300, 300}, false, true, std::nullopt},  // the left card is no button
        {{-5, -5}, false, true, std::nullopt},
    };
    // Every case goes through the same call. The trace shows which point and flags failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.point.x << "," << c.point.y << " busy " << c.busy << " ready " << c.gameReady);
        EXPECT_EQ(launcher::ButtonForClick(c.point, c.busy, c.gameReady), c.expected);
    }
    // Every mapped half-size click lands where a full-size one would.
    EXPECT_EQ(launcher::ButtonForClick(launcher::MapClientToCanvas(305, 235, 595, 365), false, true),
              LauncherButton::Play);
}

TEST(LauncherLayout, ProgressFillRightTruncates) {
    // The fill runs from 610 toward 1115, which is 505 units, truncated. At 33 % it ends at 610 +
    // 505 * 33 / 100 = 776.65, so 776. At 1 % it ends at 615.05, so 615. At 99 % it ends at
    // 1109.95, so 1109.
    const std::pair<std::int32_t, int> cases[] = {{0, 610},  {1, 615},   {33, 776},
                                                  {50, 862}, {99, 1109}, {100, 1115}};
    for (const auto& [percent, right] : cases) {
        EXPECT_EQ(launcher::ProgressFillRight(percent), right) << percent;
    }
}

TEST(LauncherLayout, ChannelLineIsRedOnlyForTheExactUnavailableWord) {
    const Rgb red{255, 90, 90};
    const Rgb normal{130, 190, 200};
    // The word is matched exactly and anywhere in the text: a prefix or a trailing code still
    // gives red. The matching is case-sensitive, so the lower-case and mixed-case forms stay
    // normal. The word missing its last letter does not match, and the empty text stays normal.
    const std::pair<std::wstring_view, Rgb> cases[] = {
        {L"КАНАЛ ОНОВЛЕНЬ: НЕДОСТУПНИЙ", red},
        {L"НЕДОСТУПНИЙ", red},
        {L"xНЕДОСТУПНИЙ: 12029", red},
        {L"канал оновлень: недоступний", normal},
        {L"КАНАЛ ОНОВЛЕНЬ: Недоступний", normal},
        {L"НЕДОСТУПНИ", normal},
        {L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА", normal},
        {L"", normal},
    };
    for (const auto& [text, colour] : cases) {
        EXPECT_EQ(launcher::ChannelLineColour(text), colour) << Narrow(text);
    }
}

TEST(LauncherLayout, LabelColourFollowsStyleAndEnabledState) {
    // The first argument picks the style: true is the primary PLAY button with its dark label,
    // false is a secondary button with a light label. The second argument is the enabled state. A
    // disabled label is the same grey in both styles.
    EXPECT_EQ(launcher::ButtonLabelColour(true, true), (Rgb{3, 8, 8}));
    EXPECT_EQ(launcher::ButtonLabelColour(false, true), (Rgb{240, 246, 246}));
    EXPECT_EQ(launcher::ButtonLabelColour(true, false), (Rgb{95, 105, 108}));
    EXPECT_EQ(launcher::ButtonLabelColour(false, false), (Rgb{95, 105, 108}));
    EXPECT_EQ(launcher::PlayLabel(true), L"ГРАТИ");
    EXPECT_EQ(launcher::PlayLabel(false), L"ГРА НЕ ГОТОВА");
}

TEST(LauncherLayout, LabelLimitsOfTheSixButtons) {
    // PLAY is 1115 - 610 = 505 units wide, and its limit is 481, which is 24 units less. The other
    // limits are read from the table's rectangles in the same way.
    const std::pair<LauncherButton, int> cases[] = {
        {LauncherButton::Play, 481},     {LauncherButton::CheckUpdates, 216}, {LauncherButton::Repair, 216},
        {LauncherButton::Shortcut, 136}, {LauncherButton::SystemCheck, 136},  {LauncherButton::Copy, 137},
    };
    for (const auto& [button, limit] : cases) {
        EXPECT_EQ(launcher::ButtonLabelLimit(ButtonRect(button)), limit) << static_cast<int>(button);
    }
    // A button narrower than 25 units still leaves one unit.
    EXPECT_EQ(launcher::ButtonLabelLimit({0, 0, 10, 10}), 1);
    // A zero-width button still gets a limit of 1, so ButtonLabelLimit never reports zero or a
    // negative width.
    EXPECT_EQ(launcher::ButtonLabelLimit({0, 0, 0, 10}), 1);
}

TEST(LauncherLayout, LabelSizeIsTheFirstFitFrom24Down15ThenUnmeasured14) {
    // The fake measurement is linear, which makes the fit point easy to derive for each case.
    struct Case {
        const char* name;
        int limit;
        int widthPerUnit;  // the fake label measures size * widthPerUnit
        int expected;
        std::vector<int> measured;
    };
    const std::vector<int> all{24, 23, 22, 21, 20, 19, 18, 17, 16, 15};
    // With 20 per unit, size 24 measures 480: that fits a limit of 480 but not 479, which then
    // falls to 23 (460). With 10 per unit, 15 measures exactly 150, the first size that fits.
    // Against 136 even 15 (150) is too wide, so the result is 14, taken without a measurement.
    // `measured` checks the order in which sizes were tried and shows that the search stops at the
    // first fit.
    const Case cases[] = {
        {"fits at once", 481, 20, 24, {24}},      {"exactly the limit fits", 480, 20, 24, {24}},
        {"one unit over", 479, 20, 23, {24, 23}}, {"fits only at 15", 150, 10, 15, all},
        {"never fits", 136, 10, 14, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> measured;
        // The lambda records every size ChooseButtonLabelSize asks for, so the test can see both
        // the choice and the path to it.
        const int size = launcher::ChooseButtonLabelSize(c.limit, [&](int s) {
            measured.push_back(s);
            return s * c.widthPerUnit;
        });
        EXPECT_EQ(size, c.expected);
        EXPECT_EQ(measured, c.measured);
    }
}

TEST(LauncherLayout, VersionAndRevisionTexts) {
    // With no installed game, both texts show fixed placeholders instead of numbers.
    EXPECT_EQ(launcher::VersionText(std::nullopt), L"НЕ ВСТАНОВЛЕНО");
    EXPECT_EQ(launcher::RevisionText(std::nullopt), L"—");

    velmo::distribution::GamePointer pointer;
    // The third field prints with two digits ("03") while the others print plainly. The next case
    // shows that a wider value such as 345 is not cut.
    pointer.gameVersion = {0, 0, 3, 4};
    pointer.packageRevision = 17;
    pointer.activeDirectory = L"versions/0.0.03.4";
    EXPECT_EQ(launcher::VersionText(pointer), L"0.0.03.4");
    EXPECT_EQ(launcher::RevisionText(pointer), L"17");

    pointer.gameVersion = {1, 2, 345, 6};
    // The largest 32-bit revision prints in full, with no sign or wrap-around.
    pointer.packageRevision = 4294967295u;
    EXPECT_EQ(launcher::VersionText(pointer), L"1.2.345.6");
    EXPECT_EQ(launcher::RevisionText(pointer), L"4294967295");
    EXPECT_EQ(launcher::kRevisionPrefix, L"РЕВІЗІЯ  ");
}

// ---------------------------------------------------------------------------
// The shared state the window paints from, as the launcher starts.

namespace {

void ExpectInitialState() {
    // Every shared field is read under the state mutex, as the painting code reads them. The
    // atomics are also loaded here so that one place lists the whole initial state.
    const std::lock_guard<std::mutex> lock(launcher::g_stateMutex);
    EXPECT_TRUE(launcher::g_installRoot.empty());
    EXPECT_EQ(launcher::g_config.updateBaseUrl,
              std::wstring(L"https://") + velmo::distribution::kUpdateHost + L"/updates");
    EXPECT_EQ(launcher::g_config.channel, L"test");
    EXPECT_TRUE(launcher::g_config.autoDownload);
    EXPECT_TRUE(launcher::g_config.installOnExit);
    // The active feed URL joins the built-in base, the channel and the fixed "active.php" name.
    EXPECT_EQ(velmo::distribution::BuildActiveFeedUrl(launcher::g_config),
              std::wstring(L"https://") + velmo::distribution::kUpdateHost + L"/updates/test/active.php");
    EXPECT_FALSE(launcher::g_installedGame.has_value());
    EXPECT_EQ(launcher::g_statusHeadline, L"ПІДГОТОВКА ЛОКАЛЬНОЇ ЗБІРКИ");
    EXPECT_EQ(launcher::g_channelStatus, L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА");
    EXPECT_EQ(launcher::g_statusDetail, L"0.0.03.4 — GAMEPLAY CRITICAL UPGRADE");
    EXPECT_FALSE(launcher::g_busy.load());
    EXPECT_EQ(launcher::g_lastUpdaterError.load(), 0u);
    EXPECT_FALSE(launcher::g_gameReady.load());
    EXPECT_EQ(launcher::g_progressPercent, 0);
    // Every field of a check that has not run, as its line spells them.
    EXPECT_EQ(velmo::graphics::FormatGraphicsSystemCheckLine(launcher::g_graphicsCheck),
              L"Vulkan=UNSUPPORTED (NOT_CALLED); Direct3D11=UNSUPPORTED; GPU=НЕ ВИЗНАЧЕНО; VEN=0x0000; "
              L"DEV=0x0000; FeatureLevel=НЕДОСТУПНО; HRESULT=0x0; Status=; Requested=AUTO; Selected=AUTO; "
              L"VELMORAN3D=BLOCKED; ");
    EXPECT_FALSE(launcher::g_graphicsCheckDone.load());
    EXPECT_EQ(launcher::g_mainWindow.load(), nullptr);
}

}  // namespace

// As static initialisation leaves it (CTest runs each case in a process of its
// own), and again after every member was changed.
TEST(LauncherState, StartsWithTheInitialShownValuesAndBuiltInSettings) {
    {
        // The first check runs before anything in this process has touched the state.
        SCOPED_TRACE("as the process starts");
        ExpectInitialState();
    }
    {
        // Every member is set to a value different from its initial one, including the atomics and
        // two fields of the graphics check. This way, a member that InitLauncherState missed would
        // show up in the second check.
        const std::lock_guard<std::mutex> lock(launcher::g_stateMutex);
        launcher::g_installRoot = L"C:\\root";
        launcher::g_config = {L"D:\\feeds", L"beta", false, false};
        launcher::g_installedGame =
            velmo::distribution::GamePointer{{0, 0, 3, 4}, 1, L"versions/0.0.03.4-r1"};
        launcher::g_statusHeadline = L"headline";
        launcher::g_channelStatus = L"channel";
        launcher::g_statusDetail = L"detail";
        launcher::g_busy.store(true);
        launcher::g_lastUpdaterError.store(4551);
        launcher::g_gameReady.store(true);
        launcher::g_progressPercent = 45;
        launcher::g_graphicsCheck.direct3d11.adapterName = L"NVIDIA GeForce GTX 470";
        launcher::g_graphicsCheck.engineReady = true;
        launcher::g_graphicsCheckDone.store(true);
        // The handle value 1 is only stored and compared here. It is never used as a window.
        launcher::g_mainWindow.store(reinterpret_cast<HWND>(1));
    }
    // InitLauncherState must bring each member back to the values that static initialisation gave.
    launcher::InitLauncherState();
    SCOPED_TRACE("after InitLauncherState");
    ExpectInitialState();
}

// ---------------------------------------------------------------------------
// Painting for real into a memory bitmap.

namespace {

// A 32-bit top-down bitmap of w x h pixels selected into a memory context:
// what PaintLauncherCanvas paints onto in place of a window.
class PaintTarget {
public:
    // A negative biHeight asks for top-down rows, so row 0 is the top of the canvas and the index
    // y * width + x in Pixel follows screen order. The bits pointer from CreateDIBSection is not
    // kept: the pixels are read back with GetDIBits instead.
    PaintTarget(int width, int height) : width_(width), height_(height), dc_(nullptr) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    }

    // Paints the canvas, then reads every pixel back with GetDIBits.
    void Paint() {
        {
            // The selection is scoped so that the bitmap is deselected again before GetDIBits
            // runs. GetDIBits requires a bitmap that is not selected into a device context.
            const launcher::ScopedSelection selection(dc_.get(), bitmap_.get());
            launcher::PaintLauncherCanvas(dc_.get(), width_, height_);
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // The buffer is refilled with zeros on each paint, so a short read cannot leave pixels
        // from an earlier paint. The size is computed in size_t so that the product of the two
        // sides is not done in int.
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        // GetDIBits returns the number of scan lines copied, so every row must come back. A failed
        // ASSERT only leaves Paint, and the probes that follow then see zeros.
        ASSERT_EQ(::GetDIBits(dc_.get(), bitmap_.get(), 0, static_cast<UINT>(height_), pixels_.data(), &info,
                              DIB_RGB_COLORS),
                  height_);
    }

    Rgb Pixel(int x, int y) const {
        // With 32-bit BI_RGB, each pixel is 0x00RRGGBB. Shifting by 16 and 8 and casting to uint8
        // keeps one channel each. No bounds check: x and y must lie inside the bitmap.
        const std::uint32_t value = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                            static_cast<std::size_t>(x)];
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }

    // The pixel under a canvas point.
    Rgb At(LogicalPoint point) const {
        // Canvas units scale to pixels with the same truncation the painter's mapping uses. At 595
        // x 365, for example, (610, 470) becomes pixel (305, 235).
        return Pixel(point.x * width_ / launcher::kCanvasWidth, point.y * height_ / launcher::kCanvasHeight);
    }

    // How many pixels inside a canvas rectangle have exactly `colour`.
    int Count(const LogicalRect& rectangle, Rgb colour) const {
        // The rectangle is scaled like At and counted half-open. At 1:1 the progress track
        // 610..1115 by 335..348 is 505 columns of 13 rows each.
        int count = 0;
        const int left = rectangle.left * width_ / launcher::kCanvasWidth;
        const int right = rectangle.right * width_ / launcher::kCanvasWidth;
        const int top = rectangle.top * height_ / launcher::kCanvasHeight;
        const int bottom = rectangle.bottom * height_ / launcher::kCanvasHeight;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                count += Pixel(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }

private:
    int width_;
    int height_;
    // bitmap_ is declared before dc_, so dc_ is destroyed first when a PaintTarget goes away.
    launcher::UniqueBitmap bitmap_;
    launcher::UniqueMemoryDc dc_;
    std::vector<std::uint32_t> pixels_;
};

// Every painting test starts from the initial shown values and leaves them that way for the next
// test.
class LauncherPainting : public testing::Test {
protected:
    void SetUp() override { launcher::InitLauncherState(); }
    void TearDown() override { launcher::InitLauncherState(); }

    // Sets the three shown values the painting tests vary, under the mutex the painter reads them
    // with.
    static void SetShown(std::int32_t progress, bool gameReady, std::wstring channel) {
        const std::lock_guard<std::mutex> lock(launcher::g_stateMutex);
        launcher::g_progressPercent = progress;
        launcher::g_gameReady.store(gameReady);
        launcher::g_channelStatus = std::move(channel);
    }
};

}  // namespace

TEST_F(LauncherPainting, FilledItemsAndButtonsAtFullHalfAndDoubleSize) {
    // At 33 %, the fill ends at canvas x 776. That is why 770 is a fill probe and 782 is a track
    // probe.
    SetShown(33, true, L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА");
    struct Probe {
        const char* what;
        LogicalPoint point;
        Rgb colour;
    };
    // The PLAY fill differs in green (242) from the accent bar (255), so a probe can tell the two
    // apart.
    const Rgb primaryFill{170, 242, 0};
    const Rgb secondaryFill{20, 31, 35};
    // Each probe sits away from text and borders, so the plain fill colour is what it must see at
    // every size.
    const Probe probes[] = {
        {"background", {580, 140}, {4, 8, 10}},
        {"background right", {1160, 420}, {4, 8, 10}},
        {"top accent bar", {600, 3}, {170, 255, 0}},
        {"left card", {300, 600}, {14, 23, 27}},
        {"card stripe", {58, 400}, {170, 255, 0}},
        {"progress fill", {700, 341}, {0, 205, 238}},
        {"progress fill end", {770, 341}, {0, 205, 238}},
        {"progress track", {782, 341}, {35, 54, 59}},
        {"progress track end", {1110, 341}, {35, 54, 59}},
        {"PLAY fill", {620, 480}, primaryFill},
        {"CHECK UPDATES fill", {620, 585}, secondaryFill},
        {"REPAIR fill", {885, 585}, secondaryFill},
        {"SHORTCUT fill", {620, 652}, secondaryFill},
        {"SYSTEM CHECK fill", {792, 652}, secondaryFill},
        {"COPY fill", {964, 652}, secondaryFill},
        {"between the button rows", {700, 565}, {4, 8, 10}},
    };
    // The same canvas points must give the same colours at full, half and double size. That holds
    // only if the painter scales the whole canvas to the target.
    for (const auto& [width, height] : {std::pair{1190, 730}, std::pair{595, 365}, std::pair{2380, 1460}}) {
        PaintTarget target(width, height);
        target.Paint();
        for (const Probe& probe : probes) {
            EXPECT_EQ(target.At(probe.point), probe.colour) << probe.what << " at " << width << "x" << height;
        }
    }
}

TEST_F(LauncherPainting, ButtonBordersAtFullSize) {
    // At 1190 x 730, one pixel is one canvas unit, so the rectangle edges can be read directly
    // with Pixel.
    PaintTarget target(1190, 730);
    target.Paint();
    const Rgb primaryBorder{195, 255, 35};
    const Rgb secondaryBorder{0, 188, 220};
    for (const launcher::ButtonLayoutAndAction& entry : launcher::kButtons) {
        SCOPED_TRACE(Narrow(entry.label));
        const Rgb border = entry.primary ? primaryBorder : secondaryBorder;
        const LogicalRect& r = entry.rectangle;
        // The border lies on the first and last columns and rows inside the half-open rectangle.
        // The bottom edge is read 8 units in from the left. One column past the right edge must
        // already be the background.
        EXPECT_EQ(target.Pixel(r.left, (r.top + r.bottom) / 2), border);
        EXPECT_EQ(target.Pixel(r.right - 1, (r.top + r.bottom) / 2), border);
        EXPECT_EQ(target.Pixel((r.left + r.right) / 2, r.top), border);
        EXPECT_EQ(target.Pixel(r.left + 8, r.bottom - 1), border);
        EXPECT_EQ(target.Pixel(r.right, (r.top + r.bottom) / 2), (Rgb{4, 8, 10})) << "right edge is outside";
    }
}

TEST_F(LauncherPainting, ProgressFillFollowsThePercentage) {
    // The track is 13 rows tall (335..348), so each filled column adds 13 fill pixels.
    const LogicalRect track{610, 335, 1115, 348};
    const Rgb fill{0, 205, 238};
    const Rgb trackColour{35, 54, 59};
    // Whole columns of the track at 1:1, so the count is the fill's width.
    for (const auto& [percent, right] : {std::pair{0, 610}, std::pair{33, 776}, std::pair{100, 1115}}) {
        // Only the percentage matters here. The game is not ready and the channel text is empty,
        // so no text falls in the track.
        SetShown(percent, false, L"");
        PaintTarget target(1190, 730);
        target.Paint();
        // At 33 %, that is 166 * 13 = 2158 fill pixels and 339 * 13 = 4407 track pixels. At 0 %
        // there is no fill at all, and at 100 % no track shows.
        EXPECT_EQ(target.Count(track, fill), (right - 610) * 13) << percent;
        EXPECT_EQ(target.Count(track, trackColour), (1115 - right) * 13) << percent;
    }
}

// Text is anti-aliased, but the inside of each stroke is drawn in the text's
// own colour; painting at double size makes those strokes wide enough.
TEST_F(LauncherPainting, LabelColoursFollowTheState) {
    // The channel line's band on the canvas, which holds no other text.
    const LogicalRect channel{610, 365, 1115, 400};
    const Rgb red{255, 90, 90};
    const Rgb normal{130, 190, 200};
    const Rgb disabled{95, 105, 108};
    struct Case {
        const char* name;
        std::wstring channelText;
        bool gameReady;
        bool checkDone;
        Rgb channelColour;
        Rgb playColour;
        Rgb copyColour;
    };
    // The channel colour follows only the text. The PLAY label follows gameReady, and the COPY
    // label follows whether the graphics check is done, each with the enabled or disabled colour
    // of its own style.
    const Case cases[] = {
        {"unavailable, nothing ready", L"КАНАЛ ОНОВЛЕНЬ: НЕДОСТУПНИЙ", false, false, red, disabled, disabled},
        {"word inside the text", L"FEED НЕДОСТУПНИЙ (12029)", true, true, red, {3, 8, 8}, {240, 246, 246}},
        {"lower case is no match", L"канал оновлень: недоступний", true, false, normal, {3, 8, 8}, disabled},
        {"checking", L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА", false, true, normal, disabled, {240, 246, 246}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetShown(0, c.gameReady, c.channelText);
        // The flag is atomic, so it is stored outside the mutex that SetShown takes.
        launcher::g_graphicsCheckDone.store(c.checkDone);
        PaintTarget target(2380, 1460);
        target.Paint();
        // Whichever of red and normal is not expected must be completely absent. This rules out a
        // line that mixes the two.
        const Rgb otherChannel = c.channelColour == red ? normal : red;
        // More than 20 pixels of the exact colour means the inside of some strokes was painted in
        // it. The anti-aliased edges alone would not reach that count.
        EXPECT_GT(target.Count(channel, c.channelColour), 20);
        EXPECT_EQ(target.Count(channel, otherChannel), 0);

        const LogicalRect& play = ButtonRect(LauncherButton::Play);
        EXPECT_GT(target.Count(play, c.playColour), 20);
        // A disabled PLAY must show none of the enabled dark label colour, and an enabled one none
        // of the grey. The same check is made for COPY below, with its light enabled colour.
        EXPECT_EQ(target.Count(play, c.playColour == disabled ? Rgb{3, 8, 8} : disabled), 0);

        const LogicalRect& copy = ButtonRect(LauncherButton::Copy);
        EXPECT_GT(target.Count(copy, c.copyColour), 20);
        EXPECT_EQ(target.Count(copy, c.copyColour == disabled ? Rgb{240, 246, 246} : disabled), 0);
    }
}

// Every text item is painted: the inside of its strokes shows the item's own
// colour within its rectangle. The headline and the detail line show that
// colour only while they hold text.
TEST_F(LauncherPainting, EveryTextIsPaintedWhereItBelongs) {
    // A text item, a canvas rectangle that holds it, and its colour.
    struct Case {
        const char* name;
        LogicalRect rectangle;
        Rgb colour;
    };
    const Case cases[] = {
        {"title", {55, 40, 600, 105}, {245, 248, 245}},
        {"subtitle", {58, 92, 580, 125}, {0, 205, 238}},
        {"slogan", {95, 190, 520, 325}, {245, 248, 245}},
        {"description", {95, 335, 510, 410}, {130, 174, 186}},
        {"online note", {95, 455, 500, 505}, {255, 75, 82}},
        {"package caption", {610, 155, 1115, 190}, {0, 205, 238}},
        {"revision", {900, 205, 1115, 248}, {230, 235, 235}},
        {"headline", {610, 275, 1115, 322}, {235, 240, 240}},
        {"detail", {610, 402, 1115, 455}, {155, 170, 175}},
        {"footer", {55, 705, 1115, 725}, {100, 138, 147}},
    };
    // This is painted once from the initial state, so every item shows its initial text.
    PaintTarget target(2380, 1460);
    target.Paint();
    for (const Case& c : cases) {
        EXPECT_GT(target.Count(c.rectangle, c.colour), 20) << c.name;
    }

    {
        // After the headline and the detail line are cleared, their colours must vanish from their
        // bands. This shows that no other item paints those colours there.
        const std::lock_guard<std::mutex> lock(launcher::g_stateMutex);
        launcher::g_statusHeadline.clear();
        launcher::g_statusDetail.clear();
    }
    PaintTarget empty(2380, 1460);
    empty.Paint();
    EXPECT_EQ(empty.Count({610, 275, 1115, 322}, {235, 240, 240}), 0) << "headline";
    EXPECT_EQ(empty.Count({610, 402, 1115, 455}, {155, 170, 175}), 0) << "detail";
}

TEST_F(LauncherPainting, VersionTextShowsWhetherAGameIsInstalled) {
    // The band that holds the version text.
    const LogicalRect version{610, 190, 880, 260};
    const Rgb green{170, 255, 0};
    // This target is painted while g_installedGame is still empty from SetUp, so it shows the
    // not-installed text.
    PaintTarget notInstalled(1190, 730);
    notInstalled.Paint();
    {
        const std::lock_guard<std::mutex> lock(launcher::g_stateMutex);
        velmo::distribution::GamePointer pointer;
        pointer.gameVersion = {0, 0, 3, 4};
        pointer.packageRevision = 7;
        pointer.activeDirectory = L"versions/0.0.03.4";
        launcher::g_installedGame = pointer;
    }
    PaintTarget installed(1190, 730);
    installed.Paint();
    // Both draw in the version colour; "НЕ ВСТАНОВЛЕНО" covers far more of it
    // than "0.0.03.4".
    const int shortText = installed.Count(version, green);
    // The same colour is counted in both paints. Only the longer text can cover more of the band.
    const int longText = notInstalled.Count(version, green);
    EXPECT_GT(shortText, 50);
    EXPECT_GT(longText, shortText);
}

TEST_F(LauncherPainting, FittedLabelIsTheLargestThatMeasuresWithinTheLimit) {
    // A memory context to measure in. FitButtonLabel gets the same context.
    launcher::UniqueMemoryDc dc(nullptr);
    // This measures with Segoe UI at weight 600, ClearType quality and a negative height, which
    // asks for a character height of `size`. The checks below compare FitButtonLabel's choice
    // against this measurement.
    auto measure = [&](std::wstring_view label, int size) {
        const launcher::UniqueFont font(
            ::CreateFontW(-size, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
        const launcher::ScopedSelection selection(dc.get(), font.get());
        SIZE extent{};
        ::GetTextExtentPoint32W(dc.get(), label.data(), static_cast<int>(label.size()), &extent);
        return static_cast<int>(extent.cx);
    };
    for (const launcher::ButtonLayoutAndAction& entry : launcher::kButtons) {
        // Each button's label, and also the not-ready PLAY label, is fitted to each button's
        // limit. This covers the longest labels against the narrowest buttons.
        for (std::wstring_view label : {entry.label, launcher::kPlayNotReadyLabel}) {
            SCOPED_TRACE(Narrow(label));
            const int limit = launcher::ButtonLabelLimit(entry.rectangle);
            const int size = launcher::FitButtonLabel(dc.get(), label, limit);
            ASSERT_GE(size, 14);
            ASSERT_LE(size, 24);
            // Size 14 is the unmeasured fallback, so the fit is only checked from 15 up.
            if (size >= 15) {
                EXPECT_LE(measure(label, size), limit);
            }
            // The next size up must be too wide. This shows the chosen size is the largest that
            // fits, not just one that fits.
            if (size < 24) {
                EXPECT_GT(measure(label, size + 1), limit);
            }
        }
    }
    // A label far too long for 136 units ends at the fallback size. A two-letter label in PLAY's
    // 481 units gets the largest size.
    EXPECT_EQ(launcher::FitButtonLabel(dc.get(), L"ПЕРЕВІРИТИ ОНОВЛЕННЯ ТА ВІДНОВИТИ ЯРЛИКИ", 136), 14);
    EXPECT_EQ(launcher::FitButtonLabel(dc.get(), L"OK", 481), 24);
}

// ---------------------------------------------------------------------------
// The real window, which needs a display (the xvfb fixture runs this suite).

namespace {

// Recorders in place of the flows: which action ran, and on which thread.
struct Recorded {
    // Counts for each action the window can start, plus the thread that ran the last SHORTCUT or
    // COPY action.
    std::atomic<int> workerStarts{0};
    std::atomic<int> startup{0};
    std::atomic<int> gameLaunch{0};
    std::atomic<int> checkUpdates{0};
    std::atomic<int> repair{0};
    std::atomic<int> systemCheck{0};
    std::atomic<int> shortcutRepair{0};
    std::atomic<int> copyCheckLine{0};
    std::atomic<DWORD> uiActionThread{0};
};
// The recording lambdas capture nothing and reach these counters through this global.
Recorded g_recorded;

// std::atomic cannot be copy-assigned, so each counter is zeroed on its own instead of assigning a
// fresh Recorded.
void ResetRecorded() {
    for (std::atomic<int>* counter : {&g_recorded.workerStarts, &g_recorded.startup, &g_recorded.gameLaunch,
                                      &g_recorded.checkUpdates, &g_recorded.repair, &g_recorded.systemCheck,
                                      &g_recorded.shortcutRepair, &g_recorded.copyCheckLine}) {
        counter->store(0);
    }
    g_recorded.uiActionThread.store(0);
}

launcher::LauncherWindowActions RecordingActions() {
    launcher::LauncherWindowActions actions;
    // Counts each worker start and then hands the body to the real StartWorker, so each action
    // body still runs on a thread of its own.
    actions.startWorker = [](void (*body)()) {
        ++g_recorded.workerStarts;
        return launcher::StartWorker(body);
    };
    actions.startupWorker = [] { ++g_recorded.startup; };
    actions.gameLaunch = [] { ++g_recorded.gameLaunch; };
    actions.checkUpdates = [] { ++g_recorded.checkUpdates; };
    actions.repair = [] { ++g_recorded.repair; };
    actions.systemCheck = [] { ++g_recorded.systemCheck; };
    // SHORTCUT and COPY record their thread, which lets a test check that they ran on the window's
    // thread.
    actions.shortcutRepair = [] {
        g_recorded.uiActionThread.store(::GetCurrentThreadId());
        ++g_recorded.shortcutRepair;
    };
    actions.copyCheckLine = [] {
        g_recorded.uiActionThread.store(::GetCurrentThreadId());
        ++g_recorded.copyCheckLine;
    };
    return actions;
}

// Polls every 10 ms for up to 10 seconds. It returns true only for exactly `expected`, so an
// action that ran too often also fails.
bool WaitForCount(const std::atomic<int>& counter, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (counter.load() < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return counter.load() == expected;
}

// The class is registered in each SetUp and unregistered in each TearDown, so every test creates
// its window from a fresh registration.
constexpr wchar_t kClassName[] = L"VelmoranLauncherWindow";

// The window class and the window as the launcher's entry makes them.
class LauncherWindowOnDisplay : public testing::Test {
protected:
    void SetUp() override {
        wchar_t display[256] = {};
        // Without DISPLAY, no window can be shown, so the whole fixture is skipped before any
        // state is touched.
        if (::GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0) {
            GTEST_SKIP() << "needs a display: runs under the xvfb fixture";
        }
        launcher::InitLauncherState();
        ResetRecorded();
        // The recorders must be in place before the window exists. Creating it starts the start-up
        // worker through these actions, as the first test checks.
        launcher::WindowActions() = RecordingActions();

        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = launcher::LauncherWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kClassName;
        // registered_ is set only after a successful registration, so TearDown unregisters only a
        // class this SetUp registered. A failed ASSERT here still runs TearDown.
        ASSERT_NE(::RegisterClassW(&windowClass), 0) << ::GetLastError();
        registered_ = true;

        RECT workArea{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
        // The window is limited to the work area, so it fits a smaller virtual screen.
        const int width = std::min<int>(workArea.right - workArea.left, 1190);
        const int height = std::min<int>(workArea.bottom - workArea.top, 770);
        // The same style value is given to AdjustWindowRectEx in the DPI test, so the window and
        // client rectangles computed there match this window.
        window_ = ::CreateWindowExW(0, kClassName, L"VELMORAN SUMMIT — TEST LAUNCHER", 0x00CA0000,
                                    CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr) << ::GetLastError();
        // The window handle is published the way the launcher does it, for code that looks it up
        // through g_mainWindow.
        launcher::g_mainWindow.store(window_);
        ::ShowWindow(window_, SW_SHOWNORMAL);
        ::UpdateWindow(window_);
    }

    void TearDown() override {
        // window_ is null when a test destroyed the window itself. TearDown then skips it and
        // still unregisters the class and resets the actions and state for the next test.
        if (window_ != nullptr) {
            ::DestroyWindow(window_);
        }
        if (registered_) {
            ::UnregisterClassW(kClassName, ::GetModuleHandleW(nullptr));
        }
        launcher::ResetWindowActions();
        launcher::InitLauncherState();
    }

    // Releases the left button at the client pixel over a canvas point.
    void ClickAt(LogicalPoint point) {
        // Takes the ceiling of point * client / canvas. In a 1000-pixel-wide client, x 610 becomes
        // (610000 + 1189) / 1190 = 513, which maps back to 513 * 1190 / 1000 = 610. Plain
        // truncation would give 512, which maps back to 609 and falls outside PLAY.
        RECT client{};
        ::GetClientRect(window_, &client);
        // Rounded up so that mapping back truncates onto the point itself.
        const int x = (point.x * client.right + launcher::kCanvasWidth - 1) / launcher::kCanvasWidth;
        const int y = (point.y * client.bottom + launcher::kCanvasHeight - 1) / launcher::kCanvasHeight;
        ClickAtPixel(x, y);
    }

    // The window belongs to this thread, so SendMessageW runs the window procedure before
    // returning. Actions that run within the click are therefore done when ClickAtPixel returns.
    // MAKELPARAM puts x in the low word and y in the high word.
    void ClickAtPixel(int x, int y) { ::SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }

    // Clicks a button's centre, such as (862, 511) for PLAY.
    void Click(LauncherButton button) { ClickAt(Centre(ButtonRect(button))); }

    HWND window_ = nullptr;
    bool registered_ = false;
};

}  // namespace

TEST_F(LauncherWindowOnDisplay, CreationStartsTheStartupWorkerAndClicksStartTheirActions) {
    // Creating the window started one worker, for the start-up flow.
    EXPECT_TRUE(WaitForCount(g_recorded.startup, 1));
    EXPECT_EQ(g_recorded.workerStarts.load(), 1);

    Click(LauncherButton::SystemCheck);
    // Worker starts are counted inside the click itself, so they need no wait. The body runs on
    // the worker, so its count does.
    EXPECT_EQ(g_recorded.workerStarts.load(), 2);
    EXPECT_TRUE(WaitForCount(g_recorded.systemCheck, 1));

    // PLAY does nothing until the game is ready; the others work meanwhile.
    Click(LauncherButton::Play);
    // A refused PLAY starts no worker.
    EXPECT_EQ(g_recorded.workerStarts.load(), 2);
    Click(LauncherButton::CheckUpdates);
    EXPECT_TRUE(WaitForCount(g_recorded.checkUpdates, 1));
    Click(LauncherButton::Repair);
    EXPECT_TRUE(WaitForCount(g_recorded.repair, 1));
    // Two more workers, for CHECK UPDATES and REPAIR, make four.
    EXPECT_EQ(g_recorded.workerStarts.load(), 4);

    // g_gameReady is atomic and is read when the click arrives, so setting it here enables PLAY.
    launcher::g_gameReady.store(true);
    Click(LauncherButton::Play);
    EXPECT_TRUE(WaitForCount(g_recorded.gameLaunch, 1));
    EXPECT_EQ(g_recorded.workerStarts.load(), 5);

    // SHORTCUT and COPY run on the UI thread, within the click.
    Click(LauncherButton::Shortcut);
    // SHORTCUT ran within SendMessageW on this thread, and it started no worker.
    EXPECT_EQ(g_recorded.shortcutRepair.load(), 1);
    EXPECT_EQ(g_recorded.uiActionThread.load(), ::GetCurrentThreadId());
    // The recorded thread is cleared so that the next check sees what COPY itself stored.
    g_recorded.uiActionThread.store(0);
    Click(LauncherButton::Copy);  // before any check: reaches the action, which decides
    EXPECT_EQ(g_recorded.copyCheckLine.load(), 1);
    EXPECT_EQ(g_recorded.uiActionThread.load(), ::GetCurrentThreadId());
    EXPECT_EQ(g_recorded.workerStarts.load(), 5);

    // Repeated clicks each start a new worker.
    Click(LauncherButton::SystemCheck);
    Click(LauncherButton::SystemCheck);
    EXPECT_TRUE(WaitForCount(g_recorded.systemCheck, 3));

    // Outside every button, and on PLAY's right edge: nothing.
    ClickAt({862, 600});
    ClickAt({1115, 500});
    ClickAt({300, 300});
    // Still 7: a click in the gap, one on PLAY's right edge and one on the left card start
    // nothing.
    EXPECT_EQ(g_recorded.workerStarts.load(), 7);
}

TEST_F(LauncherWindowOnDisplay, BusyRefusesEveryButton) {
    // The start-up worker must be counted before the busy flag is set. Otherwise the count of 1
    // below could come from a late start-up worker.
    ASSERT_TRUE(WaitForCount(g_recorded.startup, 1));
    launcher::g_gameReady.store(true);
    launcher::g_busy.store(true);
    for (const launcher::ButtonLayoutAndAction& entry : launcher::kButtons) {
        Click(entry.button);
    }
    // With a ready game and the busy flag set, none of the six buttons does anything, not even the
    // two that run on the UI thread.
    EXPECT_EQ(g_recorded.workerStarts.load(), 1);  // the start-up worker only
    EXPECT_EQ(g_recorded.shortcutRepair.load(), 0);
    EXPECT_EQ(g_recorded.copyCheckLine.load(), 0);

    launcher::g_busy.store(false);
    // Once the busy flag is cleared, SHORTCUT works again. This shows that the busy flag alone
    // caused the refusals.
    Click(LauncherButton::Shortcut);
    EXPECT_EQ(g_recorded.shortcutRepair.load(), 1);
}

TEST_F(LauncherWindowOnDisplay, EraseDpiChangeHalfSizeClickAndDestroy) {
    ASSERT_TRUE(WaitForCount(g_recorded.startup, 1));
    {
        const HDC dc = ::GetDC(window_);
        // A nonzero result tells Windows the background counts as erased, so the class's black
        // brush is not used to erase the canvas.
        EXPECT_EQ(::SendMessageW(window_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
        ::ReleaseDC(window_, dc);
    }

    // The suggested rectangle of a DPI change is taken exactly; this one
    // leaves a half-size client area of 595 x 365.
    RECT suggested{40, 30, 40 + 595, 30 + 365};
    ::AdjustWindowRectEx(&suggested, 0x00CA0000, FALSE, 0);
    // A copy taken before sending, because the window procedure receives a pointer to `suggested`.
    // The RECT starts as a 595 x 365 client area at (40, 30) and is turned into a window rectangle
    // by AdjustWindowRectEx.
    const RECT expected = suggested;
    EXPECT_EQ(
        ::SendMessageW(window_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
        0);
    RECT actual{};
    ::GetWindowRect(window_, &actual);
    // Each edge must match exactly: the window took the suggested rectangle without adjusting it.
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);

    RECT client{};
    ::GetClientRect(window_, &client);
    // The half-size click is only tried when the client area really is 595 x 365. Otherwise the
    // failure is noted and the painting checks still run.
    if (client.right == 595 && client.bottom == 365) {
        launcher::g_gameReady.store(true);
        // 305 * 1190 / 595 = 610 and 235 * 730 / 365 = 470.
        ClickAtPixel(305, 235);  // maps to (610, 470): PLAY's corner
        EXPECT_TRUE(WaitForCount(g_recorded.gameLaunch, 1));
    } else {
        ADD_FAILURE() << "client area " << client.right << "x" << client.bottom << " after the DPI change";
    }

    // The canvas fills the new client area: the painted window shows the
    // accent bar at the top and the background at the bottom right.
    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    {
        // RedrawWindow with RDW_UPDATENOW has painted synchronously, so these reads see the new
        // canvas. RGB gives the same COLORREF layout that GetPixel returns.
        const HDC dc = ::GetDC(window_);
        // Pixel (300, 1) lies in the accent bar at the top.
        EXPECT_EQ(::GetPixel(dc, 300, 1), RGB(170, 255, 0));
        EXPECT_EQ(::GetPixel(dc, client.right - 3, client.bottom - 3), RGB(4, 8, 10));
        // Pixel (310, 240) maps to canvas point (620, 480), where the PLAY fill probe of the
        // painting test also lies.
        EXPECT_EQ(::GetPixel(dc, 310, 240), RGB(170, 242, 0));  // inside PLAY
        ::ReleaseDC(window_, dc);
    }

    // Destroying the window posts the quit message with 0.
    ASSERT_TRUE(::DestroyWindow(window_));
    // Cleared so that TearDown does not destroy the window a second time.
    window_ = nullptr;
    MSG message{};
    // The quit message waits in this thread's queue, because no message loop runs here. PM_REMOVE
    // takes it out, and wParam carries the exit code.
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 0u);
}
