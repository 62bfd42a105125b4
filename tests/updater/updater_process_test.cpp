// The real VelmoranUpdater.exe, copied into <root>\launcher as an installer
// leaves it and started as a separate process against a feed folder read
// locally and over HTTPS.
// Wine runs without a display here, so a failure box returns at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "distribution/command_line.h"
#include "distribution/game_install.h"
#include "tests/updater/updater_root.h"

namespace dist = velmo::distribution;
using velmo::test::ComponentPrograms;
using velmo::test::LauncherReleaseFixture;
using velmo::test::ProgressFile;
using velmo::test::ReadyReport;
using velmo::test::UpdaterLogEvents;
using velmo::test::WriteBytes;

namespace {

class UpdaterProcess : public ::testing::Test {
protected:
    UpdaterProcess() {
        std::filesystem::copy_file(velmo::test::ProgramFolder() / L"VelmoranUpdater.exe", updater());
    }

    std::filesystem::path updater() const { return fixture_.launcherFolder() / L"VelmoranUpdater.exe"; }
    const std::filesystem::path& root() const { return fixture_.root(); }

    // An updater outside the install root, as an installer runs it.
    std::filesystem::path installerCopy() const {
        const auto copy = fixture_.temp(L"installer") / L"VelmoranUpdater.exe";
        std::error_code ignored;
        std::filesystem::create_directories(copy.parent_path(), ignored);
        std::filesystem::copy_file(updater(), copy, std::filesystem::copy_options::skip_existing, ignored);
        return copy;
    }

    // Runs `program` (the installed updater by default) with `arguments`,
    // each quoted; returns its exit code.
    DWORD Run(const std::vector<std::wstring>& arguments, const std::filesystem::path& program = {}) const {
        const std::filesystem::path executable = program.empty() ? updater() : program;
        std::wstring line = dist::QuoteCommandLineArgument(executable.native());
        for (const std::wstring& argument : arguments) {
            line += L' ' + dist::QuoteCommandLineArgument(argument);
        }
        const auto result = velmo::test::RunProcess(executable, line);
        EXPECT_TRUE(result.finished);
        return result.exitCode;
    }

    // --install-root <root> --manifest <feed> --mode <mode> and `more`.
    DWORD RunMode(const std::wstring& mode, const std::wstring& feed, std::vector<std::wstring> more = {},
                  const std::filesystem::path& program = {}) const {
        std::vector<std::wstring> arguments = {
            L"--install-root", root().native(), L"--manifest", feed, L"--mode", mode};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments, program);
    }

    std::string ActiveGame() const { return dist::ReadFileText(root() / L"current.json"); }

    static std::string GamePointer(const char* version) {
        return dist::SerializeGamePointer({*dist::ParseGameVersion(dist::Utf8ToWide(version)), 1,
                                           L"versions/" + dist::Utf8ToWide(version) + L"-r1"});
    }

    // Each line of the log written since the last call.
    std::vector<std::string> NewEvents() {
        const std::vector<std::string> all = UpdaterLogEvents(root());
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())),
                                       all.end());
        seen_ = all.size();
        return fresh;
    }

    // A real updater whose bytes differ from the installed one's: data after
    // the program image does not change how it runs.
    std::filesystem::path UpdaterVariant(const std::wstring& name) const {
        const auto path = fixture_.temp(L"variants") / name / L"VelmoranUpdater.exe";
        WriteBytes(path, dist::ReadFileText(velmo::test::ProgramFolder() / L"VelmoranUpdater.exe") +
                             "variant " + dist::WideToUtf8(name));
        return path;
    }

    // Publishes launcher `version` whose package carries `updaterProgram`.
    void PublishLauncher(const std::wstring& version, const std::filesystem::path& updaterProgram) const {
        ComponentPrograms programs;
        programs.updater = updaterProgram;
        fixture_.Publish(version, fixture_.MakeComponent(version, programs));
    }

    // What a stable updater that replaced itself moved aside, in the launcher folder.
    std::vector<std::filesystem::path> MovedAside() const {
        std::vector<std::filesystem::path> found;
        for (const std::wstring& name : LauncherReleaseFixture::Names(fixture_.launcherFolder())) {
            if (name.starts_with(L"VelmoranUpdater.exe.old-")) {
                found.push_back(fixture_.launcherFolder() / name);
            }
        }
        return found;
    }

    LauncherReleaseFixture fixture_;
    std::size_t seen_ = 0;
};

constexpr char kLauncherInstalled[] =
    "UpdaterCompleted | Versioned Launcher installed; Bootstrap pointer activated atomically.";

}  // namespace

TEST_F(UpdaterProcess, EveryGameModeRunsItsOperationAndEndsReady) {
    for (const auto& feed : fixture_.FeedLocations()) {
        SCOPED_TRACE(feed.name);
        std::filesystem::remove_all(root() / L"versions");
        std::filesystem::remove_all(root() / L"rollback");
        std::filesystem::remove(root() / L"current.json");
        NewEvents();

        fixture_.Publish(L"", {}, velmo::test::LargeGameRelease({1, 0, 0, 0}));
        EXPECT_EQ(RunMode(L"update", feed.location), 0u);
        EXPECT_EQ(ActiveGame(), GamePointer("1.0.00.0"));
        EXPECT_EQ(NewEvents(),
                  (std::vector<std::string>{"UpdaterStarted | mode=update",
                                            "UpdaterCompleted | Package verified and activated."}));
        EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());

        // Nothing newer: the progress file still ends READY.
        WriteBytes(ProgressFile(root()), "stale");
        EXPECT_EQ(RunMode(L"update", feed.location), 0u);
        EXPECT_EQ(NewEvents(),
                  (std::vector<std::string>{"UpdaterStarted | mode=update",
                                            "UpdaterCompleted | Installed package is current."}));
        EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());

        fixture_.Publish(L"", {}, velmo::test::LargeGameRelease({1, 1, 0, 0}));
        EXPECT_EQ(RunMode(L"update", feed.location), 0u);
        EXPECT_EQ(ActiveGame(), GamePointer("1.1.00.0"));

        EXPECT_EQ(RunMode(L"rollback", feed.location), 0u);
        EXPECT_EQ(ActiveGame(), GamePointer("1.0.00.0"));

        EXPECT_EQ(RunMode(L"repair", feed.location), 0u);
        // A damaged payload makes repair a forced install of the feed's release.
        WriteBytes(root() / L"versions" / L"1.0.00.0-r1" / L"data" / L"big.bin", "damaged");
        EXPECT_EQ(RunMode(L"repair", feed.location), 0u);
        EXPECT_EQ(ActiveGame(), GamePointer("1.1.00.0"));

        EXPECT_EQ(RunMode(L"bootstrap", feed.location), 0u);
        EXPECT_EQ(ActiveGame(), GamePointer("1.1.00.0"));
        EXPECT_EQ(
            NewEvents(),
            (std::vector<std::string>{
                "UpdaterStarted | mode=update", "UpdaterCompleted | Package verified and activated.",
                "UpdaterStarted | mode=rollback", "UpdaterCompleted | Previous working version restored.",
                "UpdaterStarted | mode=repair", "UpdaterCompleted | Installed files are valid.",
                "UpdaterStarted | mode=repair", "UpdaterCompleted | Package verified and activated.",
                "UpdaterStarted | mode=bootstrap", "UpdaterCompleted | Package verified and activated."}));
        EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());
    }
}

// Plain HTTP is no trusted transport: the run fails before it downloads
// anything and the installed version stays active.
TEST_F(UpdaterProcess, RefusesAPlainHttpFeedAndKeepsTheActiveVersion) {
    fixture_.Publish(L"", {});
    ASSERT_EQ(RunMode(L"update", fixture_.feed().native()), 0u);
    velmo::test::GameRelease newer;
    newer.gameVersion = {1, 1, 0, 0};
    fixture_.Publish(L"", {}, newer);
    NewEvents();

    EXPECT_EQ(RunMode(L"update", fixture_.FeedUrl(fixture_.servers().http)), 20u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{
                  "UpdaterStarted | mode=update",
                  "UpdaterFailed | Unsigned tester manifests require HTTPS or an installer-local fixture."}));
    EXPECT_EQ(ActiveGame(), GamePointer("1.0.00.0"));
    EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport()) << "no report was made";
    EXPECT_FALSE(std::filesystem::exists(root() / L"versions" / L"1.1.00.0-r1"));
}

// A document read over plain HTTP can be rewritten by anyone on the network
// path, so the manifest it names is no more trusted than an http:// manifest,
// even when it names a local one (which alone would be trusted). The package
// lies beside the feed on the web server, where the run would fetch it.
TEST_F(UpdaterProcess, PlainHttpFeedNamingALocalManifestInstallsNothing) {
    const velmo::test::PublishedRelease release = fixture_.Publish(L"", {});
    WriteBytes(release.feed, "{\"manifestUrl\": \"" + dist::WideToUtf8(release.manifest.native()) + "\"}");

    EXPECT_EQ(RunMode(L"update", fixture_.FeedUrl(fixture_.servers().http)), 20u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{
                  "UpdaterStarted | mode=update",
                  "UpdaterFailed | Unsigned tester manifests require HTTPS or an installer-local fixture."}));
    EXPECT_FALSE(std::filesystem::exists(root() / L"current.json"));
    EXPECT_TRUE(LauncherReleaseFixture::Names(root() / L"versions").empty());
    EXPECT_FALSE(std::filesystem::exists(ProgressFile(root()))) << "no report was made";

    // The same document read over HTTPS installs: only the transport was refused.
    EXPECT_EQ(RunMode(L"update", fixture_.FeedUrl(fixture_.servers().https)), 0u);
    EXPECT_EQ(ActiveGame(), GamePointer("1.0.00.0"));
}

// The first launcher comes from an installer's updater; the next one from the
// updater of the active launcher version, as the launcher starts it.
TEST_F(UpdaterProcess, LauncherModesInstallAndRestoreLauncherVersions) {
    ComponentPrograms programs;
    programs.updater = velmo::test::ProgramFolder() / L"VelmoranUpdater.exe";
    fixture_.Publish(L"1.3.0", fixture_.MakeComponent(L"1.3.0", programs));
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {}, installerCopy()), 0u);
    fixture_.Publish(L"1.4.0", fixture_.MakeComponent(L"1.4.0", programs));
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {},
                      fixture_.versionFolder(L"1.3.0") / L"VelmoranUpdater.exe"),
              0u);
    EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
    EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());

    EXPECT_EQ(RunMode(L"rollback-launcher", fixture_.feed().native()), 0u);
    EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{
                  "UpdaterStarted | mode=launcher-update",
                  "UpdaterCompleted | Versioned Launcher installed; Bootstrap pointer activated atomically.",
                  "UpdaterStarted | mode=launcher-update",
                  "UpdaterCompleted | Versioned Launcher installed; Bootstrap pointer activated atomically.",
                  "UpdaterStarted | mode=rollback-launcher",
                  "UpdaterCompleted | Previous Launcher pointer restored."}));
    EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());
}

// Windows lets a running program's file be renamed but not replaced: the
// stable launcher\VelmoranUpdater.exe failed every launcher update with
// "Atomic rename failed" because it had to replace itself.
TEST_F(UpdaterProcess, StableUpdaterReplacingItsOwnRunningFileUpdatesTheLauncher) {
    const std::string installed = dist::ReadFileText(updater());
    const auto first = UpdaterVariant(L"1.4.0");
    PublishLauncher(L"1.4.0", first);
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {L"--quiet"}), 0u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{"UpdaterStarted | mode=launcher-update", kLauncherInstalled}));
    EXPECT_EQ(dist::ReadFileText(updater()), dist::ReadFileText(first));
    EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
    EXPECT_TRUE(fixture_.TemporaryFiles().empty());
    const auto aside = MovedAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(dist::ReadFileText(aside[0]), installed);

    // The next run, by the new stable copy, clears what the last one moved
    // aside; its own running file stays for a later run.
    velmo::test::WaitUntilReleased(aside[0]);
    const auto second = UpdaterVariant(L"1.5.0");
    PublishLauncher(L"1.5.0", second);
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {L"--quiet"}), 0u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{"UpdaterStarted | mode=launcher-update", kLauncherInstalled}));
    EXPECT_EQ(dist::ReadFileText(updater()), dist::ReadFileText(second));
    EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(L"1.5.0"));
    const auto secondAside = MovedAside();
    ASSERT_EQ(secondAside.size(), 1u);
    EXPECT_NE(secondAside[0], aside[0]);
    EXPECT_EQ(dist::ReadFileText(secondAside[0]), dist::ReadFileText(first));

    // A run that finds the launcher current stages nothing, and still clears.
    velmo::test::WaitUntilReleased(secondAside[0]);
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {L"--quiet"}), 0u);
    EXPECT_EQ(NewEvents(), (std::vector<std::string>{"UpdaterStarted | mode=launcher-update",
                                                      "UpdaterCompleted | Versioned Launcher is current."}));
    EXPECT_TRUE(MovedAside().empty());
}

TEST_F(UpdaterProcess, ArgumentEdgeCases) {
    fixture_.Publish(L"", {});
    const std::wstring feed = fixture_.feed().native();
    const std::wstring rootText = root().native();
    // A settings file whose feed does not exist: a run that falls back to it fails.
    WriteBytes(root() / L"config" / L"distribution.json", "{\n  \"updateBaseUrl\": \"Z:/no/such/feed\"\n}\n");
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        DWORD exitCode;
        std::vector<std::string> events;
    } cases[] = {
        {"--mode last",
         {L"--install-root", rootText, L"--manifest", feed, L"--quiet", L"--mode"},
         0,
         {"UpdaterStarted | mode=update", "UpdaterCompleted | Package verified and activated."}},
        {"--mode=repair is no option",
         {L"--mode=repair", L"--install-root", rootText, L"--manifest", feed},
         0,
         {"UpdaterStarted | mode=update", "UpdaterCompleted | Installed package is current."}},
        {"-mode repair is no option",
         {L"-mode", L"repair", L"--install-root", rootText, L"--manifest", feed},
         0,
         {"UpdaterStarted | mode=update", "UpdaterCompleted | Installed package is current."}},
        {"modes are case-sensitive",
         {L"--install-root", rootText, L"--mode", L"Update", L"--manifest", feed},
         20,
         {"UpdaterStarted | mode=Update", "UpdaterFailed | Unknown updater mode."}},
        {"--manifest --quiet",
         {L"--install-root", rootText, L"--manifest", L"--quiet"},
         20,
         {"UpdaterStarted | mode=update", "UpdaterFailed | Update manifest cannot be read."}},
        {"the first of repeated options decides",
         {L"--install-root", rootText, L"--install-root", (root() / L"elsewhere").native(), L"--mode",
          L"repair", L"--mode", L"Bogus", L"--manifest", feed, L"--manifest", L"Z:/none"},
         0,
         {"UpdaterStarted | mode=repair", "UpdaterCompleted | Installed files are valid."}},
        {"empty value counts as absent",
         {L"--install-root", rootText, L"--manifest", L"", L"--quiet"},
         20,
         {"UpdaterStarted | mode=update", "UpdaterFailed | Update manifest cannot be read."}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string progressBefore = dist::ReadFileText(ProgressFile(root()));
        EXPECT_EQ(Run(item.arguments), item.exitCode);
        EXPECT_EQ(NewEvents(), item.events);
        if (item.exitCode == 0) {
            EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());
        } else {
            EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), progressBefore) << "no report was made";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(root() / L"elsewhere"));
}

TEST_F(UpdaterProcess, NoArgumentsUseTheRootAboveItAndTheSettingsFeed) {
    fixture_.Publish(L"", {});
    WriteBytes(root() / L"config" / L"distribution.json",
               "{\n  \"updateBaseUrl\": \"" + dist::WideToUtf8(fixture_.feedRoot().generic_wstring()) +
                   "\",\n  \"channel\": \"test\"\n}\n");
    EXPECT_EQ(Run({}), 0u);
    EXPECT_EQ(ActiveGame(), GamePointer("1.0.00.0"));
    EXPECT_EQ(NewEvents(), (std::vector<std::string>{"UpdaterStarted | mode=update",
                                                     "UpdaterCompleted | Package verified and activated."}));
    EXPECT_EQ(dist::ReadFileText(ProgressFile(root())), ReadyReport());
}

TEST_F(UpdaterProcess, FailureWithoutQuietEndsWithoutWaitingAndStartsNothing) {
    fixture_.Publish(L"1.4.0", fixture_.MakeComponent(L"1.4.0", ComponentPrograms{}));
    EXPECT_EQ(RunMode(L"rollback-launcher", fixture_.feed().native(), {L"--launch-launcher"}), 20u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{
                  "UpdaterStarted | mode=rollback-launcher",
                  "UpdaterFailed | Launcher rollback unavailable: launcher/current.json is incomplete."}));
    EXPECT_FALSE(std::filesystem::exists(ProgressFile(root())));
    EXPECT_FALSE(std::filesystem::exists(fixture_.launcherFolder() / L"launcher-run.txt"));
}

TEST_F(UpdaterProcess, LaunchLauncherStartsTheRealBootstrapWhichStartsTheNewLauncher) {
    ComponentPrograms programs;
    programs.updater = velmo::test::ProgramFolder() / L"VelmoranUpdater.exe";
    fixture_.Publish(L"1.4.0", fixture_.MakeComponent(L"1.4.0", programs));
    EXPECT_EQ(RunMode(L"launcher-update", fixture_.feed().native(), {L"--quiet", L"--launch-launcher"},
                      installerCopy()),
              0u);

    const auto record = fixture_.versionFolder(L"1.4.0") / L"launcher-run.txt";
    ASSERT_TRUE(velmo::test::WaitForFile(record)) << "the launcher was not started";
    std::vector<std::string> lines = velmo::test::SplitLines(dist::ReadFileText(record));
    if (!lines.empty()) {
        std::replace(lines[0].begin(), lines[0].end(), '/', '\\');
    }
    EXPECT_EQ(lines, (std::vector<std::string>{dist::WideToUtf8(fixture_.versionFolder(L"1.4.0").native()),
                                               "--install-root", dist::WideToUtf8(root().native()),
                                               "--from-bootstrap"}));
    ASSERT_TRUE(velmo::test::WaitForFile(root() / L"logs" / L"bootstrap.log"));
    EXPECT_EQ(
        NewEvents(),
        (std::vector<std::string>{
            "UpdaterStarted | mode=launcher-update",
            "UpdaterCompleted | Versioned Launcher installed; Bootstrap pointer activated atomically."}));
}

TEST_F(UpdaterProcess, LaunchLauncherFallsBackToTheFixedLauncherThenLogsTheFailure) {
    velmo::test::GameRelease release;
    fixture_.Publish(L"", {}, release);
    ASSERT_EQ(RunMode(L"update", fixture_.feed().native()), 0u);
    release.gameVersion = {1, 1, 0, 0};
    fixture_.Publish(L"", {}, release);
    ASSERT_EQ(RunMode(L"update", fixture_.feed().native()), 0u);
    NewEvents();

    // No bootstrap: the fixed launcher is started in its own folder.
    std::filesystem::copy_file(velmo::test::ProgramFolder() / L"FakeLauncher.exe",
                               fixture_.launcherFolder() / L"VelmoranLauncher.exe");
    EXPECT_EQ(RunMode(L"rollback", fixture_.feed().native(), {L"--launch-launcher"}), 0u);
    const auto record = fixture_.launcherFolder() / L"launcher-run.txt";
    ASSERT_TRUE(velmo::test::WaitForFile(record));
    EXPECT_EQ(velmo::test::SplitLines(dist::ReadFileText(record)),
              std::vector<std::string>{dist::WideToUtf8(fixture_.launcherFolder().native())});

    // Neither program: the failure is logged and the run still succeeds.
    velmo::test::RemoveWhenReleased(fixture_.launcherFolder() / L"VelmoranLauncher.exe");
    EXPECT_EQ(RunMode(L"rollback", fixture_.feed().native(), {L"--launch-launcher"}), 0u);
    EXPECT_EQ(NewEvents(),
              (std::vector<std::string>{
                  "UpdaterStarted | mode=rollback", "UpdaterCompleted | Previous working version restored.",
                  "UpdaterStarted | mode=rollback", "UpdaterCompleted | Previous working version restored.",
                  "LauncherCreateProcessFailed | Error=2"}));
}

TEST(UpdaterProgram, CarriesNoResources) {
    const auto program = velmo::test::ProgramFolder() / L"VelmoranUpdater.exe";
    HMODULE module =
        ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::vector<std::wstring> types;
    ::EnumResourceTypesW(
        module,
        [](HMODULE, LPWSTR type, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(
                IS_INTRESOURCE(type) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(type))
                                     : std::wstring(type));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&types));
    ::FreeLibrary(module);
    EXPECT_TRUE(types.empty()) << types.size() << " resource types";
}

// --- One operation at a time on one install root ----------------------------

namespace {

// A started updater that the test ends, whatever happens, before it returns.
class RunningUpdater {
public:
    explicit RunningUpdater(std::optional<velmo::test::StartedProcess> started)
        : started_(std::move(started)) {}
    RunningUpdater(const RunningUpdater&) = delete;
    RunningUpdater& operator=(const RunningUpdater&) = delete;
    ~RunningUpdater() {
        if (started_ && ::WaitForSingleObject(started_->process.get(), 0) == WAIT_TIMEOUT) {
            Kill();
        }
    }

    bool started() const { return started_.has_value(); }
    // The exit code, or nothing when it still runs after `limit`.
    std::optional<DWORD> Wait(DWORD limit) const {
        if (::WaitForSingleObject(started_->process.get(), limit) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(started_->process.get(), &code);
        return code;
    }
    void Kill() const {
        ::TerminateProcess(started_->process.get(), 99);
        ::WaitForSingleObject(started_->process.get(), 10000);
    }

private:
    std::optional<velmo::test::StartedProcess> started_;
};

bool WaitForPath(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::Sleep(50);
    }
    return true;
}

}  // namespace

// An install whose package the fault server holds back until the test opens
// the gate, so the first updater stays inside its operation for as long as
// the test needs.
class UpdaterOnOneRoot : public UpdaterProcess {
protected:
    void SetUp() override {
        release_ = fixture_.Publish(L"", {}, velmo::test::LargeGameRelease({1, 0, 0, 0}));
        ASSERT_EQ(RunMode(L"update", fixture_.feed().native()), 0u);
        installed_ = ActiveGame();
        // The same package, fetched from the fault server behind a gate.
        std::wstring feedThroughFaultServer = fixture_.FeedUrl(fixture_.servers().fault + L"/file");
        feedThroughFaultServer.resize(feedThroughFaultServer.size() -
                                      std::wstring_view(L"active.php").size());
        velmo::test::ManifestFields fields = release_.fields;
        fields.packageUrl = dist::WideToUtf8(feedThroughFaultServer) + "packages/" +
                            dist::WideToUtf8(release_.package.filename().native()) + "?wait_for=gate";
        std::wstring error;
        ASSERT_TRUE(velmo::test::RewriteManifest(release_, fields, true, error)) << dist::WideToUtf8(error);
        NewEvents();
    }

    RunningUpdater StartHeldReinstall() const {
        std::wstring line = dist::QuoteCommandLineArgument(updater().native());
        for (const std::wstring& argument :
             {std::wstring(L"--install-root"), root().native(), std::wstring(L"--manifest"),
              fixture_.feed().native(), std::wstring(L"--mode"), std::wstring(L"bootstrap"),
              std::wstring(L"--quiet")}) {
            line += L' ' + dist::QuoteCommandLineArgument(argument);
        }
        return RunningUpdater(velmo::test::StartProcess(updater(), line));
    }
    // True once the held updater has asked for the package: it is then
    // inside its operation, holding the install root.
    bool WaitUntilHeld() const {
        return WaitForPath(release_.package.native() + L".requested", std::chrono::seconds(60));
    }
    void OpenGate() const { WriteBytes(release_.package.parent_path() / L"gate", "open"); }

    velmo::test::PublishedRelease release_;
    std::string installed_;
};

// Regression: two reinstalls of the active version at once: the second
// removed the first one's verified staging folder as it was about to move it
// into versions, and the active version's files were left invalid while one
// run reported success.
TEST_F(UpdaterOnOneRoot, SecondUpdaterFailsAtOnceAndTouchesNothingWhileTheFirstFinishes) {
    RunningUpdater first = StartHeldReinstall();
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitUntilHeld());
    const std::string progressBefore = dist::ReadFileText(velmo::test::ProgressFile(root()));
    const std::vector<std::wstring> stagingBefore = fixture_.Names(root() / L"staging");

    for (const wchar_t* mode :
         {L"bootstrap", L"update", L"rollback", L"launcher-update", L"rollback-launcher"}) {
        SCOPED_TRACE(dist::WideToUtf8(mode));
        EXPECT_EQ(RunMode(mode, fixture_.feed().native(), {L"--quiet"}), 20u);
    }
    const std::vector<std::string> refused = NewEvents();
    EXPECT_EQ(std::count(refused.begin(), refused.end(),
                         "UpdaterFailed | Another operation is already changing this installation."),
              5);
    // A repair of a valid installation only reads it, and is never held up.
    EXPECT_EQ(RunMode(L"repair", fixture_.feed().native(), {L"--quiet"}), 0u);
    EXPECT_EQ(NewEvents().back(), "UpdaterCompleted | Installed files are valid.");
    EXPECT_EQ(dist::ReadFileText(velmo::test::ProgressFile(root())), progressBefore);
    EXPECT_EQ(fixture_.Names(root() / L"staging"), stagingBefore);
    EXPECT_EQ(ActiveGame(), installed_);

    OpenGate();
    EXPECT_EQ(first.Wait(60000), std::optional<DWORD>(0));
    EXPECT_EQ(NewEvents(), std::vector<std::string>{"UpdaterCompleted | Package verified and activated."});
    EXPECT_EQ(ActiveGame(), installed_);
    dist::GamePointer active;
    std::wstring error;
    ASSERT_TRUE(dist::ParseGamePointer(ActiveGame(), active, error));
    EXPECT_TRUE(dist::VerifyInstalledGame(root(), active, error)) << dist::WideToUtf8(error);
}

TEST_F(UpdaterOnOneRoot, KilledUpdaterLeavesTheInstallationFreeForTheNext) {
    {
        RunningUpdater first = StartHeldReinstall();
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(WaitUntilHeld());
        first.Kill();
    }
    OpenGate();
    EXPECT_EQ(RunMode(L"bootstrap", fixture_.feed().native(), {L"--quiet"}), 0u);
    EXPECT_EQ(NewEvents().back(), "UpdaterCompleted | Package verified and activated.");
    EXPECT_EQ(ActiveGame(), installed_);
}
