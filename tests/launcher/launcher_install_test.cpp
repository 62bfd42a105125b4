// The launcher's own installation road with real packages published by the
// release builder into a feed folder, read locally and over HTTPS.
#include <gtest/gtest.h>

#include <algorithm>

#include "distribution/data_root.h"
#include "distribution/launcher_install.h"
#include "distribution/unique_handle.h"
#include "tests/launcher/launcher_release.h"

namespace dist = velmo::distribution;
using velmo::test::ComponentPrograms;
using velmo::test::LauncherReleaseFixture;
using velmo::test::WriteBytes;

namespace {

// Exact message a successful install that switches the active pointer reports; ExpectOutcome
// compares it whole, so any change to the text in the installer breaks every test that passes it.
constexpr wchar_t kInstalled[] = L"Versioned Launcher installed; Bootstrap pointer activated atomically.";
// Shared by both refused cases below: a component with no bootstrap and one whose launcher is not
// a valid program give this same text.
constexpr wchar_t kMissingProgram[] =
    L"Launcher component is missing a valid Bootstrap, Launcher, or Updater PE.";
// Both a package one byte short and one of the right size with one altered byte end with this
// text.
constexpr wchar_t kMismatch[] = L"Launcher component size/SHA-256 mismatch; staging rejected.";

// One call of the progress callback, with the phase copied into an owning string so the record
// does not depend on the caller's buffer after the callback returns.
struct Report {
    std::uint64_t done;
    std::uint64_t total;
    std::wstring phase;
};

// An update's result together with every progress report it gave, kept in the order the callback
// fired.
struct UpdateRun {
    dist::UpdateOutcome outcome;
    std::vector<Report> reports;
};

// Runs UpdateLauncherComponent with a lambda that appends to run.reports by reference, so
// reports.back() is the last progress seen and an empty list means no download began.
UpdateRun Update(const std::wstring& feed, const std::filesystem::path& root) {
    UpdateRun run;
    run.outcome = dist::UpdateLauncherComponent(
        feed, root, [&](std::uint64_t done, std::uint64_t total, std::wstring_view phase) {
            run.reports.push_back({done, total, std::wstring(phase)});
        });
    return run;
}

// Checks all four flags and the exact message; rolledBack is expected false in every case, so this
// fits update and install results but not RollbackLauncher, whose tests check their own flags.
void ExpectOutcome(const dist::UpdateOutcome& outcome, bool succeeded, bool newer, bool activated,
                   const std::wstring& message) {
    EXPECT_EQ(outcome.succeeded, succeeded);
    EXPECT_EQ(outcome.newerVersion, newer);
    EXPECT_EQ(outcome.activated, activated);
    EXPECT_FALSE(outcome.rolledBack);
    EXPECT_EQ(outcome.message, message);
}

// Installs `version` from a fresh package so a test starts from a working launcher.
void InstallVersion(LauncherReleaseFixture& fixture, const std::wstring& version) {
    // Publishes a package built from the default programs and installs it through the local feed;
    // the ASSERT only leaves this helper, so callers go on even if the install failed and report
    // the later mismatch as well.
    fixture.Publish(version, fixture.MakeComponent(version, ComponentPrograms{}));
    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ASSERT_TRUE(run.outcome.succeeded) << dist::WideToUtf8(run.outcome.message);
}

}  // namespace

// Runs the full first and second install once for each feed location the fixture offers, local and
// over HTTPS.
TEST(UpdateLauncherComponent, InstallsSideBySideAndSwitchesThePointer) {
    // A fresh fixture for each way of reaching the feed.
    for (std::size_t kind = 0, kinds = 1; kind < kinds; ++kind) {
        LauncherReleaseFixture fixture;
        const auto feeds = fixture.FeedLocations();
        // kinds is 1 until the first pass reads the real count, so with two locations the first
        // pass sets kinds to 2 and the loop runs once more with kind 1.
        kinds = feeds.size();
        // Indexing a fresh fixture's list by kind relies on each fixture returning its locations
        // in the same order.
        const auto& feed = feeds[kind];
        SCOPED_TRACE(feed.name);
        const std::wstring& location = feed.location;

        // First install: no pointer yet, and a package with a file beyond the three programs.
        const auto first =
            fixture.MakeComponent(L"1.3.0", ComponentPrograms{}, {{L"notes.txt", "not installed"}});
        // The extra notes.txt travels in the package but must not reach the version folder.
        fixture.Publish(L"1.3.0", first);
        UpdateRun run = Update(location, fixture.root());
        ExpectOutcome(run.outcome, true, true, true, kInstalled);
        EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
        // No pointer was active before this first install, so there is nothing to keep as
        // rollback.
        EXPECT_FALSE(std::filesystem::exists(fixture.rollbackPointer()));
        // The version folder gets only the launcher and updater; the bootstrap goes to the stable
        // copy and notes.txt is dropped.
        EXPECT_EQ(LauncherReleaseFixture::Names(fixture.versionFolder(L"1.3.0")),
                  (std::vector<std::wstring>{L"VelmoranLauncher.exe", L"VelmoranUpdater.exe"}));
        ASSERT_FALSE(run.reports.empty());
        // Every report must be the DOWNLOAD phase with the published package's size as total, and
        // the last one must reach that size, so the whole package was read.
        const auto packageSize = std::filesystem::file_size(fixture.Package(L"1.3.0"));
        for (const Report& report : run.reports) {
            EXPECT_EQ(report.phase, L"DOWNLOAD");
            EXPECT_EQ(report.total, packageSize);
        }
        EXPECT_EQ(run.reports.back().done, packageSize);

        // Second install beside it, from a component with other programs.
        ComponentPrograms other;
        // These programs differ from the defaults, so the bytes in each version folder tell which
        // package they came from.
        other.launcher = velmo::test::ProgramFolder() / L"TestGame.exe";
        other.updater = velmo::test::ProgramFolder() / L"FakeLauncher.exe";
        const auto second = fixture.MakeComponent(L"1.4.0", other);
        fixture.Publish(L"1.4.0", second);
        run = Update(location, fixture.root());
        ExpectOutcome(run.outcome, true, true, true, kInstalled);
        EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
        // The rollback pointer now holds what was active before this install.
        EXPECT_EQ(dist::ReadFileText(fixture.rollbackPointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
        // 1.3.0's folder still holds the first package's launcher: the second install sat beside
        // it.
        EXPECT_EQ(dist::ReadFileText(fixture.versionFolder(L"1.3.0") / L"VelmoranLauncher.exe"),
                  dist::ReadFileText(first / L"VelmoranLauncher.exe"));
        EXPECT_EQ(dist::ReadFileText(fixture.versionFolder(L"1.4.0") / L"VelmoranLauncher.exe"),
                  dist::ReadFileText(second / L"VelmoranLauncher.exe"));
        EXPECT_EQ(dist::ReadFileText(fixture.versionFolder(L"1.4.0") / L"VelmoranUpdater.exe"),
                  dist::ReadFileText(second / L"VelmoranUpdater.exe"));

        // The stable copies are the package's own programs, and nothing is left over.
        EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"VelmoranBootstrap.exe"),
                  dist::ReadFileText(second / L"VelmoranBootstrap.exe"));
        EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"VelmoranUpdater.exe"),
                  dist::ReadFileText(second / L"VelmoranUpdater.exe"));
        // Only download records ending in .download.json may stay in staging; packages, staged
        // folders and temporary files are all gone.
        EXPECT_TRUE(fixture.TemporaryFiles().empty());
        for (const std::wstring& name : LauncherReleaseFixture::Names(fixture.staging())) {
            EXPECT_TRUE(name.ends_with(L".download.json")) << dist::WideToUtf8(name);
        }
        // Both shortcuts are written here because no desktop preference was saved in this fixture.
        EXPECT_TRUE(std::filesystem::exists(fixture.startMenuShortcut()));
        EXPECT_TRUE(std::filesystem::exists(fixture.desktopShortcut()));
    }
}

// A valid active 1.4.0 against an offer of the same version and of a lower one: neither is
// installed.
TEST(UpdateLauncherComponent, ActiveLauncherAsNewAndValidIsCurrent) {
    for (const std::wstring offered : {L"1.4.0", L"1.3.9"}) {
        SCOPED_TRACE(dist::WideToUtf8(offered));
        LauncherReleaseFixture fixture;
        InstallVersion(fixture, L"1.4.0");
        // The component's name differs from the version it is published under, so nothing here
        // depends on the folder name.
        fixture.Publish(offered, fixture.MakeComponent(L"offered", ComponentPrograms{}));
        const std::string pointer = dist::ReadFileText(fixture.activePointer());

        const UpdateRun run = Update(fixture.feed().native(), fixture.root());
        ExpectOutcome(run.outcome, true, false, false, L"Versioned Launcher is current.");
        // No reports and no package in staging: the version check ends the run before any
        // download.
        EXPECT_TRUE(run.reports.empty());
        EXPECT_FALSE(std::filesystem::exists(fixture.staging() / (L"launcher-" + offered + L".zip")));
        // The pointer file is compared byte for byte with what was there before, so it was not
        // even rewritten.
        EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), pointer);
    }
}

// The active version is the one offered, yet with its launcher removed it is installed again.
TEST(UpdateLauncherComponent, ReinstallsTheActiveVersionWhenItsExecutableIsMissing) {
    LauncherReleaseFixture fixture;
    InstallVersion(fixture, L"1.4.0");
    std::filesystem::remove(fixture.versionFolder(L"1.4.0") / L"VelmoranLauncher.exe");
    WriteBytes(fixture.versionFolder(L"1.4.0") / L"left-behind.txt", "kept");

    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    // newerVersion stays false because the version is the same, but activated is true because the
    // folder was replaced and the pointer rewritten.
    ExpectOutcome(run.outcome, true, false, true, kInstalled);
    EXPECT_TRUE(dist::IsPortableExecutable(fixture.versionFolder(L"1.4.0") / L"VelmoranLauncher.exe"));
    EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
    // The rollback pointer names the same version, since the damaged 1.4.0 was what was active.
    EXPECT_EQ(dist::ReadFileText(fixture.rollbackPointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
    // The broken folder is kept, not deleted.
    const auto rollback = LauncherReleaseFixture::Names(fixture.launcherFolder() / L"rollback");
    // Two entries: the moved-aside folder, whose name begins with the version and "-replaced-",
    // and the saved previous pointer.
    ASSERT_EQ(rollback.size(), 2u);
    EXPECT_TRUE(rollback[0].starts_with(L"1.4.0-replaced-")) << dist::WideToUtf8(rollback[0]);
    // The extra file is still inside, so the old folder was moved whole, not rebuilt.
    EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"rollback" / rollback[0] / L"left-behind.txt"),
              "kept");
    EXPECT_EQ(rollback[1], L"current.previous.json");
}

TEST(UpdateLauncherComponent, LowerVersionReplacesABrokenActiveOne) {
    LauncherReleaseFixture fixture;
    InstallVersion(fixture, L"1.4.0");
    // The file keeps the two-byte MZ start but is only ten bytes, which the installer treats as an
    // invalid active launcher.
    WriteBytes(fixture.versionFolder(L"1.4.0") / L"VelmoranLauncher.exe", "MZ12345678");
    // 1.3.9 is lower than 1.4.0, and it installs only because the active one is broken.
    fixture.Publish(L"1.3.9", fixture.MakeComponent(L"1.3.9", ComponentPrograms{}));

    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, true, false, true, kInstalled);
    EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.9"));
    // The broken 1.4.0 becomes the rollback target.
    EXPECT_EQ(dist::ReadFileText(fixture.rollbackPointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
}

// Each bad package is refused with the same message and leaves the working 1.3.0 exactly as it
// was.
TEST(UpdateLauncherComponent, RefusedPackagesChangeNothingInstalled) {
    const struct {
        const char* name;
        bool withoutBootstrap;
        bool notAProgram;
    } cases[] = {{"no bootstrap", true, false}, {"launcher is not a program", false, true}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        LauncherReleaseFixture fixture;
        InstallVersion(fixture, L"1.3.0");
        const std::string bootstrap = dist::ReadFileText(fixture.launcherFolder() / L"VelmoranBootstrap.exe");
        const std::string updater = dist::ReadFileText(fixture.launcherFolder() / L"VelmoranUpdater.exe");

        ComponentPrograms programs;
        if (item.withoutBootstrap) {
            // The case is built from a ComponentPrograms whose bootstrap path is emptied.
            programs.bootstrap.clear();
        }
        const auto component = fixture.MakeComponent(L"1.4.0", programs);
        if (item.notAProgram) {
            // The launcher is overwritten after the component is built and before it is published,
            // so the published package carries the bad file.
            WriteBytes(component / L"VelmoranLauncher.exe", "MZ but nothing more");
        }
        fixture.Publish(L"1.4.0", component);

        const UpdateRun run = Update(fixture.feed().native(), fixture.root());
        ExpectOutcome(run.outcome, false, false, false, kMissingProgram);
        EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
        // No rollback pointer, no new version folder, unchanged stable copies and no package,
        // component or .installing folder left in staging.
        EXPECT_FALSE(std::filesystem::exists(fixture.rollbackPointer()));
        EXPECT_EQ(LauncherReleaseFixture::Names(fixture.launcherFolder() / L"versions"),
                  std::vector<std::wstring>{L"1.3.0"});
        EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"VelmoranBootstrap.exe"), bootstrap);
        EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"VelmoranUpdater.exe"), updater);
        EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"launcher-1.4.0.zip"));
        EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"1.4.0.component"));
        EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"1.4.0.installing"));
    }
}

// A package that fails its size or hash check is removed with its partial download, and a later
// run with the right bytes installs.
TEST(UpdateLauncherComponent, ShortPackageIsDeletedAndDownloadedAfreshNextTime) {
    LauncherReleaseFixture fixture;
    fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}));
    const auto package = fixture.Package(L"1.4.0");
    const std::string whole = dist::ReadFileText(package);
    // The published package is cut by one byte after publishing, so it no longer matches the size
    // the manifest records.
    WriteBytes(package, std::string_view(whole).substr(0, whole.size() - 1));

    UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, false, false, false, kMismatch);
    // Both the package and its .part file are gone, so nothing is resumed from the refused bytes.
    EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"launcher-1.4.0.zip"));
    EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"launcher-1.4.0.zip.part"));
    EXPECT_FALSE(std::filesystem::exists(fixture.activePointer()));

    // Same size, other bytes: the hash refuses it.
    std::string altered = whole;
    // Flipping the low bit of the middle byte keeps the length, so only the hash can reject it;
    // for a 1000-byte package this changes byte 500.
    altered[whole.size() / 2] ^= 0x01;
    WriteBytes(package, altered);
    run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, false, false, false, kMismatch);

    // The original bytes are restored and the next run downloads them whole: its last report
    // reaches the full size.
    WriteBytes(package, whole);
    run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, true, true, true, kInstalled);
    EXPECT_EQ(run.reports.back().done, whole.size());
}

// Regression: a local copy that ends short or long gave the launcher
// installer no text at all, and the updater logged "UpdaterFailed | " with
// nothing after it. A file under /proc reports a size of 0 and then yields
// bytes, which is such a copy; Wine shows the Linux root as drive Z:.
TEST(UpdateLauncherComponent, LocalCopyOfTheWrongLengthStillSaysWhyTheInstallFailed) {
    // The test relies on this file path under Wine and skips elsewhere.
    if (!std::filesystem::exists(L"Z:\\proc\\version")) {
        GTEST_SKIP() << "needs Wine's Z: drive";
    }
    LauncherReleaseFixture fixture;
    velmo::test::PublishedRelease release =
        fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}));
    // fields.launcher must be present before its package address is replaced.
    ASSERT_TRUE(release.fields.launcher);
    // Only the package address changes; the size and hash recorded for the real package stay, and
    // the manifest is rewritten through the test helper with error filled only on failure.
    release.fields.launcher->packageUrl = "file:///Z:/proc/version";
    std::wstring error;
    ASSERT_TRUE(velmo::test::RewriteManifest(release, release.fields, true, error))
        << dist::WideToUtf8(error);

    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    // The outcome carries a specific reason, and neither a package nor an active pointer is left
    // behind.
    ExpectOutcome(run.outcome, false, false, false, L"Package download is incomplete.");
    EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"launcher-1.4.0.zip"));
    EXPECT_FALSE(std::filesystem::exists(fixture.activePointer()));
}

TEST(UpdateLauncherComponent, ManifestWithoutACompleteComponentDownloadsNothing) {
    LauncherReleaseFixture fixture;
    // Published with no version and no component folder, so the release lacks a launcher
    // component.
    fixture.Publish(L"", {});
    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, false, false, false, L"Active release has no complete Launcher component.");
    // The refusal comes from the manifest alone, before any download progress.
    EXPECT_TRUE(run.reports.empty());
    EXPECT_FALSE(std::filesystem::exists(fixture.activePointer()));
}

TEST(UpdateLauncherComponent, UntrustedManifestIsRefused) {
    LauncherReleaseFixture fixture;
    velmo::test::GameRelease release;
    // The only change from a working publish is this signature mode in the release, which the
    // trust check refuses.
    release.signatureMode = "PRODUCTION_SIGNATURE";
    fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}), release);
    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, false, false, false,
                  L"Launcher component manifest trust verification failed.");
    // No reports: trust is checked before the package is fetched.
    EXPECT_TRUE(run.reports.empty());
}

// A feed read over plain HTTP could have been rewritten on the way, so no
// manifest it names is trusted: not a local one, not an HTTPS one.
TEST(UpdateLauncherComponent, PlainHttpFeedNamingATrustedManifestIsRefused) {
    LauncherReleaseFixture fixture;
    const velmo::test::PublishedRelease release =
        fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}));
    const std::wstring httpsFeed = fixture.FeedUrl(fixture.servers().https);
    // The HTTPS manifest address is the HTTPS feed address up to its last '/', then "manifests/"
    // and the published manifest's file name.
    const std::wstring httpsManifest =
        httpsFeed.substr(0, httpsFeed.rfind(L'/')) + L"/manifests/" + release.manifest.filename().native();
    const struct {
        const char* name;
        std::wstring manifest;
    } named[] = {
        {"local path", release.manifest.native()},
        {"file:/// location", L"file:///" + release.manifest.generic_wstring()},
        {"HTTPS address", httpsManifest},
    };
    for (const auto& item : named) {
        SCOPED_TRACE(item.name);
        // The feed file is rewritten as a document holding only manifestUrl, so each pass names
        // one of the three manifest forms.
        WriteBytes(release.feed, "{\"manifestUrl\": \"" + dist::WideToUtf8(item.manifest) + "\"}");
        // The feed itself is read through the plain HTTP server in every pass.
        const UpdateRun run = Update(fixture.FeedUrl(fixture.servers().http), fixture.root());
        ExpectOutcome(run.outcome, false, false, false,
                      L"Launcher component manifest trust verification failed.");
        EXPECT_TRUE(run.reports.empty());
        EXPECT_FALSE(std::filesystem::exists(fixture.activePointer()));
        // Nothing reaches disk: no pointer and no 1.4.0 folder.
        EXPECT_FALSE(std::filesystem::exists(fixture.versionFolder(L"1.4.0")));
    }

    // The last document read over HTTPS installs: only the transport was refused.
    const UpdateRun run = Update(httpsFeed, fixture.root());
    ExpectOutcome(run.outcome, true, true, true, kInstalled);
}

TEST(UpdateLauncherComponent, MissingFeedGivesTheFetchError) {
    LauncherReleaseFixture fixture;
    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    EXPECT_FALSE(run.outcome.succeeded);
    // The non-empty check runs before the exact comparison, so a failure reports both an empty and
    // a changed message.
    EXPECT_FALSE(run.outcome.message.empty());
    // Nothing is published, so the feed document itself is missing.
    EXPECT_EQ(run.outcome.message, L"Update manifest cannot be read.");
    EXPECT_FALSE(std::filesystem::exists(fixture.activePointer()));
}

TEST(UpdateLauncherComponent, StoredDesktopPreferenceFalseWritesOnlyTheStartMenuShortcut) {
    LauncherReleaseFixture fixture;
    std::wstring error;
    // The preference is stored before the install, which reads it when writing shortcuts.
    ASSERT_TRUE(dist::SaveDesktopShortcutPreference(false, error)) << dist::WideToUtf8(error);
    fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}));
    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    ExpectOutcome(run.outcome, true, true, true, kInstalled);
    EXPECT_TRUE(std::filesystem::exists(fixture.startMenuShortcut()));
    EXPECT_FALSE(std::filesystem::exists(fixture.desktopShortcut()));
}

TEST(UpdateLauncherComponent, FailedShortcutRepairIsReportedAlthoughTheNewPointerIsActive) {
    LauncherReleaseFixture fixture;
    // A file where the shell folders must go: no shortcut can be written.
    WriteBytes(fixture.temp(L"blocked"), "a file");
    // The shortcut root points at a plain file, so no folder can be created beneath it.
    fixture.shortcutRootVariable().Set(fixture.temp(L"blocked").native());
    fixture.Publish(L"1.4.0", fixture.MakeComponent(L"1.4.0", ComponentPrograms{}));

    const UpdateRun run = Update(fixture.feed().native(), fixture.root());
    // The outcome reports failure with all flags false, although the pointer check below shows
    // 1.4.0 already active: the shortcut step comes after activation.
    EXPECT_FALSE(run.outcome.succeeded);
    EXPECT_FALSE(run.outcome.newerVersion);
    EXPECT_FALSE(run.outcome.activated);
    EXPECT_TRUE(run.outcome.message.starts_with(L"Cannot create Launcher shortcut: "))
        << dist::WideToUtf8(run.outcome.message);
    EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
    // Staging is cleaned even on this late failure.
    EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"launcher-1.4.0.zip"));
    EXPECT_FALSE(std::filesystem::exists(fixture.staging() / L"1.4.0.component"));
}

// Installing the version already active and valid only rewrites the stable copies and the
// shortcuts.
TEST(InstallLauncherComponent, SameValidVersionOnlyRefreshesStableCopiesAndShortcuts) {
    LauncherReleaseFixture fixture;
    InstallVersion(fixture, L"1.4.0");
    // The stable bootstrap and the Start menu shortcut are removed so their repair can be seen.
    std::filesystem::remove(fixture.launcherFolder() / L"VelmoranBootstrap.exe");
    std::filesystem::remove(fixture.startMenuShortcut());
    const auto component = fixture.MakeComponent(L"again", ComponentPrograms{});

    // The component is installed directly, without feed or download, as version 1.4.0.
    const auto outcome = dist::InstallLauncherComponent(component, fixture.root(), {1, 4, 0}, false);
    ExpectOutcome(outcome, true, false, false, L"Launcher migration already complete; health repaired.");
    EXPECT_EQ(dist::ReadFileText(fixture.launcherFolder() / L"VelmoranBootstrap.exe"),
              dist::ReadFileText(component / L"VelmoranBootstrap.exe"));
    EXPECT_TRUE(std::filesystem::exists(fixture.startMenuShortcut()));
    // No rollback pointer and an empty rollback folder: the same version is not moved aside or
    // swapped.
    EXPECT_FALSE(std::filesystem::exists(fixture.rollbackPointer()));
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture.launcherFolder() / L"rollback"),
              std::vector<std::wstring>{});
}

// Staging writes a temporary sibling, then renames it over the destination; on failure the
// destination keeps its earlier content.
TEST(StageComponentFile, ReplacesTheDestinationOrLeavesItAsItWas) {
    LauncherReleaseFixture fixture;
    const auto source = fixture.temp(L"source.bin");
    WriteBytes(source, "new program");
    const auto destination = fixture.temp(L"out") / L"VelmoranUpdater.exe";
    WriteBytes(destination, "old program");

    // error is preset so the test can show that success leaves it unchanged.
    std::wstring error = L"untouched";
    EXPECT_TRUE(dist::StageComponentFile(source, destination, error));
    EXPECT_EQ(error, L"untouched");
    EXPECT_EQ(dist::ReadFileText(destination), "new program");
    // The temporary sibling is the destination's name with ".tmp" appended, and none is left after
    // success.
    EXPECT_FALSE(std::filesystem::exists(destination.native() + L".tmp"));

    // A missing source fails with a message naming the destination, not the source, and the
    // earlier content stays.
    EXPECT_FALSE(dist::StageComponentFile(fixture.temp(L"missing.bin"), destination, error));
    EXPECT_EQ(error, L"Cannot stage component file: " + destination.native());
    EXPECT_EQ(dist::ReadFileText(destination), "new program");

    // A folder in the destination's place cannot be replaced by a file.
    const auto folder = fixture.temp(L"out") / L"VelmoranBootstrap.exe";
    // A non-empty folder at the destination makes the rename fail; the temporary file is removed
    // and the folder keeps its contents.
    std::filesystem::create_directories(folder / L"inside");
    EXPECT_FALSE(dist::StageComponentFile(source, folder, error));
    EXPECT_TRUE(error.starts_with(L"Atomic rename failed: ")) << dist::WideToUtf8(error);
    EXPECT_FALSE(std::filesystem::exists(folder.native() + L".tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / L"inside"));
}

// A ".tmp" left by an interrupted run (a copy that failed half-way, a power
// loss before the rename) made every later staging of that name fail: the
// copy refused to overwrite it. The staged program arrives whole either way.
TEST(StageComponentFile, LeftoverTemporaryFileIsReplacedByAWholeCopy) {
    LauncherReleaseFixture fixture;
    // The source is a real bootstrap program from a built component, so a whole copy can be
    // compared byte for byte.
    const auto source = fixture.MakeComponent(L"programs", ComponentPrograms{}) / L"VelmoranBootstrap.exe";
    const auto destination = fixture.launcherFolder() / L"VelmoranBootstrap.exe";
    WriteBytes(destination, "old program");
    // The leftover takes the same ".tmp" name that staging uses for this destination.
    const std::filesystem::path staged = destination.native() + L".tmp";
    WriteBytes(staged, "half a copy");

    std::wstring error;
    ASSERT_TRUE(dist::StageComponentFile(source, destination, error)) << dist::WideToUtf8(error);
    EXPECT_EQ(dist::ReadFileText(destination), dist::ReadFileText(source));
    EXPECT_FALSE(std::filesystem::exists(staged));
}

// What a stable updater moved aside to replace its own running file
// ("<name>.old-<ticks>") is cleared by the next staging of that name; nothing
// else is, and a leftover still in use stays.
TEST(StageComponentFile, ClearsOnlyWhatWasMovedAsideFromItsDestination) {
    LauncherReleaseFixture fixture;
    const auto source = fixture.temp(L"source.bin");
    WriteBytes(source, "new program");
    const auto folder = fixture.temp(L"out");
    // Of these, only names of the form "VelmoranUpdater.exe.old-" plus digits match this
    // destination; an empty suffix, a suffix with a letter, another base name and an unrelated
    // name are left, as the listing below expects.
    for (const wchar_t* name :
         {L"VelmoranUpdater.exe", L"VelmoranUpdater.exe.old-123", L"VelmoranUpdater.exe.old-456",
          L"VelmoranUpdater.exe.old-", L"VelmoranUpdater.exe.old-12x", L"VelmoranBootstrap.exe.old-789",
          L"notes.old-1"}) {
        WriteBytes(folder / name, "old program");
    }
    // Opened sharing only reading, so the file cannot be deleted while this handle lives, which is
    // until the test ends.
    const dist::UniqueFileHandle inUse(::CreateFileW((folder / L"VelmoranUpdater.exe.old-456").c_str(),
                                                     GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(inUse.valid());

    std::wstring error;
    ASSERT_TRUE(dist::StageComponentFile(source, folder / L"VelmoranUpdater.exe", error))
        << dist::WideToUtf8(error);
    EXPECT_EQ(dist::ReadFileText(folder / L"VelmoranUpdater.exe"), "new program");
    // Only ".old-123" is gone: ".old-456" was held open and every non-matching name stays.
    EXPECT_EQ(LauncherReleaseFixture::Names(folder),
              (std::vector<std::wstring>{L"VelmoranBootstrap.exe.old-789", L"VelmoranUpdater.exe",
                                         L"VelmoranUpdater.exe.old-", L"VelmoranUpdater.exe.old-12x",
                                         L"VelmoranUpdater.exe.old-456", L"notes.old-1"}));
}

TEST(RollbackLauncher, RestoresThePreviousPointerAndKeepsTheRollbackFile) {
    LauncherReleaseFixture fixture;
    {
        // Before any install there is no complete current.json, so rollback is refused.
        const auto outcome = dist::RollbackLauncher(fixture.root());
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.message, L"Launcher rollback unavailable: launcher/current.json is incomplete.");
    }
    InstallVersion(fixture, L"1.3.0");
    InstallVersion(fixture, L"1.4.0");
    // Rolling back twice gives the same result: the second run finds 1.3.0 active and 1.3.0 still
    // recorded for rollback.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = dist::RollbackLauncher(fixture.root());
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_FALSE(outcome.newerVersion);
        EXPECT_TRUE(outcome.activated);
        EXPECT_TRUE(outcome.rolledBack);
        EXPECT_EQ(outcome.message, L"Previous Launcher pointer restored.");
        EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
        // After a rollback both pointers name 1.3.0; the previous pointer is not swapped with the
        // active one.
        EXPECT_EQ(dist::ReadFileText(fixture.rollbackPointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
    }
    // The rolled-back-from 1.4.0 folder is left in place.
    EXPECT_TRUE(std::filesystem::exists(fixture.versionFolder(L"1.4.0") / L"VelmoranLauncher.exe"));

    // With 1.3.0's launcher removed and 1.4.0 made active by writing the pointer directly, the
    // rollback target is invalid and the active pointer must stay 1.4.0.
    std::filesystem::remove(fixture.versionFolder(L"1.3.0") / L"VelmoranLauncher.exe");
    WriteBytes(fixture.activePointer(), LauncherReleaseFixture::Pointer(L"1.4.0"));
    const auto outcome = dist::RollbackLauncher(fixture.root());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.activated);
    EXPECT_EQ(outcome.message,
              L"Launcher rollback unavailable: Active versioned Launcher is missing or invalid.");
    EXPECT_EQ(dist::ReadFileText(fixture.activePointer()), LauncherReleaseFixture::Pointer(L"1.4.0"));
}

// Each early end of the installation, forced by something of the wrong kind
// standing where a folder or file is expected, or by a staged folder held
// open so that it can be neither removed nor renamed. What stays on disk
// after each: the staged folder, the version folders, the stable copies and
// the pointers.
namespace {

// Passed to every direct install below; its text matches the staged folder name "1.4.0.installing"
// used in Staged.
const dist::LauncherVersion kOffered{1, 4, 0};

// The offered component's programs differ from those of the installed
// versions, so the bytes tell which one a file came from.
ComponentPrograms OfferedPrograms() {
    ComponentPrograms programs;
    programs.launcher = velmo::test::ProgramFolder() / L"TestGame.exe";
    programs.updater = velmo::test::ProgramFolder() / L"FakeLauncher.exe";
    // The bootstrap and updater come from the same program, so both stable copies of the offered
    // component hold the same bytes.
    programs.bootstrap = velmo::test::ProgramFolder() / L"FakeLauncher.exe";
    return programs;
}

// Starts each test with 1.3.0 installed through the feed, then installs offered_ directly and
// breaks one step; read together, the outcomes show the order of steps: stage, move any existing
// 1.4.0 aside, place the version folder, write the rollback pointer, copy the stable bootstrap,
// then the stable updater, and switch the active pointer last.
class InstallLauncherEndsEarly : public testing::Test {
protected:
    void SetUp() override {
        InstallVersion(fixture_, L"1.3.0");
        installed_ = fixture_.MakeComponent(L"installed", ComponentPrograms{});
        offered_ = fixture_.MakeComponent(L"offered", OfferedPrograms());
    }

    // Installs straight from the offered folder, skipping feed and download.
    dist::UpdateOutcome Install() {
        return dist::InstallLauncherComponent(offered_, fixture_.root(), kOffered, false);
    }

    std::filesystem::path Staged() const { return fixture_.staging() / L"1.4.0.installing"; }
    std::filesystem::path Stable(const wchar_t* name) const { return fixture_.launcherFolder() / name; }

    // Replaces whatever is at `path` with a file.
    static void PutFile(const std::filesystem::path& path) {
        // remove_all first, so a folder or a file already at the path is replaced.
        std::filesystem::remove_all(path);
        WriteBytes(path, "a file where a folder belongs");
    }
    // Replaces whatever is at `path` with a folder that is not empty.
    static void PutFolder(const std::filesystem::path& path) {
        std::filesystem::remove_all(path);
        WriteBytes(path / L"inside.txt", "a folder where a file belongs");
    }

    // The stable bootstrap and updater came from `bootstrap` and `updater`.
    void ExpectStableCopies(const std::filesystem::path& bootstrap,
                            const std::filesystem::path& updater) const {
        EXPECT_EQ(dist::ReadFileText(Stable(L"VelmoranBootstrap.exe")),
                  dist::ReadFileText(bootstrap / L"VelmoranBootstrap.exe"));
        EXPECT_EQ(dist::ReadFileText(Stable(L"VelmoranUpdater.exe")),
                  dist::ReadFileText(updater / L"VelmoranUpdater.exe"));
    }
    // versions\<version> holds exactly the launcher and updater of `component`.
    void ExpectVersionFrom(const std::wstring& version, const std::filesystem::path& component) const {
        // Compares the exact file names and the launcher's bytes; the updater's bytes are not
        // compared here.
        const auto folder = fixture_.versionFolder(version);
        EXPECT_EQ(LauncherReleaseFixture::Names(folder),
                  (std::vector<std::wstring>{L"VelmoranLauncher.exe", L"VelmoranUpdater.exe"}));
        EXPECT_EQ(dist::ReadFileText(folder / L"VelmoranLauncher.exe"),
                  dist::ReadFileText(component / L"VelmoranLauncher.exe"));
    }
    void ExpectNoStagedFolder() const { EXPECT_FALSE(std::filesystem::exists(Staged())); }
    void ExpectActive(const std::wstring& version) const {
        EXPECT_EQ(dist::ReadFileText(fixture_.activePointer()), LauncherReleaseFixture::Pointer(version));
    }
    // Only the start of the message is checked, so text the installer appends after a fixed prefix
    // does not matter.
    static void ExpectFailedWith(const dist::UpdateOutcome& outcome, std::wstring_view messageStart) {
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.newerVersion);
        EXPECT_FALSE(outcome.activated);
        EXPECT_FALSE(outcome.rolledBack);
        EXPECT_TRUE(outcome.message.starts_with(messageStart)) << dist::WideToUtf8(outcome.message);
    }

    // Creates the staged folder and holds it open without delete sharing, so
    // the installer can neither remove it first nor rename it afterwards.
    dist::UniqueFileHandle HoldStagedFolder() const {
        std::filesystem::create_directories(Staged());
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; the share mode leaves
        // out FILE_SHARE_DELETE.
        dist::UniqueFileHandle folder(::CreateFileW(Staged().c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // EXPECT rather than ASSERT because this helper returns a value, and gtest's ASSERT macros
        // need a void function.
        EXPECT_TRUE(folder.valid());
        return folder;
    }

    // Each test gets its own fixture with 1.3.0 already installed by SetUp.
    LauncherReleaseFixture fixture_;
    std::filesystem::path installed_;  // the programs of every installed version
    std::filesystem::path offered_;
};

}  // namespace

TEST_F(InstallLauncherEndsEarly, AlreadyInstalledWithAStableCopyThatCannotBeReplaced) {
    // 1.4.0 is already active, so the install goes straight to refreshing the stable copies.
    InstallVersion(fixture_, L"1.4.0");
    PutFolder(Stable(L"VelmoranUpdater.exe"));

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Atomic rename failed: ");
    // The bootstrap is copied first and is new; the updater's place is as it was.
    EXPECT_EQ(dist::ReadFileText(Stable(L"VelmoranBootstrap.exe")),
              dist::ReadFileText(offered_ / L"VelmoranBootstrap.exe"));
    EXPECT_TRUE(std::filesystem::exists(Stable(L"VelmoranUpdater.exe") / L"inside.txt"));
    // 1.4.0's folder still holds the default programs: an already installed version is not
    // replaced.
    ExpectVersionFrom(L"1.4.0", installed_);
    ExpectActive(L"1.4.0");
    ExpectNoStagedFolder();
}

TEST_F(InstallLauncherEndsEarly, StagedFolderThatCannotBeFilledChangesNothingInstalled) {
    // With staging a plain file, the staged folder cannot be made, and the first file to stage,
    // the launcher, fails.
    PutFile(fixture_.staging());

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Cannot stage component file: ");
    EXPECT_EQ(outcome.message,
              L"Cannot stage component file: " + (Staged() / L"VelmoranLauncher.exe").native());
    // The installer leaves the file where staging belongs.
    EXPECT_TRUE(std::filesystem::is_regular_file(fixture_.staging()));
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture_.launcherFolder() / L"versions"),
              std::vector<std::wstring>{L"1.3.0"});
    ExpectStableCopies(installed_, installed_);
    ExpectActive(L"1.3.0");
}

TEST_F(InstallLauncherEndsEarly, FolderInTheWayThatCannotBeMovedRemovesTheStagedFolder) {
    // An earlier 1.4.0 folder must be moved aside into rollback, which is a file here, so the move
    // fails.
    WriteBytes(fixture_.versionFolder(L"1.4.0") / L"earlier.txt", "an earlier 1.4.0");
    PutFile(fixture_.launcherFolder() / L"rollback");

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Cannot preserve replaced Launcher version.");
    EXPECT_EQ(outcome.message, L"Cannot preserve replaced Launcher version.");
    ExpectNoStagedFolder();
    // The earlier folder keeps only its own file: nothing staged was placed in it.
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture_.versionFolder(L"1.4.0")),
              std::vector<std::wstring>{L"earlier.txt"});
    ExpectStableCopies(installed_, installed_);
    ExpectActive(L"1.3.0");
}

TEST_F(InstallLauncherEndsEarly, StagedFolderThatCannotBeMovedIsKept) {
    // The handle lives to the end of the test, so the rename fails and the staged folder with both
    // programs stays for inspection.
    const dist::UniqueFileHandle held = HoldStagedFolder();

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Cannot activate staged Launcher directory.");
    EXPECT_EQ(outcome.message, L"Cannot activate staged Launcher directory.");
    EXPECT_EQ(LauncherReleaseFixture::Names(Staged()),
              (std::vector<std::wstring>{L"VelmoranLauncher.exe", L"VelmoranUpdater.exe"}));
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture_.launcherFolder() / L"versions"),
              std::vector<std::wstring>{L"1.3.0"});
    ExpectStableCopies(installed_, installed_);
    ExpectActive(L"1.3.0");
    // The failure comes before the rollback pointer is written.
    EXPECT_FALSE(std::filesystem::exists(fixture_.rollbackPointer()));
}

TEST_F(InstallLauncherEndsEarly, StagedFolderThatCannotBeMovedPutsTheDisplacedFolderBack) {
    // The earlier 1.4.0 folder is moved aside and, when activation fails, put back with its
    // content, leaving rollback empty.
    WriteBytes(fixture_.versionFolder(L"1.4.0") / L"earlier.txt", "an earlier 1.4.0");
    const dist::UniqueFileHandle held = HoldStagedFolder();

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Cannot activate staged Launcher directory.");
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture_.versionFolder(L"1.4.0")),
              std::vector<std::wstring>{L"earlier.txt"});
    EXPECT_EQ(LauncherReleaseFixture::Names(fixture_.launcherFolder() / L"rollback"),
              std::vector<std::wstring>{});
    EXPECT_EQ(LauncherReleaseFixture::Names(Staged()),
              (std::vector<std::wstring>{L"VelmoranLauncher.exe", L"VelmoranUpdater.exe"}));
    ExpectStableCopies(installed_, installed_);
    ExpectActive(L"1.3.0");
}

TEST_F(InstallLauncherEndsEarly, RollbackPointerThatCannotBeWrittenLeavesThePreviousVersionActive) {
    // With no earlier 1.4.0, nothing needs moving aside; the first use of rollback is writing its
    // pointer, which needs a temporary file inside it.
    PutFile(fixture_.launcherFolder() / L"rollback");

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome,
                     L"Cannot preserve Launcher rollback pointer: Cannot create atomic temporary file: ");
    ExpectNoStagedFolder();
    // The new version folder is already in place, so it is placed before the rollback pointer is
    // written.
    ExpectVersionFrom(L"1.4.0", offered_);
    ExpectVersionFrom(L"1.3.0", installed_);
    ExpectStableCopies(installed_, installed_);
    ExpectActive(L"1.3.0");
}

TEST_F(InstallLauncherEndsEarly, StableCopyThatCannotBeReplacedLeavesThePreviousVersionActive) {
    // Failing at the stable updater shows the steps before it done: version folder placed,
    // rollback pointer written and stable bootstrap replaced.
    PutFolder(Stable(L"VelmoranUpdater.exe"));

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Atomic rename failed: ");
    ExpectNoStagedFolder();
    ExpectVersionFrom(L"1.4.0", offered_);
    EXPECT_EQ(dist::ReadFileText(Stable(L"VelmoranBootstrap.exe")),
              dist::ReadFileText(offered_ / L"VelmoranBootstrap.exe"));
    EXPECT_TRUE(std::filesystem::exists(Stable(L"VelmoranUpdater.exe") / L"inside.txt"));
    ExpectActive(L"1.3.0");
    EXPECT_EQ(dist::ReadFileText(fixture_.rollbackPointer()), LauncherReleaseFixture::Pointer(L"1.3.0"));
}

TEST_F(InstallLauncherEndsEarly, PointerThatCannotBeReplacedLeavesTheNewVersionInstalledButInactive) {
    // The active pointer comes last: stable copies are already the offered ones when its
    // replacement fails.
    PutFolder(fixture_.activePointer());  // reads as no active launcher

    const dist::UpdateOutcome outcome = Install();
    ExpectFailedWith(outcome, L"Atomic rename failed: ");
    ExpectNoStagedFolder();
    ExpectVersionFrom(L"1.4.0", offered_);
    ExpectStableCopies(offered_, offered_);
    EXPECT_TRUE(std::filesystem::exists(fixture_.activePointer() / L"inside.txt"));
    // A folder where the pointer belongs reads as no active launcher, so no rollback pointer is
    // written.
    EXPECT_FALSE(std::filesystem::exists(fixture_.rollbackPointer()));  // no pointer was found to keep
}
