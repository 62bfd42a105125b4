/*
 * Turns a process command line into one run of the launcher. It splits the arguments, resolves the
 * install root into g_installRoot, overlays the distribution settings, logs start-up and checks
 * shortcuts, then either runs one headless mode and returns its exit code or shows the window and
 * pumps messages. The order of these steps matters because the settings and later checks all read
 * g_installRoot. Headless exit codes are 31 for a game that cannot be read or verified, 32 for a
 * failed shortcut repair and 33 for a graphics check that is not engine-ready; window set-up
 * failures return 2 or 3.
 */
#include "launcher/launcher_entry.h"

#include <shellapi.h>

#include <algorithm>

#include "distribution/atomic_file.h"
#include "distribution/data_root.h"
#include "distribution/feed.h"
#include "distribution/game_install.h"
#include "distribution/log.h"
#include "distribution/manifest.h"
#include "distribution/shortcuts.h"
#include "graphics/graphics_check.h"
#include "launcher/launcher_flows.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"
#include "launcher/launcher_window.h"

namespace velmo::launcher {

namespace dist = velmo::distribution;

namespace {

constexpr std::wstring_view kInstallRootOption = L"--install-root";
constexpr wchar_t kWindowClass[] = L"VelmoranLauncherWindow";
constexpr wchar_t kWindowTitle[] = L"VELMORAN SUMMIT — TEST LAUNCHER";
// Without WS_THICKFRAME or WS_MAXIMIZEBOX the window can be neither resized nor maximized, so it
// keeps the size LauncherWindowSize gives it.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000

// Whole-argument, case-sensitive comparison, so "--Repair-Shortcuts" or "--repair-shortcuts=1" do
// not match.
bool HasArgument(const std::vector<std::wstring>& arguments, std::wstring_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

// The export is looked up at run time, so a user32 without it still loads and falls back to
// system-wide awareness. The result of either call is ignored.
void MakeDpiAware() {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return;
    }
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto setContext =
        reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (setContext != nullptr) {
        setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    } else {
        ::SetProcessDPIAware();
    }
}

// Overlays config\distribution.json on the defaults; an invalid file is
// logged and the settings stay as the parser left them.
void LoadSettings() {
    const std::string text = dist::ReadFileText(g_installRoot / L"config" / L"distribution.json");
    // Empty text leaves the defaults untouched and writes no log line.
    if (text.empty()) {
        return;
    }
    std::wstring error;
    if (!dist::ParseDistributionConfig(text, g_config, error)) {
        dist::AppendLogLine(LauncherLogFile(), L"DistributionConfigInvalid", error);
    }
}

// A failed manifest fetch is only logged, because the verified game can still be played offline,
// so it still returns 0.
int RunQaCheckOnly() {
    std::wstring error;
    const auto pointer = dist::ReadActiveGamePointer(g_installRoot, error);
    if (!pointer || !dist::VerifyInstalledGame(g_installRoot, *pointer, error)) {
        return 31;
    }
    dist::UpdateManifest manifest;
    std::wstring manifestLocation;
    if (!dist::FetchUpdateManifest(dist::BuildActiveFeedUrl(g_config), g_installRoot / L"staging", manifest,
                                   manifestLocation, error)) {
        dist::AppendLogLine(LauncherLogFile(), L"OfflinePlayAvailable", error);
    }
    return 0;
}

int RunQaSystemCheck() {
    const graphics::GraphicsSystemCheckResult result = Platform().runGraphicsCheck(graphics::GraphicsBackend::Auto);
    // The check line is logged whatever the outcome, before the exit code is chosen.
    dist::AppendLogLine(LauncherLogFile(), L"GraphicsSystemCheck", graphics::FormatGraphicsSystemCheckLine(result));
    return result.engineReady ? 0 : 33;
}

int RunHeadless(HeadlessMode mode) {
    switch (mode) {
    case HeadlessMode::RepairShortcuts: {
        const dist::ShortcutRepairResult result = RunShortcutRepair();
        // Exit 0 only when both the Start menu and the desktop shortcuts are good.
        // RunShortcutRepair also stores the desktop preference as wanted.
        return result.startMenuOk && result.desktopOk ? 0 : 32;
    }
    case HeadlessMode::QaCheckOnly:
        return RunQaCheckOnly();
    case HeadlessMode::QaSystemCheck:
        return RunQaSystemCheck();
    // RunLauncher never passes None here, but it would return 0.
    case HeadlessMode::None:
        break;
    }
    return 0;
}

int RunWindow(HINSTANCE instance, int showCommand) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = LauncherWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowClass;
    if (::RegisterClassW(&windowClass) == 0) {
        return 2;
    }

    // A failed query leaves the full size: the window is then at most the
    // canvas's own size and the system fits it on the screen.
    RECT workArea{0, 0, 1190, 770};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const SIZE size = LauncherWindowSize(workArea);

    // The window procedure starts the start-up worker during this call.
    const HWND window = ::CreateWindowExW(0, kWindowClass, kWindowTitle, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                          size.cx, size.cy, nullptr, nullptr, instance, nullptr);
    // Stored even when null, so code that reads g_mainWindow, such as the clipboard copy, sees no
    // window rather than an unset value.
    g_mainWindow.store(window);
    if (window == nullptr) {
        return 3;
    }
    ::ShowWindow(window, showCommand);
    ::UpdateWindow(window);

    MSG message{};
    // GetMessageW returns -1 on error, which this test treats as the end of the loop. After
    // WM_QUIT, wParam holds the code given to PostQuitMessage.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

std::vector<std::wstring> SplitLauncherArguments(const wchar_t* commandLine) {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) {
        return arguments;
    }
    // Index 0 is the program name and is skipped.
    for (int index = 1; index < count; ++index) {
        arguments.emplace_back(split[index]);
    }
    ::LocalFree(split);
    return arguments;
}

std::wstring FindInstallRootArgument(const std::vector<std::wstring>& arguments) {
    // Writing index + 1 < size avoids underflow on an empty vector and requires a value after the
    // option. For example, {"--install-root"} gives empty text, while {"--install-root",
    // "--install-root", "D:\x"} gives "--install-root".
    for (std::size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == kInstallRootOption) {
            return arguments[index + 1];
        }
    }
    return {};
}

std::filesystem::path ResolveLauncherInstallRoot(const std::vector<std::wstring>& arguments,
                                                 const std::filesystem::path& executable) {
    std::wstring root = FindInstallRootArgument(arguments);
    if (!root.empty()) {
        return root;
    }
    // For example, C:\Games\Velmo\launcher\Launcher.exe gives C:\Games\Velmo.
    return executable.parent_path().parent_path();
}

HeadlessMode FindHeadlessMode(const std::vector<std::wstring>& arguments) {
    // The checks run in a fixed order, so with both "--qa-check-only" and "--repair-shortcuts",
    // the repair wins wherever each one appears.
    if (HasArgument(arguments, L"--repair-shortcuts")) {
        return HeadlessMode::RepairShortcuts;
    }
    if (HasArgument(arguments, L"--qa-check-only")) {
        return HeadlessMode::QaCheckOnly;
    }
    if (HasArgument(arguments, L"--qa-system-check")) {
        return HeadlessMode::QaSystemCheck;
    }
    return HeadlessMode::None;
}

SIZE LauncherWindowSize(const RECT& workArea) {
    const LONG width = workArea.right - workArea.left;
    const LONG height = workArea.bottom - workArea.top;
    // Each axis is clamped on its own; a 1366 by 728 work area gives 1190 by 728.
    return SIZE{std::min<LONG>(width, 1190), std::min<LONG>(height, 770)};
}

int RunLauncher(HINSTANCE instance, const wchar_t* commandLine, int showCommand) {
    MakeDpiAware();
    const std::vector<std::wstring> arguments = SplitLauncherArguments(commandLine);
    // Must be set before LoadSettings, which reads config\distribution.json under this root.
    g_installRoot = ResolveLauncherInstallRoot(arguments, RunningExecutablePath());
    LoadSettings();
    dist::AppendLogLine(LauncherLogFile(), L"LauncherStarted", L"");

    // This runs in every mode, so "--repair-shortcuts" repairs twice: first with the stored
    // preference, then with the desktop shortcut forced on.
    const dist::ShortcutRepairResult health =
        dist::RepairShortcuts(g_installRoot, dist::LoadDesktopShortcutPreference());
    dist::AppendLogLine(LauncherLogFile(), L"ShortcutHealth", health.message);

    const HeadlessMode mode = FindHeadlessMode(arguments);
    if (mode != HeadlessMode::None) {
        return RunHeadless(mode);
    }
    return RunWindow(instance, showCommand);
}

}  // namespace velmo::launcher
