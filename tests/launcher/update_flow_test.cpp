// The launcher's update check, repair and updater runner, driven directly on
// the test thread against real install roots and feeds published with the
// release builder. The updater they start is the real VelmoranUpdater.exe
// that the build puts beside this program, found there as the launcher finds
// its own; process starts go through the launcher's seam only to be recorded
// (or refused, for the errors Wine cannot produce).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/command_line.h"
#include "distribution/game_install.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"
#include "launcher/update_flow.h"
#include "tests/launcher/launcher_test_support.h"
#include "tests/launcher/launcher_release.h"

namespace dist = velmo::distribution;
namespace launcher = velmo::launcher;
using velmo::test::ComponentPrograms;
using velmo::test::GameRelease;
using velmo::test::LauncherReleaseFixture;
using velmo::test::ProgramFolder;
using velmo::test::PublishedRelease;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

// Headline after a failed updater start or run while an installed game is still valid; the tests
// expect kUpdaterFailedRepair instead when none is valid afterwards.
constexpr wchar_t kUpdaterFailedKept[] = L"ОНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТОЧНУ ВЕРСІЮ ЗБЕРЕЖЕНО";
constexpr wchar_t kUpdaterFailedRepair[] = L"ОНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТРІБНЕ ВІДНОВЛЕННЯ";
// Headline when the offered release is not newer than the installed one; the decision test expects
// it with progress 100.
constexpr wchar_t kGameCurrent[] = L"ГОТОВО — ОНОВЛЕННЯ НЕ ПОТРІБНЕ";
// Headline for a newer offer when automatic download is off; it comes with progress 35 and no
// updater start.
constexpr wchar_t kUpdateAvailable[] = L"ДОСТУПНЕ ОНОВЛЕННЯ";
// Final headline after the updater installed the newer offer, shown with progress 100 and the
// release notes as detail.
constexpr wchar_t kUpdateInstalled[] = L"ГОТОВО — АКТИВНИЙ ПОТОЧНИЙ TEST-ПАКЕТ";
// Channel line after a manifest was read; repair and the launcher hand-over leave kChannelChecking
// in place instead, and an unreadable feed gives kChannelOffline.
constexpr wchar_t kChannelAvailable[] = L"КАНАЛ ОНОВЛЕНЬ: ДОСТУПНИЙ / TEST";
constexpr wchar_t kChannelChecking[] = L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА";
constexpr wchar_t kChannelOffline[] = L"КАНАЛ ОНОВЛЕНЬ: НЕДОСТУПНИЙ";
// Repair headlines: done comes with progress 100, failed with 0, whether the updater failed or its
// exit code could not be read.
constexpr wchar_t kRepairDone[] = L"ВІДНОВЛЕННЯ ЗАВЕРШЕНО — ГОТОВО";
constexpr wchar_t kRepairFailed[] = L"ВІДНОВЛЕННЯ НЕ ВДАЛОСЯ — ПОТОЧНУ ВЕРСІЮ ЗБЕРЕЖЕНО";
// The detail line as InitLauncherState leaves it; flows that show neither release notes nor the
// host-policy text keep it unchanged.
constexpr wchar_t kInitialDetail[] = L"0.0.03.4 — GAMEPLAY CRITICAL UPGRADE";
// Detail text expected whenever a start fails with 4551, in the update flow and in repair alike,
// replacing notes or the initial detail.
constexpr wchar_t kApplicationControlText[] =
    L"This PC is managed by Windows Application Control and cannot run the current unsigned test build. "
    L"Use a personal Windows PC for the closed test.";

// What the window would paint.
struct Shown {
    std::wstring headline;
    std::wstring channel;
    std::wstring detail;
    // Percent as painted; the flows under test use 0, 20, 30, 35, 45 and 100.
    std::int32_t progress = 0;
    // Field-wise equality lets one EXPECT_EQ check all four window lines at once.
    friend bool operator==(const Shown&, const Shown&) = default;
    // Lets gtest print a mismatching Shown as UTF-8 text instead of raw bytes.
    friend void PrintTo(const Shown& shown, std::ostream* out) {
        *out << "{" << dist::WideToUtf8(shown.headline) << " | " << dist::WideToUtf8(shown.channel) << " | "
             << dist::WideToUtf8(shown.detail) << " | " << shown.progress << "}";
    }
};

// Copies the four window globals under g_stateMutex, so headline, channel, detail and progress
// come from one consistent moment; the start hook also calls it while a flow is running.
Shown CurrentlyShown() {
    const std::lock_guard lock(launcher::g_stateMutex);
    return {launcher::g_statusHeadline, launcher::g_channelStatus, launcher::g_statusDetail,
            launcher::g_progressPercent};
}

// The launcher log's lines without their timestamps: "Event | details".
std::vector<std::string> UpdaterEvents(const std::filesystem::path& root) {
    // Reads <root>/logs/updater.log, the log the updater writes, not launcher.log.
    std::vector<std::string> events;
    for (const std::string& line :
         velmo::test::SplitLines(dist::ReadFileText(root / L"logs" / L"updater.log"))) {
        // The first 27 characters of each line are its timestamp prefix; dropping them leaves
        // "Event | details", so "<27 chars>UpdaterStarted | mode=repair" becomes "UpdaterStarted |
        // mode=repair". Shorter lines are kept whole.
        events.push_back(line.size() > 27 ? line.substr(27) : line);
    }
    return events;
}

// The arguments CommandLineToArgvW makes of `line`.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    // Stays 0 when CommandLineToArgvW fails, so the loop below adds nothing.
    int count = 0;
    // Applies the same splitting rules a started program uses on its own command line, so a test
    // sees the arguments the updater would get.
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments;
    // A null argv (failed split) yields an empty vector rather than a dereference.
    for (int index = 0; argv != nullptr && index < count; ++index) {
        arguments.emplace_back(argv[index]);
    }
    // The array comes from one LocalAlloc block and is released with LocalFree, as
    // CommandLineToArgvW requires.
    if (argv != nullptr) {
        ::LocalFree(argv);
    }
    return arguments;
}

// One process start that the launcher asked for, with what it showed then.
struct ProcessStart {
    // Empty when the launcher passed a null application name.
    std::wstring application;
    std::wstring commandLine;
    std::wstring currentDirectory;
    // Each recorded start overwrites this with what the launcher passed; ExpectUpdaterStart
    // requires FALSE.
    BOOL inheritHandles = TRUE;
    DWORD creationFlags = 0;
    bool launcherEnvironment = false;  // no environment block of its own
    // STARTUPINFOW::cb as the launcher filled it; the expectations require sizeof(STARTUPINFOW).
    DWORD startupSize = 0;
    DWORD startupFlags = 0;
    WORD showWindow = 0;
    // What the window showed at the moment the start was asked for, i.e. what stays visible while
    // the child runs.
    Shown shownMeanwhile;
    // g_busy at the moment of the start; an updater start must happen with the flag still held.
    bool busyMeanwhile = false;
};

// Replaces the launcher's process start: records each start, then makes the
// real call (or fails it with the error `refuse` names). Keeps a handle to
// every child so that no test ends while one still runs.
class ProcessStarts {
public:
    // The error a start of `application` fails with, or none to start it.
    std::function<std::optional<DWORD>(const std::filesystem::path& application)> refuse;
    // Hand the launcher a process handle that may only be waited for, so its
    // exit code cannot be read.
    bool waitOnlyHandle = false;

    // The hook captures this, so the ProcessStarts object must outlive every flow run until
    // ResetLauncherPlatform drops the hook; the fixture and LonelyLauncher reset the platform
    // before waiting for children.
    void Install() {
        launcher::Platform().createProcess =
            [this](LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                   LPPROCESS_INFORMATION information) -> BOOL {
            // Null string arguments are recorded as empty strings so every field can be compared.
            ProcessStart start;
            start.application = application != nullptr ? application : L"";
            start.commandLine = commandLine != nullptr ? commandLine : L"";
            start.currentDirectory = currentDirectory != nullptr ? currentDirectory : L"";
            start.inheritHandles = inheritHandles;
            start.creationFlags = creationFlags;
            // A null environment block makes the child inherit the launcher's environment.
            start.launcherEnvironment = environment == nullptr;
            start.startupSize = startupInfo->cb;
            start.startupFlags = startupInfo->dwFlags;
            start.showWindow = startupInfo->wShowWindow;
            // Taken before the real start, so it shows the progress state that stays on screen
            // while the child runs.
            start.shownMeanwhile = CurrentlyShown();
            start.busyMeanwhile = launcher::g_busy.load();
            // Recorded before any refusal, so refused starts count in starts as well and tests can
            // see which program was asked for.
            starts.push_back(start);
            // SetLastError makes the launcher's GetLastError after a FALSE return read the chosen
            // code, as after a real CreateProcessW failure.
            if (refuse) {
                if (const std::optional<DWORD> error = refuse(start.application)) {
                    ::SetLastError(*error);
                    return FALSE;
                }
            }
            // Passes the launcher's own arguments unchanged, so the child gets exactly the
            // recorded command line and folder.
            return Start(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                         creationFlags, environment, currentDirectory, startupInfo, information);
        };
    }

    // Waits for every child started so far (stopping one that hangs).
    void WaitForChildren() {
        // Waits up to 60 s per child; one still running is terminated with exit code 1, given
        // another 10 s, and reported as a test failure while the loop goes on.
        for (const auto& child : children_) {
            if (::WaitForSingleObject(child.get(), 60000) != WAIT_OBJECT_0) {
                ::TerminateProcess(child.get(), 1);
                ::WaitForSingleObject(child.get(), 10000);
                ADD_FAILURE() << "a child process did not end and was stopped";
            }
        }
        // Clearing drops the kept handles, so a later call waits only for children started after
        // this one.
        children_.clear();
    }

    // Every start in call order, refused ones included; tests clear it between cases.
    std::vector<ProcessStart> starts;

private:
    // The real start. Wine now and then loses a child while it sets itself
    // up (ERROR_INTERNAL_ERROR) under a loaded machine; that says nothing
    // about the launcher, so such a start is tried again.
    BOOL Start(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
               LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
               LPPROCESS_INFORMATION information) {
        // At most four attempts: only ERROR_INTERNAL_ERROR is retried, after 200, 400 and 600 ms;
        // any other code, or a fourth failure, is returned at once.
        for (int attempt = 1;; ++attempt) {
            if (::CreateProcessW(application, commandLine, processAttributes, threadAttributes,
                                 inheritHandles, creationFlags, environment, currentDirectory, startupInfo,
                                 information)) {
                break;
            }
            // Read right after the failed call, before sleeping, so the code is the one
            // CreateProcessW set.
            const DWORD error = ::GetLastError();
            // The code is set again before returning FALSE so the launcher sees it unchanged.
            if (error != ERROR_INTERNAL_ERROR || attempt == 4) {
                ::SetLastError(error);
                return FALSE;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
        // A duplicate with only SYNCHRONIZE is enough to wait on; it stays valid whatever the
        // launcher does with its own process handle.
        const HANDLE self = ::GetCurrentProcess();
        HANDLE kept = nullptr;
        ::DuplicateHandle(self, information->hProcess, self, &kept, SYNCHRONIZE, FALSE, 0);
        // Kept so WaitForChildren can make sure no child outlives its test.
        children_.emplace_back(kept);
        // The launcher's full-access handle is swapped for a SYNCHRONIZE-only one: waiting still
        // works, but GetExitCodeProcess fails for lack of query access. The original is closed so
        // it does not leak.
        if (waitOnlyHandle) {
            HANDLE limited = nullptr;
            ::DuplicateHandle(self, information->hProcess, self, &limited, SYNCHRONIZE, FALSE, 0);
            ::CloseHandle(information->hProcess);
            information->hProcess = limited;
        }
        return TRUE;
    }

    // Handles of every child started since the last WaitForChildren.
    std::vector<dist::UniqueHandle> children_;
};

// One sendMetricsEvent call, in the hook's argument order: event name, installation id, version,
// package revision.
struct MetricsEvent {
    std::wstring event;
    std::wstring installationId;
    std::wstring version;
    std::uint32_t packageRevision = 0;
    // Field-wise equality so a whole list of sent events can be compared in one EXPECT_EQ.
    friend bool operator==(const MetricsEvent&, const MetricsEvent&) = default;
    friend void PrintTo(const MetricsEvent& sent, std::ostream* out) {
        *out << dist::WideToUtf8(sent.event) << " " << dist::WideToUtf8(sent.installationId) << " "
             << dist::WideToUtf8(sent.version) << " " << sent.packageRevision;
    }
};

// A window that only receives messages: stands in for the launcher window,
// also without a display.
class MessageWindow {
public:
    // HWND_MESSAGE makes a message-only window of the system STATIC class: it can receive posted
    // messages but is never shown. It belongs to the test thread, so messages posted to it wait in
    // that thread's queue.
    MessageWindow()
        : window_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr)) {}
    // The destructor destroys the window, so a copy would destroy it twice.
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    ~MessageWindow() {
        if (window_ != nullptr) {
            ::DestroyWindow(window_);
        }
    }
    // Null only if creation failed; SetUp asserts against that.
    HWND get() const { return window_; }

    // How many WM_CLOSE (wParam 0, lParam 0) wait in the queue; takes them.
    int TakeCloseRequests() const {
        // Nothing pumps this thread's queue during a test, so every WM_CLOSE a flow posted is
        // still waiting here.
        int count = 0;
        MSG message{};
        // The WM_CLOSE..WM_CLOSE filter for this window removes close requests only and leaves any
        // other message queued.
        while (::PeekMessageW(&message, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
            EXPECT_EQ(message.wParam, 0u);
            EXPECT_EQ(message.lParam, 0);
            ++count;
        }
        return count;
    }

private:
    HWND window_;
};

class UpdateFlow : public ::testing::Test {
protected:
    // Order matters: ResetLauncherPlatform comes before the hooks are installed because a later
    // reset would drop them, and the install root and feed base are set after InitLauncherState.
    void SetUp() override {
        launcher::InitLauncherState();
        launcher::ResetLauncherPlatform();
        launcher::g_installRoot = root();
        launcher::g_config.updateBaseUrl = fixture_.feedRoot().native();
        processes_.Install();
        // Records each metrics event and reports success; the error out-parameter is left
        // untouched.
        launcher::Platform().sendMetricsEvent = [this](std::wstring_view event, std::wstring_view id,
                                                       std::wstring_view version, std::uint32_t revision,
                                                       std::wstring&) {
            metrics_.push_back({std::wstring(event), std::wstring(id), std::wstring(version), revision});
            return true;
        };
        // A default result stands in for the graphics check, so StartupWorker's first step needs
        // no GPU.
        launcher::Platform().runGraphicsCheck = [](velmo::graphics::GraphicsBackend) {
            return velmo::graphics::GraphicsSystemCheckResult{};
        };
        // Failing here stops the test before any flow could post to a null window.
        ASSERT_NE(window_.get(), nullptr);
    }

    // The platform is reset first so no further start reaches the hook, then children are waited
    // for, then the state is cleared for the next test.
    void TearDown() override {
        launcher::ResetLauncherPlatform();
        processes_.WaitForChildren();
        launcher::InitLauncherState();
    }

    const std::filesystem::path& root() const { return fixture_.root(); }
    // The updater built beside this test program, where the launcher also looks first.
    std::filesystem::path updater() const { return ProgramFolder() / L"VelmoranUpdater.exe"; }
    std::wstring feed() const { return fixture_.feed().native(); }

    // The base address under which `server` serves the fixture's feed.
    std::wstring WebBase(std::wstring_view server) const {
        // Removes the trailing "/test/active.php" (16 characters) from the server's feed address,
        // leaving the base the launcher appends the channel path to; "<server>/x/test/active.php"
        // becomes "<server>/x". The address must end in that suffix.
        std::wstring url = fixture_.FeedUrl(server);
        return url.substr(0, url.size() - std::wstring_view(L"/test/active.php").size());
    }

    // Publishes a game release only, with no launcher version and no component; the returned
    // release names its feed and manifest fields.
    PublishedRelease Offer(dist::GameVersion version, std::uint32_t revision, std::string notes = {}) {
        GameRelease release;
        release.gameVersion = version;
        release.packageRevision = revision;
        release.notes = std::move(notes);
        return fixture_.Publish(L"", {}, release);
    }

    // Publishes the release and installs it with the library, as a previous
    // updater run would have.
    void Install(dist::GameVersion version, std::uint32_t revision) {
        // Installs from the freshly published feed without the launcher, so the flows start from a
        // real activated version.
        const PublishedRelease release = Offer(version, revision);
        const dist::UpdateOutcome outcome = dist::InstallGameUpdate(release.feed.native(), root(), false, {});
        // A fatal failure here only leaves this helper; the calling test goes on.
        ASSERT_TRUE(outcome.succeeded) << dist::WideToUtf8(outcome.message);
    }

    // Makes the game installed by Install() active again, or leaves none active.
    void SetInstalled(bool installed) {
        // The first call caches current.json as Install wrote it, so Install must run before the
        // first SetInstalled; later calls rewrite or remove it from that copy.
        if (installedPointer_.empty()) {
            installedPointer_ = dist::ReadFileText(root() / L"current.json");
        }
        if (installed) {
            WriteBytes(root() / L"current.json", installedPointer_);
        } else {
            std::filesystem::remove(root() / L"current.json");
        }
    }

    // nullopt when no valid pointer can be read; callers dereference it only where a pointer must
    // exist.
    std::optional<dist::GamePointer> ActivePointer() const {
        std::wstring error;
        return dist::ReadActiveGamePointer(root(), error);
    }

    // The one updater start a flow made for the active feed address `feed`
    // with `mode`, checked field by field. None of the quoted values holds a
    // quote or ends in a backslash, so each stands between plain quotes.
    void ExpectUpdaterStart(const ProcessStart& start, const std::wstring& feed,
                            const std::wstring& mode) const {
        EXPECT_EQ(start.application, updater().native());
        // Exact line: quoted updater path, quoted install root, quoted feed, then the bare mode
        // and --quiet.
        EXPECT_EQ(start.commandLine, L"\"" + updater().native() + L"\" --install-root \"" + root().native() +
                                         L"\" --manifest \"" + feed + L"\" --mode " + mode + L" --quiet");
        EXPECT_EQ(start.currentDirectory, ProgramFolder().native());
        EXPECT_EQ(start.inheritHandles, FALSE);
        // No console window and a hidden start window, unlike the bootstrap start, which uses
        // neither flag.
        EXPECT_EQ(start.creationFlags, static_cast<DWORD>(CREATE_NO_WINDOW));
        EXPECT_TRUE(start.launcherEnvironment);
        EXPECT_EQ(start.startupSize, sizeof(STARTUPINFOW));
        EXPECT_EQ(start.startupFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
        EXPECT_EQ(start.showWindow, SW_HIDE);
        // The busy flag must still be held while the updater runs.
        EXPECT_TRUE(start.busyMeanwhile);
    }

    MetricsEvent UpdateCheckEvent() const {
        const std::string id = dist::ReadFileText(fixture_.temp(L"data") / L"Telemetry" / L"installation.id");
        return {L"launcher_update_check", dist::Utf8ToWide(id.substr(0, id.find_first_of("\r\n"))),
                L"0.0.03.4", 1};
    }

    LauncherReleaseFixture fixture_;
    ProcessStarts processes_;
    std::vector<MetricsEvent> metrics_;
    MessageWindow window_;
    std::string installedPointer_;
};

// The reasons FetchUpdateManifest gives for `feed`, as the launcher logs them.
std::string FetchError(const std::wstring& feed, const std::filesystem::path& staging) {
    // Calls FetchUpdateManifest directly with a separate staging folder to get the same reason
    // text the launcher logs; the fetch is expected to fail.
    dist::UpdateManifest manifest;
    std::wstring location;
    std::wstring error;
    EXPECT_FALSE(dist::FetchUpdateManifest(feed, staging, manifest, location, error));
    return dist::WideToUtf8(error);
}

}  // namespace

TEST_F(UpdateFlow, UnreadableFeedShowsWhetherTheGameCanStillBePlayed) {
    Install({0, 0, 3, 4}, 1);
    const struct {
        const char* name;
        bool validGame;
        std::wstring base;
        const wchar_t* headline;
    } cases[] = {
        {"missing local feed, valid game", true, fixture_.temp(L"no feed").native(),
         L"СЕРВІС ОНОВЛЕНЬ НЕДОСТУПНИЙ — ГРУ МОЖНА ЗАПУСТИТИ"},
        {"missing local feed, nothing installed", false, fixture_.temp(L"no feed").native(),
         L"НЕМАЄ ВАЛІДНОЇ ВСТАНОВЛЕНОЇ ВЕРСІЇ"},
        {"HTTPS feed without the channel, valid game", true, WebBase(fixture_.servers().https) + L"/absent",
         L"СЕРВІС ОНОВЛЕНЬ НЕДОСТУПНИЙ — ГРУ МОЖНА ЗАПУСТИТИ"},
    };
    // All three cases share one fixture, so each must undo what the last one changed.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Removes or restores current.json, deciding whether the game still counts as valid.
        SetInstalled(item.validGame);
        // The log is removed so only this case's events are compared.
        std::filesystem::remove(root() / L"logs" / L"launcher.log");
        launcher::g_config.updateBaseUrl = item.base;

        launcher::RunUpdateCheckFlow();

        // The headline depends only on whether a valid game exists; progress 0 and the detail line
        // untouched.
        EXPECT_EQ(CurrentlyShown(), (Shown{item.headline, kChannelOffline, kInitialDetail, 0}));
        // The same fetch repeated to learn the reason the launcher should have logged.
        const std::string reason =
            FetchError(dist::BuildActiveFeedUrl(launcher::g_config), fixture_.temp(L"fetch-staging"));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), std::vector<std::string>{"UpdateCheckOffline | " + reason});
        // The ready flag follows whether an installed game is valid, even though the feed could
        // not be read.
        EXPECT_EQ(launcher::g_gameReady.load(), item.validGame);
        EXPECT_FALSE(launcher::g_busy.load());
    }
    // An unreadable feed starts no process and sends no metrics.
    EXPECT_TRUE(processes_.starts.empty());
    EXPECT_TRUE(metrics_.empty());
}

// Installed 0.0.03.4 revision 1; automatic download off, so only the
// decision shows. The manifest's notes replace the detail line only when
// there are any.
TEST_F(UpdateFlow, GameDecisionComparesVersionThenRevisionAsUnsignedNumbers) {
    Install({0, 0, 3, 4}, 1);
    launcher::g_config.autoDownload = false;
    const std::string notes = dist::WideToUtf8(L"Нові траси для закритого тесту");
    const struct {
        dist::GameVersion version;
        std::uint32_t revision;
        std::string notes;
        bool available;
    } cases[] = {
        {{0, 0, 3, 4}, 2, notes, true},        {{0, 0, 3, 3}, 9, "", false},
        {{0, 0, 3, 4}, 1, notes, false},       {{0, 0, 3, 5}, 1, "", true},
        {{0, 1, 0, 0}, 1, "", true},           {{0, 0, 2, 9}, 9, "", false},
        {{0, 0, 3, 3000000000u}, 1, "", true}, {{1, 0, 0, 0}, 1, notes, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(dist::WideToUtf8(dist::FormatGameVersion(item.version)) + "-r" +
                     std::to_string(item.revision));
        // Publishes this case's offer, which the following check reads from the feed.
        Offer(item.version, item.revision, item.notes);
        std::filesystem::remove(root() / L"logs" / L"launcher.log");
        // Cleared so each case can expect exactly one metrics event.
        metrics_.clear();
        {
            const std::lock_guard lock(launcher::g_stateMutex);
            // A prior detail line proves that an offer with empty notes keeps it instead of
            // blanking it.
            launcher::g_statusDetail = L"GPU: earlier graphics line";
        }

        launcher::RunUpdateCheckFlow();

        const std::wstring detail =
            item.notes.empty() ? L"GPU: earlier graphics line" : dist::Utf8ToWide(item.notes);
        EXPECT_EQ(CurrentlyShown(), (Shown{item.available ? kUpdateAvailable : kGameCurrent,
                                           kChannelAvailable, detail, item.available ? 35 : 100}));
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()),
                  std::vector<std::string>{std::string("UpdateCheckCompleted | ") +
                                           (item.available ? "available" : "current")});
        // Exactly one metrics event per completed check.
        EXPECT_EQ(metrics_, std::vector<MetricsEvent>{UpdateCheckEvent()});
        EXPECT_TRUE(launcher::g_gameReady.load());
        EXPECT_FALSE(launcher::g_busy.load());
    }
    EXPECT_TRUE(processes_.starts.empty()) << "automatic download is off";
    // With automatic download off, the installed revision stays 1 after all eight offers.
    EXPECT_EQ(ActivePointer()->packageRevision, 1u);

    // Nothing installed: any offer is an update.
    std::filesystem::remove(root() / L"current.json");
    launcher::RunUpdateCheckFlow();
    EXPECT_EQ(CurrentlyShown().headline, kUpdateAvailable);
    EXPECT_EQ(velmo::test::LauncherLogEvents(root()).back(), "UpdateCheckCompleted | available");
}

TEST_F(UpdateFlow, DamagedInstallOfTheOfferedVersionNeedsNoUpdateButCannotBePlayed) {
    Install({0, 0, 3, 4}, 1);
    // Overwrites a file inside the active version so its verification fails while current.json
    // still points to it.
    WriteBytes(root() / L"versions" / L"0.0.03.4-r1" / L"data" / L"version.txt", "damaged");

    launcher::RunUpdateCheckFlow();

    // The offer equals the damaged version, so no update is needed and progress shows 100.
    EXPECT_EQ(CurrentlyShown(), (Shown{kGameCurrent, kChannelAvailable, kInitialDetail, 100}));
    // Verification failed, so the game may not be played.
    EXPECT_FALSE(launcher::g_gameReady.load());
    const std::lock_guard lock(launcher::g_stateMutex);
    ASSERT_TRUE(launcher::g_installedGame.has_value())
        << "the pointer counts although it failed verification";
    EXPECT_EQ(launcher::g_installedGame->activeDirectory, L"versions/0.0.03.4-r1");
    EXPECT_TRUE(processes_.starts.empty());
}

TEST_F(UpdateFlow, NewerGameIsInstalledByTheRealUpdaterOverEachFeedKind) {
    const struct {
        const char* name;
        std::wstring base;
        std::wstring feed;
    } feeds[] = {{"local folder", fixture_.feedRoot().native(), fixture_.feed().native()},
                 {"HTTPS", WebBase(fixture_.servers().https), fixture_.FeedUrl(fixture_.servers().https)}};
    // Bumped before each offer, so every case offers one minor version above the last install: 1.1
    // over 1.0, then 1.2 over 1.1.
    std::uint32_t minor = 0;
    Install({1, minor, 0, 0}, 1);
    for (const auto& item : feeds) {
        SCOPED_TRACE(item.name);
        launcher::g_config.updateBaseUrl = item.base;
        // Starts, metrics and both logs are reset so each feed kind is judged alone.
        processes_.starts.clear();
        metrics_.clear();
        std::filesystem::remove(root() / L"logs" / L"launcher.log");
        std::filesystem::remove(root() / L"logs" / L"updater.log");
        Offer({1, ++minor, 0, 0}, 1, "Balance fixes");

        launcher::RunUpdateCheckFlow();

        // Exactly one start: the updater in update mode for this feed.
        ASSERT_EQ(processes_.starts.size(), 1u);
        ExpectUpdaterStart(processes_.starts[0], item.feed, L"update");
        // While the updater ran, the flow showed the download headline at 45 with the release
        // notes.
        EXPECT_EQ(processes_.starts[0].shownMeanwhile, (Shown{L"Є ОНОВЛЕННЯ — ЗАВАНТАЖЕННЯ ТА ПЕРЕВІРКА",
                                                              kChannelAvailable, L"Balance fixes", 45}));
        EXPECT_EQ(CurrentlyShown(), (Shown{kUpdateInstalled, kChannelAvailable, L"Balance fixes", 100}));
        EXPECT_EQ(UpdaterEvents(root()),
                  (std::vector<std::string>{"UpdaterStarted | mode=update",
                                            "UpdaterCompleted | Package verified and activated."}));
        // The launcher logs only the completed check; the updater's own events are in updater.log.
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), std::vector<std::string>{"UpdateCheckCompleted | available"});
        EXPECT_EQ(metrics_, std::vector<MetricsEvent>{UpdateCheckEvent()});
        EXPECT_TRUE(launcher::g_gameReady.load());
        EXPECT_FALSE(launcher::g_busy.load());
        // A start that succeeded leaves no start error recorded.
        EXPECT_EQ(launcher::g_lastUpdaterError.load(), 0u);
        const std::lock_guard lock(launcher::g_stateMutex);
        ASSERT_TRUE(launcher::g_installedGame.has_value());
        EXPECT_EQ(launcher::g_installedGame->gameVersion, (dist::GameVersion{1, minor, 0, 0}));
        EXPECT_EQ(launcher::g_installedGame->activeDirectory,
                  L"versions/1." + std::to_wstring(minor) + L".00.0-r1");
    }
}

// The updater runs and ends with 20: the headline depends on whether the
// game is still ready afterwards.
TEST_F(UpdateFlow, FailedUpdaterRunKeepsTheCurrentVersionOrAsksForRepair) {
    const struct {
        const char* name;
        bool installed;
        bool plainHttp;
        const wchar_t* headline;
        const char* updaterFailure;
    } cases[] = {
        {"wrong package hash, game ready", true, false, kUpdaterFailedKept,
         "UpdaterFailed | SHA-256 mismatch. Package rejected and staging deleted."},
        {"wrong package hash, nothing installed", false, false, kUpdaterFailedRepair,
         "UpdaterFailed | SHA-256 mismatch. Package rejected and staging deleted."},
        {"plain HTTP feed, game ready", true, true, kUpdaterFailedKept,
         "UpdaterFailed | Unsigned tester manifests require HTTPS or an installer-local fixture."},
    };
    // One install; SetInstalled then decides per case whether it is still active.
    Install({1, 0, 0, 0}, 1);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        SetInstalled(item.installed);
        std::filesystem::remove(root() / L"logs" / L"launcher.log");
        std::filesystem::remove(root() / L"logs" / L"updater.log");
        processes_.starts.clear();
        // The plain HTTP case points at the server's http address, which the updater refuses for
        // unsigned manifests.
        launcher::g_config.updateBaseUrl =
            item.plainHttp ? WebBase(fixture_.servers().http) : fixture_.feedRoot().native();
        const PublishedRelease release = Offer({1, 1, 0, 0}, 1);
        // Republishes the manifest with a hash no package has, so the updater downloads the
        // package and rejects it.
        if (!item.plainHttp) {
            velmo::test::ManifestFields fields = release.fields;
            fields.sha256 = std::string(64, 'A');
            std::wstring error;
            ASSERT_TRUE(velmo::test::RewriteManifest(release, fields, true, error))
                << dist::WideToUtf8(error);
        }

        launcher::RunUpdateCheckFlow();

        // The updater is started once even though it will fail.
        ASSERT_EQ(processes_.starts.size(), 1u);
        ExpectUpdaterStart(
            processes_.starts[0],
            item.plainHttp ? fixture_.FeedUrl(fixture_.servers().http) : fixture_.feed().native(), L"update");
        // After a failed run, progress drops to 0 and the detail line stays as it was.
        EXPECT_EQ(CurrentlyShown(), (Shown{item.headline, kChannelAvailable, kInitialDetail, 0}));
        const std::vector<std::string> updaterEvents = UpdaterEvents(root());
        ASSERT_EQ(updaterEvents.size(), 2u);
        // Only a prefix is compared, since the updater's failure text may continue after it.
        EXPECT_EQ(updaterEvents[1].substr(0, std::string(item.updaterFailure).size()), item.updaterFailure);
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), std::vector<std::string>{"UpdateCheckCompleted | available"});
        EXPECT_EQ(launcher::g_gameReady.load(), item.installed);
        // The updater did start, so no start error is recorded; its failure is known only from its
        // exit code.
        EXPECT_EQ(launcher::g_lastUpdaterError.load(), 0u);
        EXPECT_FALSE(launcher::g_busy.load());
        if (item.installed) {
            // The failed update leaves the previous version active.
            EXPECT_EQ(ActivePointer()->gameVersion, (dist::GameVersion{1, 0, 0, 0}));
        }
    }
}

// Starts that Windows refuses: Application Control (4551) has its own
// headline and text; any other error shows as a failed update.
TEST_F(UpdateFlow, RefusedUpdaterStartIsLoggedAndShown) {
    const struct {
        DWORD error;
        bool installed;
        const char* event;
        Shown shown;
    } cases[] = {
        {4551,
         true,
         "HostPolicyBlockedUpdater | Error=4551",
         {L"HOST POLICY BLOCKED — ERROR 4551", kChannelAvailable, kApplicationControlText, 0}},
        {4551,
         false,
         "HostPolicyBlockedUpdater | Error=4551",
         {L"HOST POLICY BLOCKED — ERROR 4551", kChannelAvailable, kApplicationControlText, 0}},
        {ERROR_ACCESS_DENIED,
         true,
         "UpdaterCreateProcessFailed | Error=5",
         {kUpdaterFailedKept, kChannelAvailable, kInitialDetail, 0}},
        {ERROR_ACCESS_DENIED,
         false,
         "UpdaterCreateProcessFailed | Error=5",
         {kUpdaterFailedRepair, kChannelAvailable, kInitialDetail, 0}},
    };
    // Installed 1.0 with 1.1 offered, so every case asks to start the updater.
    Install({1, 0, 0, 0}, 1);
    Offer({1, 1, 0, 0}, 1);
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.error) + (item.installed ? " installed" : " nothing installed"));
        SetInstalled(item.installed);
        // Resetting the state clears the previous case's error and window lines; install root and
        // feed base are set again after it.
        launcher::InitLauncherState();
        launcher::g_installRoot = root();
        launcher::g_config.updateBaseUrl = fixture_.feedRoot().native();
        std::filesystem::remove(root() / L"logs" / L"launcher.log");
        metrics_.clear();
        // Every start is refused with this case's code, whatever program is asked for.
        processes_.refuse = [&item](const std::filesystem::path&) {
            return std::optional<DWORD>(item.error);
        };

        launcher::RunUpdateCheckFlow();

        // The refused start was still recorded, with the update-mode command line.
        EXPECT_TRUE(processes_.starts.back().commandLine.ends_with(L" --mode update --quiet"));
        EXPECT_EQ(CurrentlyShown(), item.shown);
        // The refusal is logged before the check's own completion event.
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()),
                  (std::vector<std::string>{item.event, "UpdateCheckCompleted | available"}));
        // The start error is kept for later use: 4551 or 5 as the case chose.
        EXPECT_EQ(launcher::g_lastUpdaterError.load(), item.error);
        // The check itself completed, so its metrics event is still sent.
        EXPECT_EQ(metrics_, std::vector<MetricsEvent>{UpdateCheckEvent()});
        EXPECT_FALSE(launcher::g_busy.load());
    }
    // No updater ever ran, so no updater log exists.
    EXPECT_FALSE(std::filesystem::exists(root() / L"logs" / L"updater.log"));
}

TEST_F(UpdateFlow, NothingHappensWhileAnotherCheckOrRepairHoldsTheBusyFlag) {
    Install({1, 0, 0, 0}, 1);
    Offer({1, 1, 0, 0}, 1, "notes");
    // Simulates another flow holding the flag; none of the three entries below may take it.
    launcher::g_busy.store(true);
    const Shown before = CurrentlyShown();

    launcher::RunUpdateCheckFlow();
    launcher::CheckUpdatesWorker();
    launcher::RunRepairFlow();

    // Each entry returns before touching the window, the log, a process or metrics.
    EXPECT_EQ(CurrentlyShown(), before);
    EXPECT_TRUE(launcher::g_busy.load()) << "the flag belongs to the flow that took it";
    EXPECT_FALSE(std::filesystem::exists(root() / L"logs" / L"launcher.log"));
    EXPECT_TRUE(processes_.starts.empty());
    EXPECT_TRUE(metrics_.empty());
    const std::lock_guard lock(launcher::g_stateMutex);
    // The installed game is not re-read, so the state stays as InitLauncherState left it.
    EXPECT_FALSE(launcher::g_installedGame.has_value()) << "not even the installed state is re-read";
}

TEST_F(UpdateFlow, MetricsAreSentOnlyWhenTheInstallationHasAnId) {
    Install({1, 0, 0, 0}, 1);
    launcher::RunUpdateCheckFlow();
    // A first check makes and stores an installation id, which is sent with the event.
    EXPECT_EQ(metrics_, std::vector<MetricsEvent>{UpdateCheckEvent()});
    EXPECT_FALSE(UpdateCheckEvent().installationId.empty()) << "an id made for this data root";

    // A data root below a file: no id can be stored, so none is sent.
    WriteBytes(fixture_.temp(L"a file"), "x");
    velmo::test::ScopedEnvironmentVariable dataRoot(L"VELMO_QA_DATA_ROOT",
                                                    (fixture_.temp(L"a file") / L"data").native());
    metrics_.clear();
    launcher::RunUpdateCheckFlow();
    // With no id, nothing is sent, but the check still completes and logs its outcome.
    EXPECT_TRUE(metrics_.empty());
    EXPECT_EQ(velmo::test::LauncherLogEvents(root()).back(), "UpdateCheckCompleted | current");
}

TEST_F(UpdateFlow, StartUpAndCheckUpdatesWorkersRunTheCheck) {
    Install({1, 0, 0, 0}, 1);
    // Both workers run on the test thread, so their log lines arrive in call order.
    launcher::StartupWorker();
    launcher::CheckUpdatesWorker();
    // The start-up worker checks the graphics first, then the feed.
    const std::vector<std::string> events = velmo::test::LauncherLogEvents(root());
    // One graphics line from start-up, then one completed check from each worker.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("GraphicsSystemCheck | ", 0), 0u) << events[0];
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
              (std::vector<std::string>{"UpdateCheckCompleted | current", "UpdateCheckCompleted | current"}));
    EXPECT_EQ(CurrentlyShown().headline, kGameCurrent);
}

// A feed whose manifest offers a launcher component that is due: the real
// updater installs it, the real bootstrap starts it (the stand-in launcher
// records its start) and the window is asked to close.
TEST_F(UpdateFlow, DueLauncherUpdateHandsOverToTheBootstrapAndClosesTheWindow) {
    ComponentPrograms programs;
    programs.updater = updater();
    // A launcher component, version 1.3.0, whose updater is the real one.
    const std::filesystem::path component = fixture_.MakeComponent(L"1.3.0", programs);
    const struct {
        const char* name;
        std::optional<std::wstring> activeLauncher;
    } cases[] = {{"no launcher pointer", std::nullopt}, {"older launcher", L"1.2.9"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The launcher folder and logs are rebuilt so each case starts from its own pointer.
        std::filesystem::remove_all(fixture_.launcherFolder());
        std::filesystem::create_directories(fixture_.launcherFolder());
        std::filesystem::remove_all(root() / L"logs");
        if (item.activeLauncher) {
            WriteBytes(fixture_.activePointer(), LauncherReleaseFixture::Pointer(*item.activeLauncher));
        }
        GameRelease game;
        game.gameVersion = {2, 0, 0, 0};
        fixture_.Publish(L"1.3.0", component, game);
        launcher::InitLauncherState();
        launcher::g_installRoot = root();
        launcher::g_config.updateBaseUrl = fixture_.feedRoot().native();
        // The flow posts its close request to this message-only window.
        launcher::g_mainWindow = window_.get();
        processes_.starts.clear();
        metrics_.clear();

        launcher::RunUpdateCheckFlow();

        // Two starts: the updater in launcher-update mode, then the bootstrap; the game update
        // never starts.
        ASSERT_EQ(processes_.starts.size(), 2u);
        ExpectUpdaterStart(processes_.starts[0], fixture_.feed().native(), L"launcher-update");
        EXPECT_EQ(processes_.starts[0].shownMeanwhile,
                  (Shown{L"ОНОВЛЕННЯ VELMORAN LAUNCHER", kChannelChecking, kInitialDetail, 30}));
        const ProcessStart& bootstrap = processes_.starts[1];
        const std::filesystem::path bootstrapPath = fixture_.launcherFolder() / L"VelmoranBootstrap.exe";
        EXPECT_EQ(bootstrap.application, bootstrapPath.native());
        // The bootstrap gets only its own quoted path as command line.
        EXPECT_EQ(bootstrap.commandLine, dist::QuoteCommandLineArgument(bootstrapPath.native()));
        EXPECT_EQ(bootstrap.currentDirectory, fixture_.launcherFolder().native());
        EXPECT_EQ(bootstrap.inheritHandles, FALSE);
        // The bootstrap starts with default flags and a zero STARTUPINFOW apart from its size,
        // unlike the hidden updater.
        EXPECT_EQ(bootstrap.creationFlags, 0u);
        EXPECT_TRUE(bootstrap.launcherEnvironment);
        EXPECT_EQ(bootstrap.startupSize, sizeof(STARTUPINFOW));
        EXPECT_EQ(bootstrap.startupFlags, 0u);
        EXPECT_EQ(bootstrap.showWindow, 0);

        // Exactly one WM_CLOSE with zero parameters, the hand-over's last step.
        EXPECT_EQ(window_.TakeCloseRequests(), 1);
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), std::vector<std::string>{"LauncherSelfUpdateActivated | 1.3.0"});
        // The updater switched the active launcher pointer to 1.3.0.
        EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
        EXPECT_EQ(CurrentlyShown(),
                  (Shown{L"ОНОВЛЕННЯ VELMORAN LAUNCHER", kChannelChecking, kInitialDetail, 30}))
            << "nothing is shown after the hand-over";
        // No metrics: the flow ends at the hand-over, before reporting a check.
        EXPECT_TRUE(metrics_.empty());
        EXPECT_FALSE(launcher::g_busy.load());
        // No game was installed; the new launcher is left to do that.
        EXPECT_FALSE(std::filesystem::exists(root() / L"current.json"))
            << "the game waits for the new launcher";

        const std::filesystem::path record = fixture_.versionFolder(L"1.3.0") / L"launcher-run.txt";
        // The new launcher started by the bootstrap writes launcher-run.txt; its presence proves
        // the bootstrap ran it.
        ASSERT_TRUE(velmo::test::WaitForFile(record)) << "the bootstrap did not start the new launcher";
        const std::vector<std::string> lines = velmo::test::SplitLines(dist::ReadFileText(record));
        ASSERT_FALSE(lines.empty());
        // The first line is skipped; the rest are the arguments the bootstrap gave the new
        // launcher.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
                  (std::vector<std::string>{"--install-root", dist::WideToUtf8(root().native()),
                                            "--from-bootstrap"}));
        // Children end first, because a running executable cannot be removed.
        processes_.WaitForChildren();
        velmo::test::RemoveWhenReleased(fixture_.versionFolder(L"1.3.0") / L"VelmoranLauncher.exe");
    }
}

// A launcher update that is not due, or that cannot be completed, leaves the
// launcher running and the check goes on with the game; the bootstrap is
// started only after a launcher update that succeeded.
TEST_F(UpdateFlow, LauncherUpdateNotDueOrNotCompletedGoesOnWithTheGame) {
    ComponentPrograms programs;
    programs.updater = updater();
    // Launcher 1.3.0 is offered in every case; the package bytes are kept to restore them after
    // the damaged case.
    fixture_.Publish(L"1.3.0", fixture_.MakeComponent(L"1.3.0", programs));
    const std::string package = dist::ReadFileText(fixture_.Package(L"1.3.0"));
    ASSERT_FALSE(package.empty());
    // "newer launcher version" shows versions compare by number: 1.10.0 is above 1.3.0, though
    // "1.10.0" sorts before "1.3.0" as text.
    const struct {
        const char* name;
        std::wstring activeLauncher;
        bool damagedPackage;  // the real updater runs and ends with 20
        std::optional<DWORD> updaterRefused;
        std::optional<DWORD> bootstrapRefused;
        std::vector<std::string> events;
        std::size_t starts;
        std::wstring launcherAfter;
    } cases[] = {
        {"same launcher version",
         L"1.3.0",
         false,
         std::nullopt,
         std::nullopt,
         {"UpdateCheckCompleted | available"},
         1,
         L"1.3.0"},
        {"newer launcher version",
         L"1.10.0",
         false,
         std::nullopt,
         std::nullopt,
         {"UpdateCheckCompleted | available"},
         1,
         L"1.10.0"},
        {"launcher updater blocked",
         L"1.2.0",
         false,
         4551,
         std::nullopt,
         {"HostPolicyBlockedUpdater | Error=4551", "HostPolicyBlockedUpdater | Error=4551",
          "UpdateCheckCompleted | available"},
         2,
         L"1.2.0"},
        {"launcher updater fails",
         L"1.2.0",
         true,
         std::nullopt,
         std::nullopt,
         {"UpdateCheckCompleted | available"},
         2,
         L"1.2.0"},
        {"bootstrap cannot start",
         L"1.2.0",
         false,
         std::nullopt,
         ERROR_FILE_NOT_FOUND,
         {"UpdateCheckCompleted | available"},
         3,
         L"1.3.0"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::filesystem::remove_all(root() / L"logs");
        // Removing the game install makes the game update due in every case, so it always runs
        // last.
        std::filesystem::remove_all(root() / L"versions");
        std::filesystem::remove(root() / L"current.json");
        WriteBytes(fixture_.activePointer(), LauncherReleaseFixture::Pointer(item.activeLauncher));
        // The damaged package keeps its size but every byte is 'x', so the updater rejects it.
        WriteBytes(fixture_.Package(L"1.3.0"),
                   item.damagedPackage ? std::string(package.size(), 'x') : package);
        launcher::InitLauncherState();
        launcher::g_installRoot = root();
        launcher::g_config.updateBaseUrl = fixture_.feedRoot().native();
        launcher::g_mainWindow = window_.get();
        processes_.starts.clear();
        // The bootstrap and the updater are refused separately by file name; nullopt lets a start
        // through.
        processes_.refuse = [&item](const std::filesystem::path& application) -> std::optional<DWORD> {
            return application.filename() == L"VelmoranBootstrap.exe" ? item.bootstrapRefused
                                                                      : item.updaterRefused;
        };

        launcher::RunUpdateCheckFlow();

        // None of these cases hands over, so no close request is posted.
        EXPECT_EQ(window_.TakeCloseRequests(), 0);
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), item.events);
        // 1 start when not due; 2 for launcher updater plus game updater; 3 when the bootstrap
        // start also follows a successful launcher update.
        ASSERT_EQ(processes_.starts.size(), item.starts);
        // Whatever happened to the launcher update, the game update is the last start.
        EXPECT_NE(processes_.starts.back().commandLine.find(L" --mode update --quiet"), std::wstring::npos)
            << "the game's update runs last";
        // Unless the updater is refused, the game update runs and installs the game.
        if (!item.updaterRefused) {
            EXPECT_EQ(CurrentlyShown().headline, kUpdateInstalled);
        }
        EXPECT_FALSE(launcher::g_busy.load());
        const auto bootstrapStarts =
            std::count_if(processes_.starts.begin(), processes_.starts.end(), [](const ProcessStart& start) {
                return std::filesystem::path(start.application).filename() == L"VelmoranBootstrap.exe";
            });
        // The bootstrap is asked for only in the case that refuses it; in the others no launcher
        // update completed.
        EXPECT_EQ(bootstrapStarts, item.bootstrapRefused ? 1 : 0);
        // The pointer moves to 1.3.0 only when the launcher update succeeded, even though its
        // bootstrap then could not start.
        EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()),
                  LauncherReleaseFixture::Pointer(item.launcherAfter));
        if (item.damagedPackage) {
            const std::vector<std::string> updaterEvents = UpdaterEvents(root());
            ASSERT_GE(updaterEvents.size(), 2u);
            // The launcher updater ran and failed on the damaged package.
            EXPECT_EQ(updaterEvents[0], "UpdaterStarted | mode=launcher-update");
            EXPECT_EQ(updaterEvents[1].rfind("UpdaterFailed | ", 0), 0u) << updaterEvents[1];
        }
    }
}

TEST_F(UpdateFlow, RepairShowsTheUpdatersOutcome) {
    // Each case sets installed state, damage, feed reachability and a refusal, and expects the
    // shown lines, log events and ready flag after RunRepairFlow.
    const struct {
        const char* name;
        bool installed;
        bool damaged;
        bool feedOffline;
        std::optional<DWORD> refused;
        Shown shown;
        std::vector<std::string> events;
        bool readyAfter;
    } cases[] = {
        {"valid installation",
         true,
         false,
         false,
         std::nullopt,
         {kRepairDone, kChannelChecking, kInitialDetail, 100},
         {"RepairCompleted"},
         true},
        {"damaged payload reinstalled from the feed",
         true,
         true,
         false,
         std::nullopt,
         {kRepairDone, kChannelChecking, kInitialDetail, 100},
         {"RepairCompleted"},
         true},
        {"nothing installed and no feed",
         false,
         false,
         true,
         std::nullopt,
         {kRepairFailed, kChannelChecking, kInitialDetail, 0},
         {"RepairFailed"},
         false},
        {"updater blocked",
         true,
         false,
         false,
         4551,
         {L"HOST POLICY BLOCKED — ERROR 4551", kChannelChecking, kApplicationControlText, 0},
         {"HostPolicyBlockedUpdater | Error=4551", "RepairFailed"},
         true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Logs, versions, rollback and the pointer are cleared, so each case installs from
        // nothing.
        std::filesystem::remove_all(root() / L"logs");
        std::filesystem::remove_all(root() / L"versions");
        std::filesystem::remove_all(root() / L"rollback");
        std::filesystem::remove(root() / L"current.json");
        if (item.installed) {
            Install({1, 0, 0, 0}, 1);
        }
        if (item.damaged) {
            // Damages the installed payload; the updater reinstalls it from the feed.
            WriteBytes(root() / L"versions" / L"1.0.00.0-r1" / L"data" / L"version.txt", "damaged");
        }
        launcher::InitLauncherState();
        launcher::g_installRoot = root();
        launcher::g_config.updateBaseUrl =
            item.feedOffline ? fixture_.temp(L"no feed").native() : fixture_.feedRoot().native();
        processes_.starts.clear();
        // nullopt lets the updater start; 4551 refuses it.
        processes_.refuse = [&item](const std::filesystem::path&) { return item.refused; };

        launcher::RunRepairFlow();

        ASSERT_EQ(processes_.starts.size(), 1u);
        // The feed address is still the base with "/test/active.php" appended, even when nothing
        // is there to read.
        ExpectUpdaterStart(processes_.starts[0],
                           item.feedOffline ? (fixture_.temp(L"no feed") / L"test" / L"active.php").native()
                                            : fixture_.feed().native(),
                           L"repair");
        // During repair, progress shows 20; the channel line is never updated by repair.
        EXPECT_EQ(processes_.starts[0].shownMeanwhile, (Shown{L"ВІДНОВЛЕННЯ — ПЕРЕВІРКА ВСТАНОВЛЕНИХ ФАЙЛІВ",
                                                              kChannelChecking, kInitialDetail, 20}));
        EXPECT_EQ(CurrentlyShown(), item.shown);
        EXPECT_EQ(velmo::test::LauncherLogEvents(root()), item.events);
        // Readiness follows the installation: a refused start leaves a valid game ready, a failed
        // repair of nothing leaves none.
        EXPECT_EQ(launcher::g_gameReady.load(), item.readyAfter);
        EXPECT_FALSE(launcher::g_busy.load());
        // Repair sends no metrics in any case.
        EXPECT_TRUE(metrics_.empty());
    }
}

// An install root that ends with a backslash (a drive root, for instance)
// reaches the real updater whole, with the arguments after it still apart.
TEST_F(UpdateFlow, InstallRootEndingInABackslashReachesTheUpdaterWhole) {
    Install({1, 0, 0, 0}, 1);
    // Appends a trailing backslash to an otherwise valid root.
    launcher::g_installRoot = root().native() + L"\\";

    launcher::RunRepairFlow();

    ASSERT_EQ(processes_.starts.size(), 1u);
    const std::vector<std::wstring> arguments = SplitCommandLine(processes_.starts[0].commandLine);
    // Eight arguments: program, --install-root, root, --manifest, feed, --mode, mode, --quiet.
    ASSERT_EQ(arguments.size(), 8u);
    // The backslash before the closing quote must be doubled; otherwise \" is read as a literal
    // quote and the following arguments merge into the root.
    EXPECT_EQ(arguments[2], root().native() + L"\\");
    EXPECT_EQ(arguments[6], L"repair");
    EXPECT_EQ(CurrentlyShown().headline, kRepairDone);
    // The updater parsed the root and checked the installed files.
    EXPECT_EQ(UpdaterEvents(root()),
              (std::vector<std::string>{"UpdaterStarted | mode=repair",
                                        "UpdaterCompleted | Installed files are valid."}));
}

// Regression: an updater whose exit code cannot be read was taken for one
// that ended with 0.
TEST_F(UpdateFlow, UnreadableExitCodeIsNoSuccess) {
    Install({1, 0, 0, 0}, 1);
    // The launcher's handle is limited to waiting, so the exit code cannot be read.
    processes_.waitOnlyHandle = true;

    launcher::RunRepairFlow();

    // The updater itself succeeded, as its own log shows.
    EXPECT_EQ(UpdaterEvents(root()),
              (std::vector<std::string>{"UpdaterStarted | mode=repair",
                                        "UpdaterCompleted | Installed files are valid."}));
    // An exit code that could not be read is treated as failure.
    EXPECT_EQ(CurrentlyShown().headline, kRepairFailed);
    EXPECT_EQ(velmo::test::LauncherLogEvents(root()), std::vector<std::string>{"RepairFailed"});
}

TEST(UpdaterCommandLine, QuotesEachValueSoTheUpdaterGetsItBack) {
    // Cases cover spaces, drive and share roots ending in one or two backslashes, and a feed
    // holding quotes and a trailing backslash.
    const struct {
        std::wstring updater;
        std::wstring root;
        std::wstring feed;
        std::wstring mode;
    } cases[] = {
        {L"C:\\Velmoran\\launcher\\VelmoranUpdater.exe", L"D:\\",
         L"https://updates.example/updates/test/active.php", L"update"},
        {L"C:\\Program Files\\V\\VelmoranUpdater.exe", L"C:\\Games\\Velmoran Summit",
         L"D:\\feeds\\test\\active.php", L"repair"},
        {L"\\\\server\\share\\VelmoranUpdater.exe", L"\\\\server\\share\\root\\\\",
         L"file:///Z:/feed \"x\"\\", L"launcher-update"},
    };
    for (const auto& item : cases) {
        const std::wstring line =
            launcher::BuildUpdaterCommandLine(item.updater, item.root, item.feed, item.mode);
        // CommandLineToArgvW must give back each value exactly, in order.
        EXPECT_EQ(SplitCommandLine(line),
                  (std::vector<std::wstring>{item.updater, L"--install-root", item.root, L"--manifest",
                                             item.feed, L"--mode", item.mode, L"--quiet"}))
            << dist::WideToUtf8(line);
    }
    EXPECT_EQ(launcher::BuildUpdaterCommandLine(L"C:\\L\\VelmoranUpdater.exe", L"D:\\",
                                                L"https://h/u/test/active.php", L"update"),
              L"\"C:\\L\\VelmoranUpdater.exe\" --install-root \"D:\\\\\" --manifest "
              L"\"https://h/u/test/active.php\" "
              L"--mode update --quiet");
}

// Runs only in a copy of this program that has no updater beside it (see
// UpdaterRunner below): the launcher then takes <root>\launcher's copy, and
// without that one the start fails with the system's code.
TEST(LonelyLauncher, TakesTheStableUpdaterOrReportsThatItIsMissing) {
    const std::filesystem::path own = ProgramFolder();
    // Skips unless this copy has no updater beside it and a stable one in stable\; only
    // UpdaterRunner prepares such a copy.
    if (std::filesystem::exists(own / L"VelmoranUpdater.exe") ||
        !std::filesystem::exists(own / L"stable" / L"VelmoranUpdater.exe")) {
        GTEST_SKIP() << "runs in a copy of this program without an updater beside it";
    }
    // Without the UpdateFlow fixture, the same reset and hook setup is done by hand.
    launcher::InitLauncherState();
    launcher::ResetLauncherPlatform();
    TempFolder temp;
    const std::filesystem::path root = temp / L"root";
    launcher::g_installRoot = root;
    // A missing feed folder: repair still starts the updater.
    launcher::g_config.updateBaseUrl = (temp / L"no feed").native();
    ProcessStarts processes;
    processes.Install();
    const std::filesystem::path stable = root / L"launcher" / L"VelmoranUpdater.exe";
    // The folder exists as in every install root: the start would otherwise
    // fail on the updater's working folder (267) before it looks at the file.
    std::filesystem::create_directories(stable.parent_path());

    // The updater is missing in both places, so the start fails with ERROR_FILE_NOT_FOUND (2),
    // which is logged and kept.
    EXPECT_FALSE(launcher::RunUpdater(L"repair"));
    EXPECT_EQ(launcher::g_lastUpdaterError.load(), 2u);
    EXPECT_EQ(velmo::test::LauncherLogEvents(root), std::vector<std::string>{"UpdaterCreateProcessFailed | Error=2"});
    ASSERT_EQ(processes.starts.size(), 1u);
    // With no updater beside the program, the launcher tried <root>\launcher's copy.
    EXPECT_EQ(processes.starts[0].application, stable.native());

    // Puts the real updater at the stable location; the second run can then start it.
    std::filesystem::copy_file(own / L"stable" / L"VelmoranUpdater.exe", stable);
    launcher::RunRepairFlow();
    ASSERT_EQ(processes.starts.size(), 2u);
    EXPECT_EQ(processes.starts[1].application, stable.native());
    // The updater's working folder is its own folder, here <root>\launcher.
    EXPECT_EQ(processes.starts[1].currentDirectory, (root / L"launcher").native());
    EXPECT_EQ(UpdaterEvents(root).at(0), "UpdaterStarted | mode=repair");
    // A successful start clears the earlier start error.
    EXPECT_EQ(launcher::g_lastUpdaterError.load(), 0u);

    // Same order as UpdateFlow::TearDown: drop the hook, wait for children, reset the state.
    launcher::ResetLauncherPlatform();
    processes.WaitForChildren();
    launcher::InitLauncherState();
}

TEST(UpdaterRunner, FallsBackToTheStableUpdaterAndReportsAMissingOne) {
    TempFolder temp;
    const std::filesystem::path copy = temp / L"lonely" / L"launcher_update_tests.exe";
    std::filesystem::create_directories(copy.parent_path() / L"stable");
    std::filesystem::copy_file(ProgramFolder() / L"launcher_update_tests.exe", copy);
    std::filesystem::copy_file(ProgramFolder() / L"VelmoranUpdater.exe",
                               copy.parent_path() / L"stable" / L"VelmoranUpdater.exe");
    const std::filesystem::path report = temp / L"report.xml";

    // Runs only the LonelyLauncher tests in the copy and writes gtest's XML report.
    const auto result = velmo::test::RunProcess(
        copy, dist::QuoteCommandLineArgument(copy.native()) + L" --gtest_filter=LonelyLauncher.* " +
                  dist::QuoteCommandLineArgument(L"--gtest_output=xml:" + report.native()));

    // The child must end by itself.
    ASSERT_TRUE(result.finished);
    const std::string xml = dist::ReadFileText(report);
    EXPECT_EQ(result.exitCode, 0u) << xml;
    // The report must name the test and show it completed, not skipped, so its preconditions held.
    EXPECT_NE(xml.find("name=\"TakesTheStableUpdaterOrReportsThatItIsMissing\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("result=\"completed\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("result=\"skipped\""), std::string::npos) << xml;
    // Removed once the finished child releases its executable.
    velmo::test::RemoveWhenReleased(copy);
}
