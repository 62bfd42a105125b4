// The launcher's entry: its command line, install root, settings, start-up
// log lines and headless modes, as the real VelmoranLauncher.exe does them in
// a laid-out install root. Without a display Wine can create no window, so
// the plain run shows the window failure (exit 3); the same tests run once
// more on a private X display, where the real window opens and closes.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/game_install.h"
#include "distribution/pointer_files.h"
#include "distribution/unique_handle.h"
#include "distribution/text.h"
#include "launcher/launcher_entry.h"
#include "tests/launcher/launcher_test_support.h"
#include "tests/shortcuts/environment.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
namespace launcher = velmo::launcher;
using velmo::test::HasDisplay;
using velmo::test::ScopedEnvironmentVariable;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// --- Command line ------------------------------------------------------------

TEST(LauncherArguments, InstallRootIsTheFirstOptionWithAValueOrTheExecutablesGrandparent) {
    // The executable sits two folders below C:\Games\Velmoran, so every case without a usable
    // first value expects that folder as the fallback.
    const std::filesystem::path executable = L"C:\\Games\\Velmoran\\launcher\\VelmoranLauncher.exe";
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring root;
    };
    // Only the first --install-root decides. An empty or missing value after it falls back to the
    // grandparent, even when a later occurrence has a value, as the A/B and empty/B rows show.
    // Matching is exact and case-sensitive, and a joined "=value" form is not split. The next
    // argument is taken as the value even when it is a mode. A relative value comes back as
    // written.
    const Case cases[] = {
        {{}, L"C:\\Games\\Velmoran"},
        {{L"--install-root", L"D:\\Root"}, L"D:\\Root"},
        {{L"--from-bootstrap", L"--install-root", L"D:\\Root"}, L"D:\\Root"},
        {{L"--install-root"}, L"C:\\Games\\Velmoran"},  // last: no value
        {{L"--install-root", L""}, L"C:\\Games\\Velmoran"},
        {{L"--install-root", L"A", L"--install-root", L"B"}, L"A"},
        {{L"--install-root", L"", L"--install-root", L"B"}, L"C:\\Games\\Velmoran"},
        {{L"--install-root", L"--qa-check-only"}, L"--qa-check-only"},
        {{L"--INSTALL-ROOT", L"D:\\Root"}, L"C:\\Games\\Velmoran"},
        {{L"--install-root=D:\\Root"}, L"C:\\Games\\Velmoran"},
        {{L"--install-root", L"relative\\root"}, L"relative\\root"},  // used unchanged
    };
    // The message names only the first argument, which is enough to tell the rows apart.
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::ResolveLauncherInstallRoot(c.arguments, executable).native(), c.root)
            << dist::WideToUtf8(c.arguments.empty() ? L"(none)" : c.arguments.front());
    }
}

TEST(LauncherArguments, HeadlessModesTakePrecedenceInTheirOwnOrderWhereverTheyStand) {
    using Mode = launcher::HeadlessMode;
    struct Case {
        std::vector<std::wstring> arguments;
        Mode mode;
    };
    // Precedence is fixed at RepairShortcuts, then QaCheckOnly, then QaSystemCheck, whatever their
    // order on the line. Only exact, case-sensitive matches count: a trailing space, a missing
    // letter or a single dash gives None. A mode that stands as the value of --install-root still
    // counts.
    const Case cases[] = {
        {{}, Mode::None},
        {{L"--from-bootstrap"}, Mode::None},
        {{L"--repair-shortcuts"}, Mode::RepairShortcuts},
        {{L"--qa-check-only"}, Mode::QaCheckOnly},
        {{L"--qa-system-check"}, Mode::QaSystemCheck},
        {{L"--qa-system-check", L"--repair-shortcuts"}, Mode::RepairShortcuts},
        {{L"--qa-system-check", L"--qa-check-only"}, Mode::QaCheckOnly},
        {{L"--qa-check-only", L"--repair-shortcuts", L"--qa-system-check"}, Mode::RepairShortcuts},
        {{L"--install-root", L"--qa-check-only"}, Mode::QaCheckOnly},  // a value is looked at too
        {{L"--REPAIR-SHORTCUTS"}, Mode::None},
        {{L"--repair-shortcuts "}, Mode::None},
        {{L"--repair-shortcut"}, Mode::None},
        {{L"-repair-shortcuts"}, Mode::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::FindHeadlessMode(c.arguments), c.mode)
            << dist::WideToUtf8(c.arguments.empty() ? L"(none)" : c.arguments.front());
    }
}

TEST(LauncherArguments, SplitDropsTheProgramAndUndoesStandardQuoting) {
    // Under the standard rules, two backslashes before a closing quote become one, so "D:\\"
    // yields D:\. An escaped quote inside a quoted argument stays a literal quote, giving x "y".
    // The program path, quoted because of its space, is dropped.
    EXPECT_EQ(launcher::SplitLauncherArguments(
                  L"\"C:\\a b\\VelmoranLauncher.exe\" --install-root \"D:\\\\\" --from-bootstrap \"x \\\"y\\\"\""),
              (std::vector<std::wstring>{L"--install-root", L"D:\\", L"--from-bootstrap", L"x \"y\""}));
    // A line with only the program yields no arguments, even without quotes around it.
    EXPECT_TRUE(launcher::SplitLauncherArguments(L"VelmoranLauncher.exe").empty());
}

TEST(LauncherWindowSize, IsTheWorkAreaUpToTheCanvasWithItsCaption) {
    struct Case {
        RECT workArea;
        LONG width;
        LONG height;
    };
    // Each side is capped on its own at 1190 by 770 and otherwise takes the work area's size: 1280
    // by 800 is cut to the cap, while 1024 by 700 is kept whole. The last row shows the size comes
    // from right minus left and bottom minus top, not from the right and bottom edges alone.
    const Case cases[] = {
        {{0, 0, 1024, 700}, 1024, 700},
        {{0, 0, 1280, 800}, 1190, 770},
        {{0, 0, 1190, 770}, 1190, 770},
        {{0, 0, 3840, 2100}, 1190, 770},
        {{100, 40, 1100, 640}, 1000, 600},  // a task bar on the left and at the top
    };
    for (const Case& c : cases) {
        const SIZE size = launcher::LauncherWindowSize(c.workArea);
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
    }
}

// --- The real program --------------------------------------------------------


std::vector<std::string> EventNames(const std::vector<std::string>& lines) {
    // Keeps the text before the first " | " of each line as the event name. A line without that
    // separator is kept whole, because find then returns npos and substr takes the rest.
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        names.push_back(line.substr(0, line.find(" | ")));
    }
    return names;
}

// Lays out an install root holding copies of the built launcher and updater, and runs the real
// launcher in it. Shortcuts and player settings go to folders under data_ through the two
// environment variables, so no test touches the real shell folders.
class LauncherProcess : public ::testing::Test {
protected:
    LauncherProcess() {
        // The members are built before this body runs, so the temporary folders exist and both
        // environment variables are already set when the files are laid out.
        std::filesystem::create_directories(launcherFolder());
        std::filesystem::copy_file(velmo::test::ProgramFolder() / L"VelmoranLauncher.exe", program());
        std::filesystem::copy_file(velmo::test::ProgramFolder() / L"VelmoranUpdater.exe",
                                   launcherFolder() / L"VelmoranUpdater.exe");
        // The feed is a local folder that does not exist: nothing leaves this
        // machine and the check ends at once.
        WriteBytes(root() / L"config" / L"distribution.json",
                   "{\n  \"updateBaseUrl\": \"" + dist::WideToUtf8(EscapedPath(feeds_.path() / L"absent")) +
                       "\",\n  \"channel\": \"test\"\n}\n");
    }

    // Doubles every backslash so the path can sit inside a JSON string: C:\t\absent becomes
    // C:\\t\\absent. No other character is changed.
    static std::wstring EscapedPath(const std::filesystem::path& path) {
        std::wstring text;
        for (const wchar_t c : path.native()) {
            text += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
        }
        return text;
    }

    // The root's folder name mixes spaces and non-ASCII characters, so every run also goes through
    // Unicode paths.
    std::filesystem::path root() const { return root_.path() / L"Velmoran Summit — тест"; }
    std::filesystem::path launcherFolder() const { return root() / L"launcher"; }
    std::filesystem::path program() const { return launcherFolder() / L"VelmoranLauncher.exe"; }
    // Both shortcut paths sit under the folder that VELMO_QA_SHORTCUT_ROOT points to, where the
    // tests expect the launcher to write its shortcuts.
    std::filesystem::path startMenuShortcut() const {
        return data_.path() / L"shell" / L"StartMenu" / L"Programs" / L"VELMORAN SUMMIT" / L"VELMORAN SUMMIT Launcher.lnk";
    }
    std::filesystem::path desktopShortcut() const { return data_.path() / L"shell" / L"Desktop" / L"VELMORAN SUMMIT.lnk"; }

    // Puts the quoted program path first, as the launcher's splitter expects, and quotes each
    // argument. When currentFolder is given, this process's current folder is switched for the run
    // so a relative install root resolves against it, then restored.
    DWORD Run(const std::vector<std::wstring>& arguments, const std::filesystem::path& currentFolder = {}) const {
        std::wstring line = dist::QuoteCommandLineArgument(program().native());
        for (const std::wstring& argument : arguments) {
            line += L' ' + dist::QuoteCommandLineArgument(argument);
        }
        // 32768 characters covers the longest path Windows allows. The call returns the length
        // without the terminating null, and the string is cut to it.
        std::wstring previous(32768, L'\0');
        previous.resize(::GetCurrentDirectoryW(32768, previous.data()));
        if (!currentFolder.empty()) {
            ::SetCurrentDirectoryW(currentFolder.c_str());
        }
        const auto result = velmo::test::RunProcess(program(), line);
        ::SetCurrentDirectoryW(previous.c_str());
        // A run that did not finish still returns its exit code, but the test is already marked
        // failed.
        EXPECT_TRUE(result.finished);
        return result.exitCode;
    }

    // Installs a real release 0.0.03.4 revision 1 from a local feed; the
    // stand-in game then behaves as `behaviour` says ("run <ms>", "exit <code>").
    void InstallGame(const std::string& behaviour = "run 4000") {
        // Publishes the release into a folder of feeds_ and installs it straight from there, so
        // the launcher's own configured feed stays absent. ASSERT only leaves this helper, which
        // is why callers check HasFailure afterwards.
        std::wstring error;
        velmo::test::GameRelease release;
        release.gameVersion = {0, 0, 3, 4};
        release.files = {{"game-behaviour.txt", behaviour}};
        const auto published = velmo::test::PublishGameRelease(feeds_.path() / L"published", release, error);
        ASSERT_TRUE(published) << dist::WideToUtf8(error);
        const dist::UpdateOutcome outcome = dist::InstallGameUpdate(published->feed.native(), root(), false, {});
        ASSERT_TRUE(outcome.activated) << dist::WideToUtf8(outcome.message);
    }

    // Declaration order matters here. data_ must be built before dataRoot_ and shortcutRoot_ read
    // its path. Because members are destroyed in reverse order, the environment variables are
    // restored before the folders are removed.
    TempFolder root_;
    TempFolder feeds_;
    TempFolder data_;
    ScopedEnvironmentVariable dataRoot_{L"VELMO_QA_DATA_ROOT", (data_.path() / L"data").native()};
    ScopedEnvironmentVariable shortcutRoot_{L"VELMO_QA_SHORTCUT_ROOT", (data_.path() / L"shell").native()};
};

// Exit code 31 marks a check-only start without a playable game; only the start-up line and the
// shortcut health line are logged.
TEST_F(LauncherProcess, QaCheckOnlyWithoutAGameEndsWith31AfterTheStartUpLines) {
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--qa-check-only"}), 31u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())), (std::vector<std::string>{"LauncherStarted", "ShortcutHealth"}));
    // The silent health check wrote both shortcuts: without a stored
    // preference the desktop shortcut is wanted.
    EXPECT_TRUE(std::filesystem::exists(startMenuShortcut()));
    EXPECT_TRUE(std::filesystem::exists(desktopShortcut()));
}

// A stored false preference is read from the settings file under VELMO_QA_DATA_ROOT. The Start
// menu shortcut is still written.
TEST_F(LauncherProcess, SilentShortcutCheckLeavesTheDesktopAloneWhenThePlayerDeclinedIt) {
    WriteBytes(data_.path() / L"data" / L"Settings" / L"distribution.json",
               "{\n  \"desktopShortcutRequested\": false\n}\n");
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--qa-check-only"}), 31u);
    EXPECT_TRUE(std::filesystem::exists(startMenuShortcut()));
    EXPECT_FALSE(std::filesystem::exists(desktopShortcut()));
}

// With a verified game but no reachable feed, the check-only start ends with 0 and logs that
// offline play is available.
TEST_F(LauncherProcess, QaCheckOnlyWithAValidGameAndNoFeedPlaysOffline) {
    InstallGame();
    // InstallGame's ASSERT leaves only that helper, so the test stops here if the install failed.
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Run({L"--qa-check-only", L"--install-root", root().native()}), 0u);
    const std::vector<std::string> log = velmo::test::LauncherLogEvents(root());
    ASSERT_EQ(EventNames(log),
              (std::vector<std::string>{"LauncherStarted", "ShortcutHealth", "OfflinePlayAvailable"}));
    // The third line must carry a detail after the event name.
    EXPECT_NE(log[2].find(" | "), std::string::npos) << "the fetch error is the detail: " << log[2];
}

TEST_F(LauncherProcess, QaCheckOnlyFailsWhenTheInstalledGameDoesNotVerify) {
    InstallGame();
    ASSERT_FALSE(HasFailure());
    std::wstring error;
    // Changing one file of the active game folder after install makes verification fail. The check
    // then ends with 31 and logs no offline line, just as when no game is installed.
    const auto pointer = dist::ReadActiveGamePointer(root(), error);
    ASSERT_TRUE(pointer);
    WriteBytes(root() / pointer->activeDirectory / L"data" / L"version.txt", "tampered");
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--qa-check-only"}), 31u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())), (std::vector<std::string>{"LauncherStarted", "ShortcutHealth"}));
}

TEST_F(LauncherProcess, WithoutInstallRootTheRootIsAboveTheLaunchersFolder) {
    // --install-root without a value falls back to the executable's grandparent. That is root(),
    // because the program was copied into root()/launcher, so the log appears there.
    EXPECT_EQ(Run({L"--qa-check-only", L"--install-root"}), 31u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())), (std::vector<std::string>{"LauncherStarted", "ShortcutHealth"}));
}

TEST_F(LauncherProcess, InstallRootFollowedByAModeTakesTheModeAsTheRootAndStillRunsIt) {
    TempFolder current;
    // The mode name becomes a relative install root, resolved against the temporary current
    // folder, while FindHeadlessMode still finds it as a mode. The log lands in a folder of that
    // name and none appears under root().
    EXPECT_EQ(Run({L"--install-root", L"--qa-check-only"}, current.path()), 31u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(current.path() / L"--qa-check-only")),
              (std::vector<std::string>{"LauncherStarted", "ShortcutHealth"}));
    EXPECT_FALSE(std::filesystem::exists(root() / L"logs"));
}

TEST_F(LauncherProcess, AnInvalidSettingsFileIsLoggedAndTheStartGoesOn) {
    // An empty channel makes the settings invalid. That line is logged before LauncherStarted, and
    // the size check below requires a non-empty detail after its separator.
    WriteBytes(root() / L"config" / L"distribution.json", "{\"channel\": \"\"}");
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--qa-check-only"}), 31u);
    const std::vector<std::string> log = velmo::test::LauncherLogEvents(root());
    ASSERT_EQ(EventNames(log),
              (std::vector<std::string>{"DistributionConfigInvalid", "LauncherStarted", "ShortcutHealth"}));
    EXPECT_GT(log[0].size(), std::string("DistributionConfigInvalid | ").size());
}

TEST_F(LauncherProcess, RepairShortcutsWritesBothAndLogsTheHealthTwice) {
    // RepairShortcuts outranks QaSystemCheck, so no graphics check line appears. ShortcutHealth is
    // logged twice and the run ends with 0.
    EXPECT_EQ(Run({L"--qa-system-check", L"--install-root", root().native(), L"--repair-shortcuts"}), 0u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())),
              (std::vector<std::string>{"LauncherStarted", "ShortcutHealth", "ShortcutHealth"}));
    EXPECT_TRUE(std::filesystem::exists(desktopShortcut()));
    // The player asked for the desktop shortcut: later starts keep it.
    EXPECT_NE(dist::ReadFileText(data_.path() / L"data" / L"Settings" / L"distribution.json")
                  .find("\"desktopShortcutRequested\": true"),
              std::string::npos);
}

TEST_F(LauncherProcess, RepairShortcutsEndsWith32WhenTheDesktopCannotBeWritten) {
    // A file where the desktop folder should be.
    WriteBytes(data_.path() / L"shell" / L"Desktop", "not a folder");
    // Repair ends with 32 when the desktop shortcut cannot be written, yet both health lines are
    // still logged.
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--repair-shortcuts"}), 32u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())),
              (std::vector<std::string>{"LauncherStarted", "ShortcutHealth", "ShortcutHealth"}));
}

TEST_F(LauncherProcess, QaSystemCheckLogsTheCheckLineAndAnswersByTheEngine) {
    const DWORD code = Run({L"--install-root", root().native(), L"--qa-system-check"});
    const std::vector<std::string> log = velmo::test::LauncherLogEvents(root());
    ASSERT_EQ(EventNames(log), (std::vector<std::string>{"LauncherStarted", "ShortcutHealth", "GraphicsSystemCheck"}));
    // The check line carries either READY or BLOCKED, and the exit code follows it: 0 for ready,
    // 33 for blocked. Without a display only BLOCKED is accepted.
    const bool ready = log[2].find("VELMORAN3D=READY") != std::string::npos;
    EXPECT_TRUE(ready || log[2].find("VELMORAN3D=BLOCKED") != std::string::npos) << log[2];
    EXPECT_EQ(code, ready ? 0u : 33u) << log[2];
    if (!HasDisplay()) {
        EXPECT_FALSE(ready) << "Wine offers no graphics without a display";
    }
}

TEST_F(LauncherProcess, UpperCaseModeIsIgnoredAndTheWindowIsTried) {
    if (HasDisplay()) {
        GTEST_SKIP() << "the window is shown by LauncherWindowProcess on a display";
    }
    // No display: the class registers but the window cannot be created.
    EXPECT_EQ(Run({L"--install-root", root().native(), L"--REPAIR-SHORTCUTS"}), 3u);
    EXPECT_EQ(EventNames(velmo::test::LauncherLogEvents(root())), (std::vector<std::string>{"LauncherStarted", "ShortcutHealth"}));
}

// --- The real window, on a display -------------------------------------------

// The full path of the program `process` runs; empty when Windows cannot say.
std::wstring ProcessImage(HANDLE process) {
    // QueryFullProcessImageNameW takes the buffer size in and gives back the written length,
    // without the terminating null, in length.
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, image.data(), &length)) {
        return {};
    }
    image.resize(length);
    return image;
}

// A window handle with the id of the process that owns it; both stay empty when nothing is found.
struct FoundWindow {
    HWND window = nullptr;
    DWORD processId = 0;
};

// The launcher window of a process that runs `executable`, once it exists;
// none after `limit`. Other tests may have launcher windows open meanwhile.
FoundWindow FindLauncherWindow(const std::filesystem::path& executable,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // Polls every 100 ms. Each pass walks all top-level windows, keeps those of class
    // VelmoranLauncherWindow, and accepts the first whose process image is the same file as
    // executable. The lambda captures nothing, so it converts to the callback EnumWindows needs;
    // its state travels through LPARAM as a Search pointer.
    struct Search {
        const std::filesystem::path* executable;
        FoundWindow found;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Search search{&executable, {}};
        ::EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* search = reinterpret_cast<Search*>(parameter);
                wchar_t className[64] = {};
                ::GetClassNameW(window, className, 64);
                if (std::wstring_view(className) != L"VelmoranLauncherWindow") {
                    return TRUE;
                }
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                // A process that cannot be opened, or whose image cannot be read, is skipped. The
                // error_code form of equivalent turns a failed comparison into false instead of an
                // exception.
                const dist::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
                std::error_code ignored;
                if (process.get() == nullptr ||
                    !std::filesystem::equivalent(ProcessImage(process.get()), *search->executable, ignored)) {
                    return TRUE;
                }
                search->found = {window, owner};
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        // The deadline is checked only after a full pass, so even a zero limit searches once.
        if (search.found.window != nullptr || std::chrono::steady_clock::now() >= deadline) {
            return search.found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Waits until the launcher log holds `event`.
bool WaitForLogEvent(const std::filesystem::path& root, const std::string& event,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // Re-reads the whole log every 100 ms and, like FindLauncherWindow, checks at least once
    // before giving up.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<std::string> names = EventNames(velmo::test::LauncherLogEvents(root));
        if (std::find(names.begin(), names.end(), event) != names.end()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Posts a left-button release at the logical canvas point (x, y).
void ClickCanvas(HWND window, int x, int y) {
    RECT client{};
    ::GetClientRect(window, &client);
    // Rounds up: pixelX is x times the client width over 1190, rounded up. With a client 1000
    // pixels wide, x = 862 gives (862000 + 1189) / 1190 = 725, where plain division would give
    // 724. A client exactly 1190 by 730 returns x and y unchanged.
    const int pixelX = (x * client.right + 1189) / 1190;  // maps back to x, not below it
    const int pixelY = (y * client.bottom + 729) / 730;
    ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(pixelX, pixelY));
}

// Waits for every process that runs a program under `folder` (launchers,
// games) to end by itself; one still running after `limit` is stopped and
// fails the test, so no test leaves a process behind.
void EndProcessesUnder(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    // Both sides are lowered before comparing, so paths that differ only in letter case still
    // match.
    auto lower = [](std::wstring text) {
        ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    };
    // The trailing backslash keeps a sibling folder whose name starts with the same text from
    // matching.
    const std::wstring prefix = lower(folder.native() + L"\\");
    // A single snapshot is taken; a process that starts after it is not seen.
    const dist::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_NE(snapshot.get(), INVALID_HANDLE_VALUE);
    // The deadline is shared: limit bounds the wait for all matching processes together, not for
    // each one.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        const dist::UniqueHandle process(::OpenProcess(
            SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process.get() == nullptr) {
            continue;  // ended meanwhile, or not ours to see
        }
        const std::wstring image = ProcessImage(process.get());
        if (!lower(image).starts_with(prefix)) {
            continue;
        }
        // The remaining time is clamped at 0, so once the deadline has passed each further wait
        // only checks whether the process has already ended.
        const auto left = std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count());
        // A process that has not ended in time is terminated, waited on for up to 10 s, and
        // reported as a failure.
        if (::WaitForSingleObject(process.get(), static_cast<DWORD>(left)) != WAIT_OBJECT_0) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), 10000);
            ADD_FAILURE() << dist::WideToUtf8(image) << " did not end by itself and was stopped";
        }
    }
}

// Runs the same launcher on a display, finds its real window, drives it with posted messages, and
// in TearDown ends every process still running under the install root.
class LauncherWindowProcess : public LauncherProcess {
protected:
    void SetUp() override {
        if (!HasDisplay()) {
            GTEST_SKIP() << "needs a display; runs in launcher_entry_with_display";
        }
    }

    // The game outlives the launcher and ends by itself; whatever else is
    // still running from this install root is stopped.
    void TearDown() override { EndProcessesUnder(root(), std::chrono::seconds(30)); }

    // Closes the window as its close box does and expects exit code 0.
    static void CloseAndExpectExit0(HWND window, HANDLE process) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        // ASSERT returns only from this helper. code starts at 1, so a failed GetExitCodeProcess
        // cannot pass as 0.
        ASSERT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
        DWORD code = 1;
        ::GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, 0u);
    }
};

TEST_F(LauncherWindowProcess, OpensItsWindowRunsTheStartUpChecksAndEndsWith0WhenClosed) {
    // --from-bootstrap leaves the headless mode at None, so the launcher opens its window.
    auto started = velmo::test::StartProcess(
        program(), dist::QuoteCommandLineArgument(program().native()) + L" --install-root " +
                       dist::QuoteCommandLineArgument(root().native()) + L" --from-bootstrap");
    ASSERT_TRUE(started);
    const FoundWindow found = FindLauncherWindow(program());
    // Without a window, the started launcher is stopped before the test fails, so it is not left
    // running.
    if (found.window == nullptr) {
        ::TerminateProcess(started->process.get(), 1);
        FAIL() << "no launcher window";
    }
    wchar_t title[128] = {};
    ::GetWindowTextW(found.window, title, 128);
    EXPECT_EQ(std::wstring(title), L"VELMORAN SUMMIT — TEST LAUNCHER");
    const LONG style = ::GetWindowLongW(found.window, GWL_STYLE);
    // WS_VISIBLE and WS_CLIPSIBLINGS are masked out before the remaining style bits are compared
    // with the expected value.
    EXPECT_EQ(static_cast<DWORD>(style) & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), 0x00CA0000u);
    RECT workArea{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    // The outer rectangle, frame included, must equal LauncherWindowSize for the current work
    // area, the same function the earlier tests check with fixed areas.
    const SIZE expected = launcher::LauncherWindowSize(workArea);
    RECT outer{};
    ::GetWindowRect(found.window, &outer);
    EXPECT_EQ(outer.right - outer.left, expected.cx);
    EXPECT_EQ(outer.bottom - outer.top, expected.cy);

    // The start-up worker checks the graphics, then the (absent) feed.
    EXPECT_TRUE(WaitForLogEvent(root(), "UpdateCheckOffline"));
    // Once UpdateCheckOffline is present, the log must hold exactly these four lines in this
    // order.
    const std::vector<std::string> names = EventNames(velmo::test::LauncherLogEvents(root()));
    EXPECT_EQ(names, (std::vector<std::string>{"LauncherStarted", "ShortcutHealth", "GraphicsSystemCheck",
                                               "UpdateCheckOffline"}));
    CloseAndExpectExit0(found.window, started->process.get());
}

TEST_F(LauncherWindowProcess, FromTheBootstrapThroughThePlayButtonToAHealthyGame) {
    // The test expects the game to outlive the launcher; TearDown then waits up to 30 seconds for
    // it to end by itself.
    InstallGame("run 9000");
    ASSERT_FALSE(HasFailure());
    // The bootstrap of the install root starts the versioned launcher.
    const dist::LauncherPointer pointer{{1, 2, 0}, L"versions/1.2.0"};
    const std::filesystem::path versioned = dist::GetVersionedLauncherPath(root(), pointer);
    std::filesystem::create_directories(versioned.parent_path());
    std::filesystem::copy_file(program(), versioned);
    WriteBytes(launcherFolder() / L"current.json", dist::SerializeLauncherPointer(pointer));
    const std::filesystem::path bootstrap = launcherFolder() / L"VelmoranBootstrap.exe";
    std::filesystem::copy_file(velmo::test::ProgramFolder() / L"VelmoranBootstrap.exe", bootstrap);
    const auto bootstrapRun = velmo::test::RunProcess(bootstrap, dist::QuoteCommandLineArgument(bootstrap.native()));
    ASSERT_TRUE(bootstrapRun.finished);
    // The bootstrap has ended with 0 by now, so the launcher window it started is looked for
    // afterwards.
    ASSERT_EQ(bootstrapRun.exitCode, 0u);

    // Searching by the versioned copy's path shows the window belongs to that copy and not to the
    // launcher in the launcher folder.
    const FoundWindow found = FindLauncherWindow(versioned);
    ASSERT_NE(found.window, nullptr) << "no window of the versioned launcher";
    // No handle to the launcher came from the bootstrap run, so it is opened by its window's
    // process id. That handle lets the test wait for its exit.
    dist::UniqueHandle launcherProcess(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                                     FALSE, found.processId));
    ASSERT_TRUE(launcherProcess.get() != nullptr);

    // Once the start-up check has read the installed game, PLAY starts it.
    ASSERT_TRUE(WaitForLogEvent(root(), "UpdateCheckOffline"));
    // The click is posted as a button release at canvas point (862, 511), which ClickCanvas scales
    // to the client size.
    ClickCanvas(found.window, 862, 511);
    const bool healthy = WaitForLogEvent(root(), "GameLaunchHealthy", std::chrono::seconds(30));
    EXPECT_TRUE(healthy);
    std::wstring error;
    const auto game = dist::ReadActiveGamePointer(root(), error);
    ASSERT_TRUE(game);
    const std::filesystem::path gameFolder = root() / game->activeDirectory;
    // The active game folder must hold healthy.marker with this exact text, and a two-line
    // game-run.txt. Its first line must be the same folder as the game folder and its second must
    // be --distribution-launch.
    EXPECT_EQ(dist::ReadFileText(gameFolder / L"healthy.marker"), "healthy=true\n");
    const std::vector<std::string> run = velmo::test::SplitLines(dist::ReadFileText(gameFolder / L"game-run.txt"));
    ASSERT_EQ(run.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(dist::Utf8ToWide(run[0]), gameFolder));
    EXPECT_EQ(run[1], "--distribution-launch");

    CloseAndExpectExit0(found.window, launcherProcess.get());
}

TEST(LauncherProgram, CarriesTheBootstrapsIconAsResource101) {
    // Loads a program as a data file only, then reads its icon group 101 and each icon image the
    // group lists. In a group resource, the count sits at byte 4 of a 6-byte header, and only its
    // low byte is read here. 14-byte entries follow, each ending in the image's resource id as two
    // little-endian bytes. The loop stops early if the group is shorter than its count says.
    auto resources = [](const wchar_t* name) {
        const auto program = velmo::test::ProgramFolder() / name;
        HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        EXPECT_NE(module, nullptr);
        std::vector<std::string> blocks;
        if (module == nullptr) {
            return blocks;
        }
        auto load = [&](LPCWSTR id, LPCWSTR type) {
            HRSRC found = ::FindResourceW(module, id, type);
            EXPECT_NE(found, nullptr);
            if (found == nullptr) {
                return std::string();
            }
            const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
            // The bytes are copied into a string before FreeLibrary unloads the module.
            return std::string(bytes, ::SizeofResource(module, found));
        };
        const std::string group = load(MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
        blocks.push_back(group);
        const unsigned count = group.size() >= 6 ? static_cast<unsigned char>(group[4]) : 0;
        for (unsigned i = 0; i < count && group.size() >= 6 + 14 * (i + 1); ++i) {
            const auto* entry = reinterpret_cast<const unsigned char*>(group.data()) + 6 + 14 * i;
            blocks.push_back(load(MAKEINTRESOURCEW(entry[12] | (entry[13] << 8)), MAKEINTRESOURCEW(3) /* RT_ICON */));
        }
        ::FreeLibrary(module);
        return blocks;
    };
    const std::vector<std::string> launcherIcon = resources(L"VelmoranLauncher.exe");
    // Eight blocks are expected, the group first. Each image must begin with the PNG signature,
    // and the launcher's group and images must equal the bootstrap's byte for byte.
    ASSERT_EQ(launcherIcon.size(), 8u) << "a group and seven images";
    for (std::size_t i = 1; i < launcherIcon.size(); ++i) {
        EXPECT_EQ(launcherIcon[i].substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
    EXPECT_EQ(launcherIcon, resources(L"VelmoranBootstrap.exe"));
}

}  // namespace
