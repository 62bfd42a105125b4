// PLAY: the game launch flow against real install roots made by installing
// real releases, with TestGame.exe (or a console program) as the game.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/game_install.h"
#include "distribution/install_lock.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "distribution/version.h"
#include "launcher/game_launch.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"
#include "tests/launcher/launcher_test_support.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
namespace launcher = velmo::launcher;
using namespace velmo::test;
using namespace std::chrono_literals;

namespace {

const std::wstring kPrevious = L"0.0.03.3-r1";
const std::wstring kActive = L"0.0.03.4-r1";

const std::wstring kUnavailable = L"ЗАПУСК НЕДОСТУПНИЙ — ВИКОНАЙТЕ ВІДНОВЛЕННЯ";
const std::wstring kStartFailedRolledBack = L"ЗАПУСК НЕ ВДАВСЯ — ВИКОНАНО ВІДКАТ";
const std::wstring kStartFailedNeedsRepair = L"ЗАПУСК НЕ ВДАВСЯ — ПОТРІБНЕ ВІДНОВЛЕННЯ";
const std::wstring kHealthy = L"ГРА ЗАПУЩЕНА — ПЕРЕВІРКУ СТАНУ ПРОЙДЕНО";
const std::wstring kEndedRolledBack = L"НОВИЙ ПАКЕТ НЕ ЗАПУСТИВСЯ — ВИКОНАНО ВІДКАТ";
const std::wstring kEndedDuringCheck = L"ГРА ЗАВЕРШИЛАСЯ ПІД ЧАС ПЕРЕВІРКИ СТАНУ";
const std::wstring kInitialDetail = L"0.0.03.4 — GAMEPLAY CRITICAL UPGRADE";

// An install root whose name holds a space and a Cyrillic letter, filled by
// installing real releases from a local feed folder, as the updater does.
class InstalledRoot {
public:
    InstalledRoot() { std::filesystem::create_directories(root_); }

    // Installs 0.0.03.3-r1 and then 0.0.03.4-r1 (which leaves a rollback
    // pointer to the first), or only 0.0.03.4-r1.
    void Install(bool withPrevious) {
        if (withPrevious) {
            InstallRelease({0, 0, 3, 3}, 1);
        }
        InstallRelease({0, 0, 3, 4}, 1);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path Version(const std::wstring& name) const { return root_ / L"versions" / name; }
    // The folder as the launcher names it: the pointer's '/' kept.
    std::filesystem::path GameFolder(const std::wstring& name) const { return root_ / (L"versions/" + name); }
    std::string CurrentJson() const { return dist::ReadFileText(root_ / L"current.json"); }
    std::string PreviousJson() const {
        return dist::ReadFileText(root_ / L"rollback" / L"current.previous.json");
    }
    void SetBehaviour(const std::string& behaviour) const {
        WriteBytes(Version(kActive) / L"game-behaviour.txt", behaviour);
    }

    void InstallRelease(dist::GameVersion version, std::uint32_t revision) {
        GameRelease release;
        release.gameVersion = version;
        release.packageRevision = revision;
        std::wstring error;
        const auto published = PublishGameRelease(feed_, release, error);
        ASSERT_TRUE(published) << Utf8(error);
        const dist::UpdateOutcome outcome =
            dist::InstallGameUpdate(published->feed.native(), root_, false, {});
        ASSERT_TRUE(outcome.activated) << Utf8(outcome.message);
    }

private:
    TempFolder temp_;
    std::filesystem::path root_ = temp_ / L"Velmoran \x0416 root";
    std::filesystem::path feed_ = temp_ / L"feed";
};

// What the flow asked the process seam for.
struct GameStart {
    std::wstring applicationName;
    std::wstring commandLine;
    bool noProcessAttributes = false;
    bool noThreadAttributes = false;
    BOOL inheritHandles = TRUE;
    DWORD creationFlags = ~0u;
    bool ownEnvironment = false;
    std::wstring currentDirectory;
    STARTUPINFOW startupInfo{};
    DWORD error = 0;  // 0: started
    // When the start returned to the flow: the health decision is timed from
    // here, so a slow process creation under load does not count.
    std::chrono::steady_clock::time_point startedAt;
};

// The process seam for these tests: records each start, then starts the
// program for real and keeps a handle of its own, so the test can wait for
// every game it caused to start (the flow closes its handles and never ends
// the game).
class GameStarts {
public:
    GameStarts() = default;
    GameStarts(const GameStarts&) = delete;
    GameStarts& operator=(const GameStarts&) = delete;
    ~GameStarts() { WaitForGames(30s); }

    // Runs just before the real start, for tests that change the disk there.
    std::function<void()> beforeStart;

    void Install() {
        launcher::Platform().createProcess =
            [this](LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                   LPCWSTR folder, LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION information) -> BOOL {
            GameStart start;
            start.applicationName = application != nullptr ? application : L"";
            start.commandLine = commandLine != nullptr ? commandLine : L"";
            start.noProcessAttributes = processAttributes == nullptr;
            start.noThreadAttributes = threadAttributes == nullptr;
            start.inheritHandles = inherit;
            start.creationFlags = flags;
            start.ownEnvironment = environment == nullptr;
            start.currentDirectory = folder != nullptr ? folder : L"";
            start.startupInfo = *startupInfo;
            if (beforeStart) {
                beforeStart();
            }
            const BOOL started = StartForReal(application, commandLine, processAttributes, threadAttributes,
                                              inherit, flags, environment, folder, startupInfo, information);
            start.error = started ? 0 : ::GetLastError();
            start.startedAt = std::chrono::steady_clock::now();
            if (started) {
                HANDLE copy = nullptr;
                ::DuplicateHandle(::GetCurrentProcess(), information->hProcess, ::GetCurrentProcess(), &copy,
                                  0, FALSE, DUPLICATE_SAME_ACCESS);
                std::lock_guard lock(mutex_);
                games_.emplace_back(copy);
            }
            {
                std::lock_guard lock(mutex_);
                starts_.push_back(start);
            }
            ::SetLastError(start.error);
            return started;
        };
    }

    std::vector<GameStart> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

    // Waits for every game started so far to end by itself; one that does
    // not is stopped and fails the test.
    void WaitForGames(std::chrono::milliseconds limit) {
        std::lock_guard lock(mutex_);
        for (dist::UniqueHandle& game : games_) {
            if (::WaitForSingleObject(game.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
                ::TerminateProcess(game.get(), 1);
                ::WaitForSingleObject(game.get(), 10000);
                ADD_FAILURE() << "a game did not end by itself and was stopped";
            }
        }
        games_.clear();
    }

private:
    // Under load Wine now and then loses a child before any of its code runs
    // and reports ERROR_INTERNAL_ERROR; that says nothing about the flow, so
    // such a start is tried again.
    static BOOL StartForReal(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                             LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                             LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startupInfo,
                             LPPROCESS_INFORMATION information) {
        for (int attempt = 1;; ++attempt) {
            if (::CreateProcessW(application, commandLine, processAttributes, threadAttributes, inherit,
                                 flags, environment, folder, startupInfo, information) != FALSE) {
                return TRUE;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_INTERNAL_ERROR || attempt == 4) {
                ::SetLastError(error);
                return FALSE;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
    }

    mutable std::mutex mutex_;
    std::vector<GameStart> starts_;
    std::vector<dist::UniqueHandle> games_;
};

// Runs the flow on this thread and returns how long it took.
std::chrono::milliseconds RunFlowTimed() {
    const auto start = std::chrono::steady_clock::now();
    launcher::RunGameLaunchFlow();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Runs the flow on this thread and returns how long it ran after the one
// game start that `starts` recorded.
std::chrono::milliseconds RunFlowTimedFromTheStart(const GameStarts& starts) {
    launcher::RunGameLaunchFlow();
    const auto end = std::chrono::steady_clock::now();
    const std::vector<GameStart> recorded = starts.starts();
    EXPECT_EQ(recorded.size(), 1u);
    if (recorded.empty()) {
        return {};
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - recorded.back().startedAt);
}

std::vector<std::wstring> Arguments(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int index = 0; argv != nullptr && index < count; ++index) {
        arguments.emplace_back(argv[index]);
    }
    ::LocalFree(argv);
    return arguments;
}

// A start with exactly the parameters the game is owed: no attributes, no
// inheritance, no flags, the launcher's environment, the game folder, a
// start-up record that says nothing but its size.
void ExpectGameStartParameters(const GameStart& start, const std::filesystem::path& gameFolder) {
    const std::filesystem::path executable = gameFolder / L"VelmoranSummit.exe";
    EXPECT_EQ(start.applicationName, executable.native());
    EXPECT_EQ(start.commandLine, L"\"" + executable.native() + L"\" --distribution-launch");
    EXPECT_EQ(Arguments(start.commandLine),
              (std::vector<std::wstring>{executable.native(), L"--distribution-launch"}));
    EXPECT_TRUE(start.noProcessAttributes);
    EXPECT_TRUE(start.noThreadAttributes);
    EXPECT_EQ(start.inheritHandles, FALSE);
    EXPECT_EQ(start.creationFlags, 0u);
    EXPECT_TRUE(start.ownEnvironment);
    EXPECT_EQ(start.currentDirectory, gameFolder.native());
    const STARTUPINFOW& info = start.startupInfo;
    EXPECT_EQ(info.cb, sizeof(STARTUPINFOW));
    EXPECT_EQ(info.lpReserved, nullptr);
    EXPECT_EQ(info.lpDesktop, nullptr);
    EXPECT_EQ(info.lpTitle, nullptr);
    EXPECT_EQ(info.dwX | info.dwY | info.dwXSize | info.dwYSize | info.dwXCountChars | info.dwYCountChars |
                  info.dwFillAttribute | info.dwFlags,
              0u);
    EXPECT_EQ(info.wShowWindow, 0);
    EXPECT_EQ(info.cbReserved2, 0);
    EXPECT_EQ(info.lpReserved2, nullptr);
    EXPECT_EQ(info.hStdInput, nullptr);
    EXPECT_EQ(info.hStdOutput, nullptr);
    EXPECT_EQ(info.hStdError, nullptr);
}

void ExpectHealthyMarker(const std::filesystem::path& versionFolder) {
    EXPECT_EQ(dist::ReadFileText(versionFolder / L"healthy.marker"), "healthy=true\n");
    EXPECT_FALSE(std::filesystem::exists(versionFolder / L"healthy.marker.tmp"));
}

}  // namespace

// The path is the game's first argument, which CommandLineToArgvW reads up to
// the next quote without any escapes; a Windows path holds no quote, so it
// comes back whole.
TEST(BuildGameCommandLine, QuotesThePathSoTheGameGetsItBackWithTheFlag) {
    const std::vector<std::wstring> paths = {
        L"C:\\Games\\VelmoranSummit.exe",
        L"C:\\Program Files\\Velmoran \x0416 Summit\\versions/0.0.03.4-r1\\VelmoranSummit.exe",
        L"\\\\server\\share\\game dir\\VelmoranSummit.exe",
    };
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Utf8(path));
        const std::wstring line = launcher::BuildGameCommandLine(path);
        EXPECT_EQ(Arguments(line), (std::vector<std::wstring>{path, L"--distribution-launch"}));
        EXPECT_TRUE(line.ends_with(L"\" --distribution-launch"));
    }
    EXPECT_EQ(
        launcher::BuildGameCommandLine(L"C:\\Velmoran Summit\\versions/0.0.03.4-r1\\VelmoranSummit.exe"),
        L"\"C:\\Velmoran Summit\\versions/0.0.03.4-r1\\VelmoranSummit.exe\" --distribution-launch");
}

TEST(GameLaunch, RunningGameIsMarkedHealthyAndGetsItsPathAndTheFlag) {
    InstalledRoot installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install(true));
    installed.SetBehaviour("run 8000");  // well past the 4.4 s decision, even on a loaded machine
    const std::string current = installed.CurrentJson();
    ScopedLauncherState state(installed.root());
    GameStarts starts;
    starts.Install();
    launcher::g_gameReady.store(true);

    const auto took = RunFlowTimedFromTheStart(starts);

    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4400ms + 3000ms);  // slack for the marker, the log and a loaded machine
    ExpectHealthyMarker(installed.Version(kActive));
    EXPECT_EQ(LauncherLogEvents(installed.root()),
              (std::vector<std::string>{"GameLaunchHealthy | 0.0.03.4-r1"}));
    EXPECT_EQ(Headline(), kHealthy);
    EXPECT_EQ(Detail(), kInitialDetail);
    EXPECT_TRUE(launcher::g_gameReady.load());
    EXPECT_EQ(installed.CurrentJson(), current);

    const std::vector<GameStart> recorded = starts.starts();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].error, 0u);
    ExpectGameStartParameters(recorded[0], installed.GameFolder(kActive));

    // What the game itself received: exactly the one flag after its path.
    const std::vector<std::string> run =
        SplitLines(dist::ReadFileText(installed.Version(kActive) / L"game-run.txt"));
    ASSERT_EQ(run.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(dist::Utf8ToWide(run[0]), installed.Version(kActive)));
    EXPECT_EQ(run[1], "--distribution-launch");

    // The flow never ends the game: it is still running now, and ends by itself.
    starts.WaitForGames(20s);
}

TEST(GameLaunch, ExitCode259CannotBeToldFromRunning) {
    InstalledRoot installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install(true));
    installed.SetBehaviour("exit 259");
    const std::string current = installed.CurrentJson();
    ScopedLauncherState state(installed.root());
    GameStarts starts;
    starts.Install();

    EXPECT_GE(RunFlowTimed(), 900ms);  // the settle time applies to a game that is already gone

    ExpectHealthyMarker(installed.Version(kActive));
    EXPECT_EQ(LauncherLogEvents(installed.root()),
              (std::vector<std::string>{"GameLaunchHealthy | 0.0.03.4-r1"}));
    EXPECT_EQ(Headline(), kHealthy);
    EXPECT_EQ(installed.CurrentJson(), current);
}

TEST(GameLaunch, GameThatEndsDuringTheWaitRollsBackWhenThereIsAPreviousVersion) {
    struct Case {
        const char* name;
        bool withPrevious;
        const std::wstring& headline;
    };
    const Case cases[] = {
        {"previous version recorded", true, kEndedRolledBack},
        {"no previous version", false, kEndedDuringCheck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(c.withPrevious));
        installed.SetBehaviour("exit 3");
        const std::string current = installed.CurrentJson();
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();
        for (const bool ready : {true, false}) {
            launcher::g_gameReady.store(ready);
            launcher::RunGameLaunchFlow();
            EXPECT_EQ(Headline(), c.headline);
            EXPECT_EQ(launcher::g_gameReady.load(), ready);  // PLAY stays as it was
            // The pointer is restored to the previous version, or left alone.
            EXPECT_EQ(installed.CurrentJson(), c.withPrevious ? installed.PreviousJson() : current);
            EXPECT_TRUE(LauncherLogEvents(installed.root()).empty());
            EXPECT_FALSE(std::filesystem::exists(installed.Version(kActive) / L"healthy.marker"));
            if (!c.withPrevious) {
                EXPECT_FALSE(
                    std::filesystem::exists(installed.root() / L"rollback" / L"current.previous.json"));
            }
            // The second run starts the restored version: restore the one
            // under test, so both runs judge it.
            WriteBytes(installed.root() / L"current.json", current);
        }
        EXPECT_EQ(starts.starts().size(), 2u);
    }
}

// Regression: PLAY again after a rollback starts the version the rollback
// restored; when that one fails too, "rolling back" to it rewrote the same
// pointer and the headline claimed a rollback that changed nothing.
TEST(GameLaunch, FailedRestoredVersionIsNotRolledBackOntoItself) {
    struct Case {
        const char* name;
        bool startFails;
        const std::wstring& headline;
        bool ready;
    };
    const Case cases[] = {
        {"ends during the wait", false, kEndedDuringCheck, true},
        {"cannot be started", true, kStartFailedNeedsRepair, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(true));
        WriteBytes(installed.root() / L"current.json", installed.PreviousJson());  // rolled back before
        WriteBytes(installed.Version(kPrevious) / L"game-behaviour.txt", "exit 3");
        const std::string current = installed.CurrentJson();
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();
        if (c.startFails) {
            // Refused for a reason of the system's, the files untouched.
            launcher::Platform().createProcess = [](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                                    LPSTARTUPINFOW, LPPROCESS_INFORMATION) -> BOOL {
                ::SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            };
        }
        launcher::g_gameReady.store(true);

        launcher::RunGameLaunchFlow();

        EXPECT_EQ(Headline(), c.headline);
        EXPECT_EQ(launcher::g_gameReady.load(), c.ready);
        EXPECT_EQ(installed.CurrentJson(), current);
    }
}

// Regression: the flow rolled back whatever current.json named when its
// wait ended, so an update activated during the wait (CHECK UPDATES, a second
// PLAY, another program) was undone. Now the flow rolls back only the version
// it started, and only when no other operation is changing the installation.
TEST(GameLaunch, RollbackLeavesAVersionItDidNotStartAlone) {
    struct Case {
        const char* name;
        bool newerActivated;  // else: another operation holds the installation
    };
    const Case cases[] = {
        {"a newer version was activated during the wait", true},
        {"another operation is changing the installation", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(true));
        installed.SetBehaviour("exit 3");
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();
        std::optional<dist::InstallRootLock> held;
        starts.beforeStart = [&] {
            if (c.newerActivated) {
                installed.InstallRelease({0, 0, 3, 5}, 1);
            } else {
                std::wstring error;
                held = dist::TryLockInstallRoot(installed.root(), error);
                ASSERT_TRUE(held) << Utf8(error);
            }
        };
        launcher::g_gameReady.store(true);
        const std::string before = installed.CurrentJson();

        launcher::RunGameLaunchFlow();
        held.reset();

        ASSERT_EQ(starts.starts().size(), 1u);
        EXPECT_EQ(Headline(), kEndedDuringCheck);
        EXPECT_TRUE(launcher::g_gameReady.load());
        if (c.newerActivated) {
            EXPECT_NE(installed.CurrentJson().find("versions/0.0.03.5-r1"), std::string::npos)
                << installed.CurrentJson();
        } else {
            EXPECT_EQ(installed.CurrentJson(), before);
        }
    }
}

TEST(GameLaunch, GameWithoutAMessageQueueStillGetsTheSettleTime) {
    InstalledRoot installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install(false));
    // A console program that never makes a message queue stands in for the
    // game; the payload manifest is rewritten so that it verifies.
    const std::filesystem::path version = installed.Version(kActive);
    std::filesystem::copy_file(ProgramFolder() / L"QueuelessGame.exe", version / L"VelmoranSummit.exe",
                               std::filesystem::copy_options::overwrite_existing);
    std::wstring error;
    ASSERT_TRUE(WritePayloadManifest(version, error)) << Utf8(error);
    ScopedLauncherState state(installed.root());
    GameStarts starts;
    starts.Install();

    const auto took = RunFlowTimedFromTheStart(starts);

    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4400ms + 3000ms);
    EXPECT_EQ(Headline(), kHealthy);
    ExpectHealthyMarker(version);
    EXPECT_EQ(LauncherLogEvents(installed.root()),
              (std::vector<std::string>{"GameLaunchHealthy | 0.0.03.4-r1"}));
    starts.WaitForGames(20s);
}

TEST(GameLaunch, HostPolicyBlockIsShownAndLoggedWithoutRollback) {
    InstalledRoot installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install(true));
    const std::string current = installed.CurrentJson();
    ScopedLauncherState state(installed.root());
    int calls = 0;
    launcher::Platform().createProcess = [&calls](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                                  LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                                  LPSTARTUPINFOW, LPPROCESS_INFORMATION) -> BOOL {
        ++calls;
        ::SetLastError(4551);
        return FALSE;
    };
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready);
        launcher::g_gameReady.store(ready);
        launcher::RunGameLaunchFlow();
        EXPECT_EQ(Headline(), L"HOST POLICY BLOCKED — ERROR 4551");
        EXPECT_EQ(
            Detail(),
            L"This PC is managed by Windows Application Control and cannot run the current unsigned test "
            L"build. Use a personal Windows PC for the closed test.");
        EXPECT_EQ(Detail().size(), 144u);
        EXPECT_EQ(launcher::g_gameReady.load(), ready);
        EXPECT_EQ(installed.CurrentJson(), current);  // no rollback
        EXPECT_FALSE(std::filesystem::exists(installed.Version(kActive) / L"healthy.marker"));
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(LauncherLogEvents(installed.root()),
              (std::vector<std::string>{"HostPolicyBlockedGame | Error=4551",
                                        "HostPolicyBlockedGame | Error=4551"}));
}

TEST(GameLaunch, ExecutableRemovedAfterVerificationRollsBackAndPlayFollowsTheRollback) {
    struct Case {
        const char* name;
        bool withPrevious;
        const std::wstring& headline;
        bool ready;
    };
    const Case cases[] = {
        {"previous version restored", true, kStartFailedRolledBack, true},
        {"no previous version", false, kStartFailedNeedsRepair, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(c.withPrevious));
        const std::string current = installed.CurrentJson();
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();
        const std::filesystem::path executable = installed.Version(kActive) / L"VelmoranSummit.exe";
        starts.beforeStart = [&executable] { std::filesystem::remove(executable); };
        launcher::g_gameReady.store(!c.ready);

        launcher::RunGameLaunchFlow();

        const std::vector<GameStart> recorded = starts.starts();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_NE(recorded[0].error, 0u);  // a real failed start (file not found)
        EXPECT_NE(recorded[0].error, 4551u);
        EXPECT_EQ(Headline(), c.headline);
        EXPECT_EQ(launcher::g_gameReady.load(), c.ready);
        EXPECT_EQ(installed.CurrentJson(), c.withPrevious ? installed.PreviousJson() : current);
        EXPECT_EQ(Detail(), kInitialDetail);
        EXPECT_TRUE(LauncherLogEvents(installed.root()).empty());
    }
}

TEST(GameLaunch, InstallationThatDoesNotVerifyIsNotStarted) {
    struct Case {
        const char* name;
        void (*damage)(const InstalledRoot& installed);
    };
    const Case cases[] = {
        {"no current.json",
         [](const InstalledRoot& installed) { std::filesystem::remove(installed.root() / L"current.json"); }},
        {"executable missing",
         [](const InstalledRoot& installed) {
             std::filesystem::remove(installed.Version(kActive) / L"VelmoranSummit.exe");
         }},
        {"payload file changed",
         [](const InstalledRoot& installed) {
             WriteBytes(installed.Version(kActive) / L"data" / L"version.txt", "0.0.03.4-r9");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(true));
        c.damage(installed);
        const std::string current = installed.CurrentJson();
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();
        launcher::g_gameReady.store(true);

        launcher::RunGameLaunchFlow();

        EXPECT_TRUE(starts.starts().empty());
        EXPECT_EQ(Headline(), kUnavailable);
        EXPECT_FALSE(launcher::g_gameReady.load());
        EXPECT_EQ(Detail(), kInitialDetail);  // the reason is not shown
        EXPECT_EQ(installed.CurrentJson(), current);
        EXPECT_TRUE(LauncherLogEvents(installed.root()).empty());
    }
}

// Wine replaces a read-only file on rename, so an unwritable marker is made
// here with folders in the way of the temporary file and of the marker.
TEST(GameLaunch, MarkerThatCannotBeWrittenIsLoggedAndTheLaunchStaysHealthy) {
    struct Case {
        const char* name;
        void (*block)(const std::filesystem::path& version);
        const char* errorStart;
    };
    const Case cases[] = {
        {"temporary name taken by a folder",
         [](const std::filesystem::path& version) {
             std::filesystem::create_directories(version / L"healthy.marker.tmp");
         },
         "Cannot create atomic temporary file: "},
        {"marker name taken by a folder",
         [](const std::filesystem::path& version) {
             std::filesystem::create_directories(version / L"healthy.marker" / L"inside");
         },
         "Atomic rename failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledRoot installed;
        ASSERT_NO_FATAL_FAILURE(installed.Install(true));
        installed.SetBehaviour("exit 259");
        c.block(installed.Version(kActive));
        const std::string current = installed.CurrentJson();
        ScopedLauncherState state(installed.root());
        GameStarts starts;
        starts.Install();

        launcher::RunGameLaunchFlow();

        EXPECT_EQ(Headline(), kHealthy);
        EXPECT_EQ(installed.CurrentJson(), current);
        const std::vector<std::string> events = LauncherLogEvents(installed.root());
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "GameLaunchHealthy | 0.0.03.4-r1");
        EXPECT_EQ(events[1].rfind(std::string("HealthMarkerWriteFailed | ") + c.errorStart, 0), 0u)
            << events[1];
    }
}

TEST(GameLaunch, EarlierMarkerAndLeftOverTemporaryAreReplaced) {
    InstalledRoot installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install(false));
    installed.SetBehaviour("exit 259");
    const std::filesystem::path version = installed.Version(kActive);
    WriteBytes(version / L"healthy.marker", "healthy=false\nfrom an earlier run, longer than the new one\n");
    WriteBytes(version / L"healthy.marker.tmp", "healthy=tr");  // an interrupted write
    ScopedLauncherState state(installed.root());
    GameStarts starts;
    starts.Install();

    launcher::RunGameLaunchFlow();

    EXPECT_EQ(Headline(), kHealthy);
    ExpectHealthyMarker(version);
    EXPECT_EQ(LauncherLogEvents(installed.root()),
              (std::vector<std::string>{"GameLaunchHealthy | 0.0.03.4-r1"}));
}
