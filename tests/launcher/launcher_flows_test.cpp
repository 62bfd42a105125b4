// The SHORTCUT, SYSTEM CHECK and COPY flows: shortcuts written into a test
// shell folder, graphics results through the seam, and the real clipboard
// (which under Wine needs a display; those cases skip without one).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/data_root.h"
#include "distribution/shortcuts.h"
#include "graphics/graphics_check.h"
#include "launcher/launcher_flows.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"
#include "tests/launcher/launcher_test_support.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
namespace gfx = velmo::graphics;
namespace launcher = velmo::launcher;
using namespace velmo::test;

namespace {

// The exact message the repair returns when both shortcuts are written; the failure case only
// checks that its message differs from this one and is not empty.
const std::wstring kHealthyShortcuts = L"Bootstrap shortcuts are healthy.";
const std::wstring kInitialDetail = L"0.0.03.4 — GAMEPLAY CRITICAL UPGRADE";

// An install root with a bootstrap to point at, shell folders and a data
// root of its own, and a preference that says no desktop shortcut yet.
class ShortcutRepairFlow : public ::testing::Test {
protected:
    // The minimal PE header gives the shortcuts an existing target, and the preference is stored
    // as false and read back, so a true reading later in each test can only come from the repair
    // flow.
    void SetUp() override {
        WriteBytes(root_ / L"launcher" / L"VelmoranBootstrap.exe", MinimalPortableExecutableHeader());
        std::wstring error;
        ASSERT_TRUE(dist::SaveDesktopShortcutPreference(false, error)) << Utf8(error);
        ASSERT_FALSE(dist::LoadDesktopShortcutPreference());
    }

    // The preference is checked both through the loader and in the settings file under the data
    // root that data_ points into temp_, so the test covers what reached disk, not only what the
    // loader returns.
    void ExpectDesktopWanted() const {
        EXPECT_TRUE(dist::LoadDesktopShortcutPreference());
        EXPECT_NE(dist::ReadFileText(temp_ / L"data" / L"Settings" / L"distribution.json")
                      .find("\"desktopShortcutRequested\": true"),
                  std::string::npos);
    }

    // Members are built in declaration order, so temp_ must come first: root_, both environment
    // variables and the link paths are made from it, and state_ takes root_ after the variables
    // are in place.
    TempFolder temp_;
    // The install root holds a space and a non-ASCII character, so the shortcut target path goes
    // through wide-character handling.
    std::filesystem::path root_ = temp_ / L"Velmoran \x0416 root";
    // Points the shell folders into temp_/shell; the two link paths below are where the repair is
    // expected to place its shortcuts under it.
    ScopedEnvironmentVariable shell_{L"VELMO_QA_SHORTCUT_ROOT", (temp_ / L"shell").native()};
    ScopedEnvironmentVariable data_{L"VELMO_QA_DATA_ROOT", (temp_ / L"data").native()};
    ScopedLauncherState state_{root_};
    std::filesystem::path startMenuLink_ =
        temp_ / L"shell" / L"StartMenu" / L"Programs" / L"VELMORAN SUMMIT" / L"VELMORAN SUMMIT Launcher.lnk";
    std::filesystem::path desktopLink_ = temp_ / L"shell" / L"Desktop" / L"VELMORAN SUMMIT.lnk";
};

// One repair call must produce the success headline, the detail, a single log event and the
// desktop preference turned on.
TEST_F(ShortcutRepairFlow, BothShortcutsWrittenShowsSuccessAndWantsTheDesktopShortcut) {
    const dist::ShortcutRepairResult result = launcher::RunShortcutRepair();

    EXPECT_TRUE(result.startMenuOk);
    EXPECT_TRUE(result.desktopOk);
    EXPECT_EQ(result.message, kHealthyShortcuts);
    EXPECT_TRUE(std::filesystem::is_regular_file(startMenuLink_));
    EXPECT_TRUE(std::filesystem::is_regular_file(desktopLink_));
    EXPECT_EQ(Headline(), L"ЯРЛИКИ LAUNCHER ВІДНОВЛЕНО");
    EXPECT_EQ(Detail(), kHealthyShortcuts);
    EXPECT_EQ(LauncherLogEvents(root_),
              (std::vector<std::string>{"ShortcutHealth | Bootstrap shortcuts are healthy."}));
    ExpectDesktopWanted();
}

TEST_F(ShortcutRepairFlow, DesktopThatCannotBeWrittenShowsTheFailureAndStillWantsTheDesktopShortcut) {
    // A regular file at the Desktop path keeps the desktop folder from being created, while the
    // Start Menu path stays writable; the preference is still expected to turn true after the
    // failed write.
    WriteBytes(temp_ / L"shell" / L"Desktop", "a file where the desktop folder should be");

    const dist::ShortcutRepairResult result = launcher::RunShortcutRepair();

    EXPECT_TRUE(result.startMenuOk);
    EXPECT_FALSE(result.desktopOk);
    EXPECT_NE(result.message, kHealthyShortcuts);
    EXPECT_FALSE(result.message.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(startMenuLink_));
    EXPECT_EQ(Headline(), L"НЕ ВДАЛОСЯ ВІДНОВИТИ ЯРЛИКИ");
    // The shown detail and the logged event both carry the repair's message unchanged, so its
    // wording is free to change without touching these checks.
    EXPECT_EQ(Detail(), result.message);
    EXPECT_EQ(LauncherLogEvents(root_),
              (std::vector<std::string>{"ShortcutHealth | " + Utf8(result.message)}));
    ExpectDesktopWanted();
}

// A check result as the probes of a machine with the given backends would
// leave it; the selection is the real one.
gfx::GraphicsSystemCheckResult CheckResult(bool vulkanReady, bool direct3d11Ready, const wchar_t* adapter) {
    // Without vulkanReady the probe keeps its defaults; with it, the Vulkan GPU name is one the
    // detail line must not show, so each case proves the shown GPU comes from the Direct3D 11
    // adapter name.
    gfx::VulkanProbeResult vulkan;
    if (vulkanReady) {
        vulkan.status = gfx::VulkanProbeStatus::Ready;
        vulkan.ready = true;
        vulkan.gpuName = L"llvmpipe (LLVM 15.0.6, 256 bits)";  // never the GPU the launcher names
        vulkan.vkCreateInstanceResult = L"VK_SUCCESS";
    }
    gfx::Direct3D11ProbeResult direct3d11;
    // A null adapter leaves adapterName at its default, which the detail renders as an
    // undetermined GPU in the "nothing usable" case.
    if (adapter != nullptr) {
        direct3d11.adapterName = adapter;
    }
    if (direct3d11Ready) {
        direct3d11.ready = true;
        direct3d11.featureLevel = L"11_1";
        direct3d11.status = L"Direct3D 11 device created.";
    }
    // Selection runs with Auto, so the cases below record the real choice: Vulkan when both are
    // ready, Direct3D 11 when only it is, and AUTO when neither is.
    return gfx::SelectGraphicsBackend(vulkan, direct3d11, gfx::GraphicsBackend::Auto);
}

// Builds the event exactly as the flow logs it, so it can be compared with what LauncherLogEvents
// reads back.
std::string LogLineOf(const gfx::GraphicsSystemCheckResult& result) {
    return "GraphicsSystemCheck | " + Utf8(gfx::FormatGraphicsSystemCheckLine(result));
}

TEST(GraphicsCheckFlow, ShowsKeepsAndLogsTheResult) {
    struct Case {
        const char* name;
        gfx::GraphicsSystemCheckResult result;
        std::wstring headline;
        std::wstring detail;
    };
    // The ready headline appears whenever either backend is ready; only the case with neither gets
    // the blocked headline.
    const std::vector<Case> cases = {
        {"both backends", CheckResult(true, true, L"NVIDIA GeForce GTX 470"), L"VELMORAN 3D — ГОТОВО",
         L"GPU: NVIDIA GeForce GTX 470  •  VULKAN: READY  •  D3D11: READY  •  SELECTED: VULKAN"},
        {"only Direct3D 11", CheckResult(false, true, L"NVIDIA GeForce GTX 470"), L"VELMORAN 3D — ГОТОВО",
         L"GPU: NVIDIA GeForce GTX 470  •  VULKAN: UNSUPPORTED  •  D3D11: READY  •  SELECTED: DIRECT3D 11"},
        {"only Vulkan, the adapter named by DXGI", CheckResult(true, false, L"Microsoft Basic Render Driver"),
         L"VELMORAN 3D — ГОТОВО",
         L"GPU: Microsoft Basic Render Driver  •  VULKAN: READY  •  D3D11: UNSUPPORTED  •  SELECTED: VULKAN"},
        {"nothing usable", CheckResult(false, false, nullptr), L"VELMORAN 3D — ЗАБЛОКОВАНО",
         L"GPU: НЕ ВИЗНАЧЕНО  •  VULKAN: UNSUPPORTED  •  D3D11: UNSUPPORTED  •  SELECTED: AUTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root and launcher state, so log events and globals from one case
        // cannot leak into the next.
        TempFolder root;
        ScopedLauncherState state(root.path());
        std::vector<gfx::GraphicsBackend> requests;
        // The seam records each requested backend; the flow must ask exactly once, and for Auto.
        launcher::Platform().runGraphicsCheck = [&](gfx::GraphicsBackend requested) {
            requests.push_back(requested);
            return c.result;
        };
        {
            // Progress and channel status are set under the state mutex before the flow runs, so
            // the checks at the end show the flow leaves unrelated state alone.
            std::lock_guard lock(launcher::g_stateMutex);
            launcher::g_progressPercent = 42;
            launcher::g_channelStatus = L"КАНАЛ ОНОВЛЕНЬ: TEST";
        }

        launcher::RunGraphicsCheckFlow();

        EXPECT_EQ(requests, (std::vector<gfx::GraphicsBackend>{gfx::GraphicsBackend::Auto}));
        EXPECT_EQ(launcher::BuildGraphicsDetailLine(c.result), c.detail);
        EXPECT_EQ(Headline(), c.headline);
        EXPECT_EQ(Detail(), c.detail);
        EXPECT_TRUE(launcher::g_graphicsCheckDone.load());
        EXPECT_EQ(LauncherLogEvents(root.path()), (std::vector<std::string>{LogLineOf(c.result)}));
        // The globals are read under g_stateMutex; the Vulkan GPU name is compared separately
        // because the detail line never shows it.
        std::lock_guard lock(launcher::g_stateMutex);
        EXPECT_EQ(gfx::FormatGraphicsSystemCheckLine(launcher::g_graphicsCheck),
                  gfx::FormatGraphicsSystemCheckLine(c.result));
        EXPECT_EQ(launcher::g_graphicsCheck.vulkan.gpuName, c.result.vulkan.gpuName);
        EXPECT_EQ(launcher::g_progressPercent, 42);
        EXPECT_EQ(launcher::g_channelStatus, L"КАНАЛ ОНОВЛЕНЬ: TEST");
    }
}

// The first check blocks in the seam until released, while a second runs to the end in between;
// each flow logs when its own check returns, and the slower, earlier check stores last and so
// wins.
TEST(GraphicsCheckFlow, OverlappingChecksEachLogAndTheLastToStoreWins) {
    TempFolder root;
    ScopedLauncherState state(root.path());
    const gfx::GraphicsSystemCheckResult slow = CheckResult(false, false, nullptr);
    const gfx::GraphicsSystemCheckResult quick = CheckResult(true, true, L"NVIDIA GeForce GTX 470");
    std::promise<void> slowEntered;
    std::promise<void> releaseSlow;
    std::shared_future<void> released = releaseSlow.get_future().share();
    std::atomic<int> calls{0};
    launcher::Platform().runGraphicsCheck = [&](gfx::GraphicsBackend) {
        // fetch_add returns the previous count, so only the first call, on whichever thread gets
        // 0, blocks; the atomic keeps that choice correct across both threads.
        if (calls.fetch_add(1) == 0) {
            slowEntered.set_value();
            released.wait();
            return slow;
        }
        return quick;
    };

    std::thread first(launcher::RunGraphicsCheckFlow);
    // Waiting until the slow check is inside the seam makes sure the thread's flow started first
    // before the main thread runs its own.
    slowEntered.get_future().wait();
    launcher::RunGraphicsCheckFlow();  // starts second, stores and logs first
    EXPECT_EQ(Headline(), L"VELMORAN 3D — ГОТОВО");
    EXPECT_EQ(LauncherLogEvents(root.path()), (std::vector<std::string>{LogLineOf(quick)}));
    // The slow check is released only after the quick result has been asserted, and the thread is
    // joined before the final checks, so the order of both log lines is fixed.
    releaseSlow.set_value();
    first.join();

    EXPECT_EQ(LauncherLogEvents(root.path()), (std::vector<std::string>{LogLineOf(quick), LogLineOf(slow)}));
    EXPECT_EQ(Headline(), L"VELMORAN 3D — ЗАБЛОКОВАНО");
    EXPECT_EQ(Detail(), launcher::BuildGraphicsDetailLine(slow));
    std::lock_guard lock(launcher::g_stateMutex);
    EXPECT_EQ(gfx::FormatGraphicsSystemCheckLine(launcher::g_graphicsCheck),
              gfx::FormatGraphicsSystemCheckLine(slow));
}

// The flow's default seam is the real check. The probe's own fault switch
// keeps the Vulkan loader out, so what the check finds here is known: Wine
// offers no DXGI factory without a display and its one adapter with one.
TEST(GraphicsCheckFlow, DefaultSeamRunsTheRealCheck) {
    TempFolder root;
    ScopedLauncherState state(root.path());
    ScopedEnvironmentVariable fault(L"VELMO_VULKAN_QA_FAULT", L"loader_missing");

    launcher::RunGraphicsCheckFlow();

    ASSERT_TRUE(launcher::g_graphicsCheckDone.load());
    gfx::GraphicsSystemCheckResult stored;
    {
        std::lock_guard lock(launcher::g_stateMutex);
        stored = launcher::g_graphicsCheck;
    }
    // Only the real Vulkan probe reports the missing loader, with the facts
    // it gathers before loading anything.
    EXPECT_EQ(stored.vulkan.status, gfx::VulkanProbeStatus::LoaderMissing);
    EXPECT_EQ(stored.vulkan.message, L"vulkan-1.dll не знайдено. Встановіть офіційний драйвер GPU.");
    // The Windows version is gathered before the loader is looked for, so it is set even with the
    // loader missing; only its prefix is checked.
    EXPECT_EQ(stored.vulkan.windowsVersion.rfind(L"Windows ", 0), 0u);

    const std::vector<std::string> events = LauncherLogEvents(root.path());
    ASSERT_EQ(events.size(), 1u);
    const std::string& logged = events[0];
    // Prints the whole line so the parts checked only by prefix and suffix can be seen in the test
    // output.
    std::printf("graphics check line: %s\n", logged.c_str());
    // With a display, Direct3D 11 is selected because Vulkan is unsupported; without one, the
    // Direct3D 11 probe also fails and the selection stays AUTO.
    if (HasDisplay()) {
        EXPECT_EQ(Headline(), L"VELMORAN 3D — ГОТОВО");
        EXPECT_EQ(Detail(),
                  L"GPU: NVIDIA GeForce GTX 470  •  VULKAN: UNSUPPORTED  •  "
                  L"D3D11: READY  •  SELECTED: DIRECT3D 11");
        // Only a prefix and suffix are compared because the middle of the line is not fixed by
        // this test.
        EXPECT_EQ(logged.rfind("GraphicsSystemCheck | Vulkan=UNSUPPORTED (NOT_CALLED); Direct3D11=READY; "
                               "GPU=NVIDIA GeForce GTX 470; ",
                               0),
                  0u);
        EXPECT_TRUE(logged.ends_with(
            "; FeatureLevel=11.1; HRESULT=0x0; Status=Direct3D 11 rendering path is available.; "
            "Requested=AUTO; Selected=DIRECT3D 11; VELMORAN3D=READY; VELMORAN 3D READY — DIRECT3D 11"));
    } else {
        EXPECT_EQ(Headline(), L"VELMORAN 3D — ЗАБЛОКОВАНО");
        EXPECT_EQ(Detail(),
                  L"GPU: НЕ ВИЗНАЧЕНО  •  VULKAN: UNSUPPORTED  •  "
                  L"D3D11: UNSUPPORTED  •  SELECTED: AUTO");
        EXPECT_EQ(
            logged.rfind("GraphicsSystemCheck | Vulkan=UNSUPPORTED (NOT_CALLED); Direct3D11=UNSUPPORTED; "
                         "GPU=НЕ ВИЗНАЧЕНО; VEN=0x0000; DEV=0x0000; FeatureLevel=НЕДОСТУПНО; "
                         "HRESULT=0x887A0004; Status=DXGI factory unavailable: ",
                         0),
            0u);
        EXPECT_TRUE(logged.ends_with(
            "; Requested=AUTO; Selected=AUTO; VELMORAN3D=BLOCKED; Neither Vulkan nor Direct3D 11 is usable "
            "on this PC."));
    }
}

// A plain window to own the clipboard, destroyed at the end of its scope.
class TestWindow {
public:
    // The predefined STATIC class needs no registration; when Wine has no display the window is
    // null, which the Clipboard fixture turns into a skip or a failure.
    TestWindow()
        : window_(::CreateWindowExW(0, L"STATIC", L"clipboard owner", 0, 0, 0, 10, 10, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr)) {}
    // Copying is deleted so exactly one object destroys the window.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow() {
        if (window_ != nullptr) {
            ::DestroyWindow(window_);
        }
    }
    HWND get() const { return window_; }

private:
    HWND window_;
};


// Returns false when the clipboard cannot be opened; once SetClipboardData succeeds the system
// owns the block, so it is freed here only when that call fails.
bool PutClipboardText(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) {
        return false;
    }
    ::EmptyClipboard();
    // The size counts the terminator: the 22-character kEarlier needs 23 wchar_t, 46 bytes.
    const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    bool stored = false;
    if (block != nullptr) {
        std::memcpy(::GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        ::GlobalUnlock(block);
        stored = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        if (!stored) {
            ::GlobalFree(block);
        }
    }
    ::CloseClipboard();
    return stored;
}

// Returns nullopt both when the clipboard cannot be opened and when it holds no Unicode text, so a
// comparison with kEarlier fails in either case.
std::optional<std::wstring> ReadClipboardText(HWND owner) {
    if (!::OpenClipboard(owner)) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* characters = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // The text is copied out before the unlock and close, so the result does not depend on
            // clipboard memory afterwards.
            text = std::wstring(characters);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// Clipboard cases: a window that owns the clipboard as the launcher's main
// window does. Wine needs a display for windows and the clipboard, so these
// run in the display run (launcher_clipboard_with_display) and skip in the
// headless one; with a display present, a missing window is a failure.
class Clipboard : public ::testing::Test {
protected:
    // The skip comes before any launcher state is touched; otherwise the test window becomes the
    // launcher's main window, the seam returns result_, and kEarlier is placed on the clipboard so
    // each test can see whether COPY replaced it.
    void SetUp() override {
        if (window_.get() == nullptr) {
            if (HasDisplay()) {
                FAIL() << "a display is set but no window could be created";
            }
            GTEST_SKIP() << "no display: Wine offers neither windows nor a clipboard";
        }
        launcher::g_mainWindow.store(window_.get());
        // The lambda reads result_ at call time, so a test can reassign it between checks.
        launcher::Platform().runGraphicsCheck = [this](gfx::GraphicsBackend) { return result_; };
        ASSERT_TRUE(PutClipboardText(window_.get(), kEarlier));
    }

    const std::wstring kEarlier = L"earlier clipboard text";
    TempFolder root_;
    ScopedLauncherState state_{root_.path()};
    TestWindow window_;
    // The adapter name holds the same bullet character the detail line uses as a separator, plus
    // non-ASCII text, and must reach the clipboard unchanged.
    gfx::GraphicsSystemCheckResult result_ = CheckResult(false, true, L"Адаптер \x2022 GTX 470");
};

// With no check run yet there is no line to copy, and the clipboard must keep the earlier text.
TEST_F(Clipboard, CopyBeforeAnyCheckLeavesTheClipboardAlone) {
    launcher::CopyGraphicsCheckLine();
    EXPECT_EQ(ReadClipboardText(window_.get()), kEarlier);
}

TEST_F(Clipboard, CopyAfterACheckPutsExactlyTheLineOfTheLastCheck) {
    // Two checks run with different results, so the copy must take the later one.
    launcher::RunGraphicsCheckFlow();
    result_ = CheckResult(true, true, L"Другий адаптер");
    launcher::RunGraphicsCheckFlow();

    launcher::CopyGraphicsCheckLine();

    const std::wstring line = gfx::FormatGraphicsSystemCheckLine(result_);
    EXPECT_EQ(ReadClipboardText(window_.get()), line);  // one line, no line end, no header
    EXPECT_EQ(line.find(L'\n'), std::wstring::npos);
    // The copied text equals the last logged event without its "GraphicsSystemCheck | " prefix.
    EXPECT_EQ(LauncherLogEvents(root_.path()).back(), LogLineOf(result_));
}

// Regression: COPY emptied the clipboard before it had its text, so a block
// that could not be allocated lost what the player had copied.
TEST_F(Clipboard, FailedAllocationKeepsWhatThePlayerHadCopied) {
    // A check runs first so that COPY has a line and reaches allocation instead of returning early
    // as in the first clipboard case.
    launcher::RunGraphicsCheckFlow();
    std::vector<std::pair<UINT, SIZE_T>> requests;
    // Every allocation is recorded and fails with out-of-memory; exactly one moveable block sized
    // for the line is expected, and the earlier text must survive, so the clipboard may only be
    // emptied after allocation succeeds.
    launcher::Platform().allocateGlobal = [&requests](UINT flags, SIZE_T bytes) -> HGLOBAL {
        requests.emplace_back(flags, bytes);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    };

    launcher::CopyGraphicsCheckLine();

    // Counted in UTF-16 units plus the terminator, the same sizing PutClipboardText uses.
    const std::size_t units = gfx::FormatGraphicsSystemCheckLine(result_).size() + 1;
    EXPECT_EQ(requests, (std::vector<std::pair<UINT, SIZE_T>>{{GMEM_MOVEABLE, units * sizeof(wchar_t)}}));
    EXPECT_EQ(ReadClipboardText(window_.get()), kEarlier);
}

TEST_F(Clipboard, CopyWhileAnotherWindowHoldsTheClipboardDoesNothing) {
    launcher::RunGraphicsCheckFlow();
    const std::wstring headline = Headline();
    const std::wstring detail = Detail();
    const std::size_t logged = LauncherLogEvents(root_.path()).size();

    std::promise<bool> holding;
    std::promise<void> release;
    // The holder opens the clipboard from its own window and keeps it open until released; since
    // release comes only after the copy, a copy that waited for the clipboard would hang the test.
    std::thread holder([&] {
        TestWindow other;
        const bool opened = other.get() != nullptr && ::OpenClipboard(other.get()) != FALSE;
        holding.set_value(opened);
        release.get_future().wait();
        if (opened) {
            ::CloseClipboard();
        }
    });
    const bool held = holding.get_future().get();
    // When the holder could not open the clipboard the copy is skipped, but release and join still
    // run before the assertion, so the thread is never left waiting or joinable.
    if (held) {
        launcher::CopyGraphicsCheckLine();  // must return without waiting for the holder
    }
    release.set_value();
    holder.join();

    // Besides the unchanged clipboard, the headline, detail and log size must match the values
    // from before, so a refused open changes nothing the player sees.
    ASSERT_TRUE(held) << "the other window could not open the clipboard";
    EXPECT_EQ(ReadClipboardText(window_.get()), kEarlier);
    EXPECT_EQ(Headline(), headline);
    EXPECT_EQ(Detail(), detail);
    EXPECT_EQ(LauncherLogEvents(root_.path()).size(), logged);
}

}  // namespace
