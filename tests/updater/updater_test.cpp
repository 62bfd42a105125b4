// The updater's entry called in-process: arguments, progress reports, the
// dialogs and the launcher start go through its platform seam, so nothing
// waits for a user and nothing is started.
#include <gtest/gtest.h>

#include "distribution/command_line.h"
#include "tests/updater/updater_root.h"
#include "updater/update_progress.h"
#include "updater/updater.h"

namespace dist = velmo::distribution;
using velmo::test::ComponentPrograms;
using velmo::test::LauncherReleaseFixture;
using velmo::test::ProgressFile;
using velmo::test::UpdaterLogEvents;
using velmo::test::WriteBytes;

namespace {

// Must equal dist::kApplicationControlText, which StartLauncher passes to the dialog.
constexpr wchar_t kHostPolicyText[] =
    L"This PC is managed by Windows Application Control and cannot run the current unsigned test build. "
    L"Use a personal Windows PC for the closed test.";

// The arguments of one messageBox call through the seam.
struct MessageBoxCall {
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// The arguments of one createProcess call, kept so that tests can check the program, command line,
// folder, flags and inheritance.
struct ProcessStart {
    std::wstring application;
    std::wstring commandLine;
    std::wstring currentFolder;
    DWORD creationFlags;
    BOOL inheritHandles;
};

// Records every dialog and process start; a start fails with `startError`
// when that is not 0.
struct RecordingPlatform {
    std::vector<MessageBoxCall> boxes;
    std::vector<ProcessStart> starts;
    // Passed to SetLastError before the failed start, so the updater's GetLastError reads exactly
    // this value.
    DWORD startError = 0;

    // The lambdas capture `this`, so the RecordingPlatform must outlive every use of the returned
    // platform; each test keeps both in one scope.
    UpdaterPlatform seam() {
        UpdaterPlatform platform;
        // Never shows a dialog and always answers IDOK; the updater is expected to pass no owner
        // window.
        platform.messageBox = [this](HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
            EXPECT_EQ(owner, nullptr);
            boxes.push_back({text, caption, type});
            return IDOK;
        };
        platform.createProcess = [this](LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                        LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                        LPCWSTR folder, LPSTARTUPINFOW startupInfo,
                                        LPPROCESS_INFORMATION information) -> BOOL {
            // The updater passes no security attributes, no environment and a correctly sized
            // STARTUPINFOW; the seam checks all of them on each call.
            EXPECT_EQ(process, nullptr);
            EXPECT_EQ(thread, nullptr);
            EXPECT_EQ(environment, nullptr);
            EXPECT_EQ(startupInfo->cb, sizeof(STARTUPINFOW));
            starts.push_back({application, commandLine, folder, flags, inherit});
            // With a nonzero startError the call fails after it has been recorded, so the start
            // attempt is still counted.
            if (startError != 0) {
                ::SetLastError(startError);
                return FALSE;
            }
            *information = {};  // nothing really started: no handles to close
            return TRUE;
        };
        return platform;
    }
};

// A root with a verified game 1.0 and 1.1 installed and 1.0 as the rollback target.
void InstallTwoGameVersions(const LauncherReleaseFixture& fixture) {
    // One release object is reused; only its game version changes between the two publishes.
    velmo::test::GameRelease release;
    // Each version is published and then installed with "update", so the second install leaves 1.0
    // to roll back to.
    for (const dist::GameVersion version : {dist::GameVersion{1, 0, 0, 0}, dist::GameVersion{1, 1, 0, 0}}) {
        release.gameVersion = version;
        fixture.Publish(L"", {}, release);
        // The progress callback is empty here, so these setup installs write no progress reports.
        ASSERT_TRUE(RunUpdaterMode(L"update", fixture.feed().native(), fixture.root(), {}).succeeded);
    }
}

// The updater's location inside the fixture's launcher folder; without --install-root, RunUpdater
// derives the fixture root from it.
std::filesystem::path UpdaterPath(const LauncherReleaseFixture& fixture) {
    return fixture.launcherFolder() / L"VelmoranUpdater.exe";
}

}  // namespace

// Covers truncation (2 of 3 gives 66), no cap (3 of 2 gives 150), a zero total and 64-bit
// wrap-around.
TEST(FormatUpdateProgress, WritesTheSixLinesWithTheTruncatedPercentage) {
    const struct {
        std::uint64_t done;
        std::uint64_t total;
        std::wstring phase;
        const char* percent;
    } cases[] = {
        {1048576, 4194304, L"DOWNLOAD", "25"},
        {3, 2, L"VERIFY", "150"},
        {7, 0, L"INSTALL", "0"},
        {2, 3, L"ACTIVATE", "66"},
        {1, 1, L"READY", "100"},
        // done * 100 wraps modulo 2^64: 2^63 * 100 is 0 there.
        {9223372036854775808ull, 9223372036854775808ull, L"DOWNLOAD", "0"},
    };
    for (const auto& item : cases) {
        // The expected text is built independently of FormatUpdateProgress, so the exact six-line
        // layout is pinned down.
        const std::string expected = "{\n  \"phase\": \"" + dist::WideToUtf8(item.phase) +
                                     "\",\n  \"downloadedBytes\": " + std::to_string(item.done) +
                                     ",\n  \"totalBytes\": " + std::to_string(item.total) +
                                     ",\n  \"progressPercent\": " + item.percent + "\n}\n";
        EXPECT_EQ(FormatUpdateProgress(MakeUpdateProgress(item.done, item.total, item.phase)), expected);
    }
    // The phase goes in as UTF-8 without escaping.
    EXPECT_EQ(FormatUpdateProgress(MakeUpdateProgress(0, 0, L"\"Фаза\\")), "{\n  \"phase\": \"\"\xD0\xA4\xD0\xB0\xD0\xB7\xD0\xB0\\\",\n"
                                                      "  \"downloadedBytes\": 0,\n  \"totalBytes\": 0,\n"
                                                      "  \"progressPercent\": 0\n}\n");
}

TEST(WriteUpdateProgress, ReplacesTheFileWholeAndIgnoresAFailedWrite) {
    velmo::test::TempFolder root;
    // The second write must replace the first entirely; the file must end up as the READY report
    // alone.
    WriteUpdateProgress(root.path(), 5, 10, L"DOWNLOAD");
    WriteUpdateProgress(root.path(), 1, 1, L"READY");
    EXPECT_EQ(dist::ReadFileText(ProgressFile(root.path())), velmo::test::ReadyReport());
    // No temporary file may remain next to the report after a successful replacement.
    EXPECT_FALSE(std::filesystem::exists(ProgressFile(root.path()).native() + L".tmp"));

    velmo::test::TempFolder blocked;
    // A file named config blocks the folder the report lives in, so the write has to fail.
    WriteBytes(blocked / L"config", "a file where the folder belongs");
    WriteUpdateProgress(blocked.path(), 1, 1, L"READY");  // must not throw or stop
    EXPECT_FALSE(std::filesystem::exists(ProgressFile(blocked.path())));
}

// Each case traces OptionValue and HasFlag: first occurrence wins, a name in the last slot or with
// an empty value gives nothing, and flags count even when consumed as an option's value.
TEST(ParseUpdaterArguments, FollowsTheMatchingRules) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        std::optional<std::wstring> root, manifest, mode;
        bool quiet, launch;
    } cases[] = {
        {"nothing", {}, {}, {}, {}, false, false},
        {"all", {L"--install-root", L"R", L"--manifest", L"M", L"--mode", L"repair", L"--quiet", L"--launch-launcher"},
         L"R", L"M", L"repair", true, true},
        {"--mode last", {L"--quiet", L"--mode"}, {}, {}, {}, true, false},
        {"empty mode", {L"--mode", L"", L"--mode", L"rollback"}, {}, {}, {}, false, false},
        {"value that is a flag", {L"--manifest", L"--quiet"}, {}, L"--quiet", {}, true, false},
        {"value that is an option", {L"--mode", L"--install-root", L"X"}, L"X", {}, L"--install-root", false, false},
        {"repeated", {L"--install-root", L"A", L"--install-root", L"B"}, L"A", {}, {}, false, false},
        {"look-alikes", {L"--mode=repair", L"-mode", L"repair", L"--Mode", L"x", L"--QUIET", L"--launch"},
         {}, {}, {}, false, false},
        {"case kept", {L"--mode", L"Update"}, {}, {}, L"Update", false, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const UpdaterOptions options = ParseUpdaterArguments(item.arguments);
        EXPECT_EQ(options.installRoot, item.root);
        EXPECT_EQ(options.manifest, item.manifest);
        EXPECT_EQ(options.mode, item.mode);
        EXPECT_EQ(options.quiet, item.quiet);
        EXPECT_EQ(options.launchLauncher, item.launch);
    }
}

// Every report is read back right after its write, so each intermediate file must be complete and
// equal to the formatted report.
TEST(RunUpdater, EveryProgressWriteOfAnInstallHoldsOneWellFormedReport) {
    LauncherReleaseFixture fixture;
    // The large game release makes the download arrive in several chunks; the launcher component
    // is published at the same time so that both modes have something to fetch.
    fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}),
                    velmo::test::LargeGameRelease({1, 2, 0, 0}));
    for (const std::wstring mode : {L"update", L"launcher-update"}) {
        SCOPED_TRACE(dist::WideToUtf8(mode));
        // The updater's own callback, with a look at the file after each of its writes.
        const dist::ProgressCallback writer = MakeUpdateProgressCallback(fixture.root());
        std::vector<std::wstring> phases;
        const auto outcome = RunUpdaterMode(
            mode, fixture.feed().native(), fixture.root(),
            [&](std::uint64_t done, std::uint64_t total, std::wstring_view phase) {
                // The updater's real writer runs first, so the file read below reflects this exact
                // report.
                writer(done, total, phase);
                const std::string written = dist::ReadFileText(ProgressFile(fixture.root()));
                EXPECT_TRUE(velmo::test::IsWellFormedProgress(written));
                EXPECT_EQ(written, FormatUpdateProgress(MakeUpdateProgress(done, total, phase)));
                phases.emplace_back(phase);
            });
        ASSERT_TRUE(outcome.succeeded) << dist::WideToUtf8(outcome.message);
        const auto downloads = std::count(phases.begin(), phases.end(), L"DOWNLOAD");
        EXPECT_GE(downloads, 2) << "the package should arrive in several chunks";
        // This assumes that all DOWNLOAD reports come first; the remaining reports are then
        // compared in order.
        std::vector<std::wstring> rest(phases.begin() + downloads, phases.end());
        const std::vector<std::wstring> expected =
            mode == L"update" ? std::vector<std::wstring>{L"VERIFY", L"INSTALL", L"ACTIVATE"} : std::vector<std::wstring>{};
        EXPECT_EQ(rest, expected);
    }
}

TEST(RunUpdater, FailureDialogShowsTheOutcomeUnlessQuiet) {
    LauncherReleaseFixture fixture;
    {
        RecordingPlatform platform;
        // "Update" is capitalised, so it fails as an unknown mode and, without --quiet, shows
        // exactly one error box.
        EXPECT_EQ(RunUpdater({L"--install-root", fixture.root().native(), L"--mode", L"Update"}, L"", platform.seam()),
                  20);
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].text,
                  L"Не вдалося встановити оновлення.\n\nUnknown updater mode.\n\nПоточну встановлену версію не змінено.");
        EXPECT_EQ(platform.boxes[0].caption, L"VELMORAN UPDATER");
        EXPECT_EQ(platform.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
        EXPECT_TRUE(platform.starts.empty());
    }
    {
        RecordingPlatform platform;
        // Rollback on an empty root fails. --quiet suppresses the box, and --launch-launcher has
        // no effect after a failure.
        EXPECT_EQ(RunUpdater({L"--install-root", fixture.root().native(), L"--mode", L"rollback", L"--quiet",
                              L"--launch-launcher"},
                             L"", platform.seam()),
                  20);
        EXPECT_TRUE(platform.boxes.empty());
        EXPECT_TRUE(platform.starts.empty()) << "a failed operation starts nothing";
    }
    // Both runs append to the same log, in order, with a start and a failure line each.
    EXPECT_EQ(UpdaterLogEvents(fixture.root()),
              (std::vector<std::string>{"UpdaterStarted | mode=Update", "UpdaterFailed | Unknown updater mode.",
                                        "UpdaterStarted | mode=rollback",
                                        "UpdaterFailed | Rollback unavailable: current.json is incomplete."}));
    // Neither failing run wrote progress, and failures never write READY.
    EXPECT_FALSE(std::filesystem::exists(ProgressFile(fixture.root())));
}

TEST(RunUpdater, StartsTheBootstrapOrTheFixedLauncherAfterASuccess) {
    const struct {
        const char* name;
        bool bootstrap;
        std::wstring program;
    } cases[] = {{"bootstrap present", true, L"VelmoranBootstrap.exe"},
                 {"bootstrap missing", false, L"VelmoranLauncher.exe"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        LauncherReleaseFixture fixture;
        InstallTwoGameVersions(fixture);
        if (item.bootstrap) {
            // Only the existence of the bootstrap matters, not its contents.
            WriteBytes(fixture.launcherFolder() / L"VelmoranBootstrap.exe", "anything counts");
        }
        RecordingPlatform platform;
        // No --install-root: the updater in <root>\launcher serves <root>.
        EXPECT_EQ(RunUpdater({L"--launch-launcher", L"--mode", L"rollback"}, UpdaterPath(fixture), platform.seam()), 0);
        const std::filesystem::path program = fixture.launcherFolder() / item.program;
        ASSERT_EQ(platform.starts.size(), 1u);
        EXPECT_EQ(platform.starts[0].application, program.native());
        // The command line holds only the quoted program path.
        EXPECT_EQ(platform.starts[0].commandLine, dist::QuoteCommandLineArgument(program.native()));
        EXPECT_EQ(platform.starts[0].currentFolder, fixture.launcherFolder().native());
        EXPECT_EQ(platform.starts[0].creationFlags, 0u);
        EXPECT_EQ(platform.starts[0].inheritHandles, FALSE);
        EXPECT_TRUE(platform.boxes.empty());
        // The READY report comes from RunUpdater itself, since rollback reports no progress.
        EXPECT_EQ(dist::ReadFileText(ProgressFile(fixture.root())), velmo::test::ReadyReport());
    }
}

TEST(RunUpdater, RefusedLauncherStartIsLoggedAndOnlyApplicationControlIsShown) {
    const struct {
        DWORD error;
        const char* event;
        bool dialog;
    } cases[] = {{4551, "HostPolicyBlockedLauncher | Error=4551", true},
                 {5, "LauncherCreateProcessFailed | Error=5", false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.event);
        LauncherReleaseFixture fixture;
        InstallTwoGameVersions(fixture);
        RecordingPlatform platform;
        platform.startError = item.error;
        // The run stays --quiet, yet the host-policy dialog still appears, and the exit code stays
        // 0 despite the failed start.
        EXPECT_EQ(RunUpdater({L"--install-root", fixture.root().native(), L"--mode", L"rollback", L"--quiet",
                              L"--launch-launcher"},
                             L"", platform.seam()),
                  0);
        EXPECT_EQ(platform.starts.size(), 1u);
        ASSERT_EQ(platform.boxes.size(), item.dialog ? 1u : 0u);
        if (item.dialog) {
            EXPECT_EQ(platform.boxes[0].text, kHostPolicyText);
            EXPECT_EQ(platform.boxes[0].caption, L"VELMORAN SUMMIT \u2014 HOST POLICY");
            EXPECT_EQ(platform.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
        }
        // The start failure is logged after the completion line, because the launcher is started
        // only once the operation has succeeded.
        EXPECT_EQ(UpdaterLogEvents(fixture.root()),
                  (std::vector<std::string>{"UpdaterStarted | mode=rollback",
                                            "UpdaterCompleted | Previous working version restored.", item.event}));
    }
}

TEST(RunUpdater, FeedComesFromTheSettingsFileOnlyWithoutManifest) {
    LauncherReleaseFixture fixture;
    // Publishes a game package; the first run finds it only through the settings file.
    fixture.Publish(L"", {});
    // Only updateBaseUrl is stored; the channel keeps its default "test".
    RecordingPlatform platform;
    WriteBytes(fixture.root() / L"config" / L"distribution.json",
               "{\n  \"updateBaseUrl\": \"" + dist::WideToUtf8(fixture.feedRoot().generic_wstring()) + "\"\n}\n");
    // With no arguments, the mode defaults to update and the root is derived from UpdaterPath.
    EXPECT_EQ(RunUpdater({}, UpdaterPath(fixture), platform.seam()), 0);
    // current.json appearing shows that the install reached the feed named in the settings.
    EXPECT_TRUE(std::filesystem::exists(fixture.root() / L"current.json"));

    // With --manifest the settings are not read, even when they are malformed.
    WriteBytes(fixture.root() / L"config" / L"distribution.json", "{ not json");
    EXPECT_EQ(RunUpdater({L"--mode", L"bootstrap", L"--manifest", fixture.feed().native()}, UpdaterPath(fixture),
                         platform.seam()),
              0);
    EXPECT_TRUE(platform.boxes.empty());
    // The first run logs mode=update, the default that applies when --mode is absent.
    EXPECT_EQ(UpdaterLogEvents(fixture.root()),
              (std::vector<std::string>{"UpdaterStarted | mode=update", "UpdaterCompleted | Package verified and activated.",
                                        "UpdaterStarted | mode=bootstrap",
                                        "UpdaterCompleted | Package verified and activated."}));
}
