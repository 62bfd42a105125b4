// InstallGameUpdate from a published feed into a real install root: the
// roads that activate, the ones that end early, and what each leaves on disk.
#include <gtest/gtest.h>

#include "distribution/game_install.h"
#include "distribution/payload.h"
#include "tests/install/install_fixture.h"
#include "tests/support/test_servers.h"

namespace dist = velmo::distribution;
using namespace velmo::test;

namespace {

// The older release most tests install first; published at revision 1, its folder is expected
// under versions/ as kOldName.
constexpr dist::GameVersion kOld{1, 0, 0, 0};
// The newer release, published at revision 5 throughout; it already exceeds kOld at the second
// version part.
constexpr dist::GameVersion kNew{1, 2, 3, 4};
// Folder names expected under versions/ and in activeDirectory for kOld at revision 1 and kNew at
// revision 5. They are spelled out rather than built with VersionName, so a change in folder
// naming fails the tests.
const std::string kOldName = "1.0.00.0-r1";
const std::string kNewName = "1.2.03.4-r5";

// Narrows installer messages and errors to UTF-8 for gtest failure output and string comparisons.
std::string Text(const std::wstring& wide) { return dist::WideToUtf8(wide); }

// Returns the activeDirectory of a pointer file such as rollback/current.previous.json. A parse
// failure yields "unparsable: " plus the error, so a comparison fails showing the reason instead
// of stopping the test.
std::string PointerDirectory(const std::filesystem::path& file) {
    dist::GamePointer pointer;
    std::wstring error;
    if (!dist::ParseGamePointer(dist::ReadFileText(file), pointer, error)) {
        return "unparsable: " + Text(error);
    }
    return Text(pointer.activeDirectory);
}

// One install root and one feed folder per test, run against each feed kind.
class InstallRoad : public ::testing::TestWithParam<FeedKind> {
protected:
    // Runs the installer on this test's root with the feed reached in the current parameter's way,
    // sending progress to progress_. The downgrade and reinstall tests show that force lets an
    // older or equal package install.
    dist::UpdateOutcome Install(const PublishedRelease& release, bool force = false) {
        return dist::InstallGameUpdate(Location(release), root_.path(), force, progress_.Callback());
    }
    // Publishes `version` and installs it, checking that it became active.
    PublishedRelease InstallActive(dist::GameVersion version, std::uint32_t revision) {
        // Publishes with no extra files, into the same served folder that Location later resolves
        // against.
        const PublishedRelease release = Publish(feed_.path(), version, revision);
        const dist::UpdateOutcome outcome = Install(release);
        // EXPECT rather than ASSERT, so a failed setup install still returns the release and the
        // test goes on to report its own checks.
        EXPECT_TRUE(outcome.activated) << Text(outcome.message);
        // Clears the setup run's reports, so a later Phases() or reports() sees only the test's
        // own install.
        progress_ = ProgressLog();
        return release;
    }
    std::wstring Location(const PublishedRelease& release) const {
        // For HTTPS the feed path is made relative to the served folder, for example
        // <served>/a/active.php becomes a/active.php with forward slashes, and joined to the
        // server's HTTPS address. The local kinds use FeedLocation.
        if (GetParam() == FeedKind::Https) {
            return feed_.Url(servers_.https, release.feed.lexically_relative(feed_.path()).generic_wstring());
        }
        return FeedLocation(GetParam(), release);
    }
    // Joins a path under the install root; the tests' backslash literals resolve as nested folders
    // on Windows.
    std::filesystem::path Root(const std::wstring& relative) const { return root_ / relative; }

    // Every kind reads the same published folder; nginx serves it for HTTPS.
    TestServers servers_ = LoadTestServers().value_or(TestServers{});
    // Declared after servers_ because members initialise in declaration order, and the served
    // folder is built from the already-loaded servers.
    ServedFolder feed_{servers_};
    // The install root; the fresh-install test relies on it holding no current.json at the start.
    TempFolder root_;
    // Receives reports from Install; tests that run several installs reset it between runs.
    ProgressLog progress_;
};

// A first install into an empty root. It checks every outcome field, the unpacked extra file, the
// exact current.json text, the four top-level folders and the progress sequence.
TEST_P(InstallRoad, FreshInstallActivatesReportsEveryPhaseAndLeavesStagingEmpty) {
    const PublishedRelease release = Publish(feed_.path(), kNew, 5, {{"data/levels/one.txt", "level"}});
    const dist::UpdateOutcome outcome = Install(release);

    ExpectOutcome(outcome, ActivatedOutcome(/*newerVersion=*/true));
    ExpectActiveAndValid(root_.path(), kNewName);
    // The extra file published beside the executable lands at the same relative path inside the
    // version folder.
    EXPECT_EQ(dist::ReadFileText(Root(L"versions\\1.2.03.4-r5\\data\\levels\\one.txt")), "level");
    // Compared byte for byte, so any change in key order, indentation or the trailing newline of
    // the serialised pointer fails here.
    EXPECT_EQ(dist::ReadFileText(Root(L"current.json")),
              "{\n  \"gameVersion\": \"1.2.03.4\",\n  \"packageRevision\": 5,\n"
              "  \"activeDirectory\": \"versions/1.2.03.4-r5\"\n}\n");
    // Nothing was active: no rollback pointer is invented.
    EXPECT_FALSE(Exists(Root(L"rollback\\current.previous.json")));
    EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());
    // All four folders exist after a first install, even those this run leaves unused.
    for (const wchar_t* folder : {L"staging", L"versions", L"rollback", L"logs"}) {
        EXPECT_TRUE(std::filesystem::is_directory(Root(folder))) << Text(folder);
    }

    // packageSize from the published manifest is the byte count the last DOWNLOAD and VERIFY
    // reports must reach.
    const std::uint64_t size = release.fields.packageSize;
    EXPECT_EQ(progress_.Phases(),
              (std::vector<std::wstring>{L"DOWNLOAD", L"VERIFY", L"INSTALL", L"ACTIVATE"}));
    const auto& reports = progress_.reports();
    // Indexing from the end assumes VERIFY, INSTALL and ACTIVATE each report once. That makes the
    // fourth-from-last report the final DOWNLOAD one, and earlier partial DOWNLOAD reports may
    // come before it.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[reports.size() - 4].done, size);  // the last DOWNLOAD report: everything copied
    EXPECT_EQ(reports[reports.size() - 4].total, size);
    EXPECT_EQ(reports[reports.size() - 3].done, size);
    EXPECT_EQ(reports[reports.size() - 3].total, size);
    // INSTALL and ACTIVATE each report a single step, done 1 of total 1, rather than bytes.
    for (std::size_t index = reports.size() - 2; index < reports.size(); ++index) {
        EXPECT_EQ(reports[index].done, 1u);
        EXPECT_EQ(reports[index].total, 1u);
    }
}

// An update over an installed kOld. Both version folders remain, and the old current.json text is
// saved verbatim as the rollback pointer.
TEST_P(InstallRoad, UpdateKeepsTheOldVersionAndSavesItsPointerForRollback) {
    InstallActive(kOld, 1);
    const std::string oldPointer = dist::ReadFileText(Root(L"current.json"));
    const PublishedRelease release = Publish(feed_.path(), kNew, 5);

    const dist::UpdateOutcome outcome = Install(release);
    ExpectOutcome(outcome, ActivatedOutcome(/*newerVersion=*/true));
    ExpectActiveAndValid(root_.path(), kNewName);
    EXPECT_EQ(dist::ReadFileText(Root(L"rollback\\current.previous.json")), oldPointer);
    EXPECT_EQ(Listing(Root(L"versions")), (std::vector<std::string>{kOldName, kNewName}));
    std::wstring error;
    // The kept old folder still verifies against a hand-built pointer, showing the update left its
    // contents alone.
    EXPECT_TRUE(dist::VerifyInstalledGame(root_.path(), {kOld, 1, L"versions/1.0.00.0-r1"}, error))
        << Text(error);
    EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());
}

TEST_P(InstallRoad, InstalledPackageIsCurrentDownloadsNothing) {
    const PublishedRelease release = InstallActive(kNew, 5);
    // Were anything fetched, the missing package would fail the run.
    std::filesystem::remove(release.package);

    const dist::UpdateOutcome outcome = Install(release);
    ExpectOutcome(outcome, CurrentOutcome());
    // No reports at all: the run decided the package was current before any phase began.
    EXPECT_TRUE(progress_.reports().empty());
    EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());
    ExpectActiveAndValid(root_.path(), kNewName);
}

// The same older package is offered twice. Unforced, it is reported current and nothing changes;
// forced, it installs with newerVersion false, and the newer pointer becomes the rollback pointer.
TEST_P(InstallRoad, OlderPackageIsCurrentUnlessForcedThenItIsInstalledAsADowngrade) {
    InstallActive(kNew, 5);
    const std::string newPointer = dist::ReadFileText(Root(L"current.json"));
    const PublishedRelease older = Publish(feed_.path(), kOld, 1);

    const dist::UpdateOutcome unforced = Install(older);
    ExpectOutcome(unforced, CurrentOutcome());
    ExpectActiveAndValid(root_.path(), kNewName);

    const dist::UpdateOutcome forced = Install(older, true);
    ExpectOutcome(forced, ActivatedOutcome(/*newerVersion=*/false));
    ExpectActiveAndValid(root_.path(), kOldName);
    EXPECT_EQ(dist::ReadFileText(Root(L"rollback\\current.previous.json")), newPointer);
    // The forced downgrade adds the old folder beside the newer one and removes neither.
    EXPECT_EQ(Listing(Root(L"versions")), (std::vector<std::string>{kOldName, kNewName}));
}

TEST_P(InstallRoad, ReinstallOfTheSameVersionMovesTheOldFolderToRollback) {
    const PublishedRelease release = InstallActive(kNew, 5);
    // Something only the old folder holds, to find it again afterwards.
    WriteBytes(Root(L"versions\\1.2.03.4-r5\\healthy.marker"), "old");

    // Forcing is what lets an equal version install; unforced, the run would report it current, as
    // the previous test shows.
    const dist::UpdateOutcome outcome = Install(release, true);
    ExpectOutcome(outcome, ActivatedOutcome(/*newerVersion=*/false));
    ExpectActiveAndValid(root_.path(), kNewName);
    // The marker being gone shows that the active folder was replaced by a freshly unpacked one,
    // not merged into.
    EXPECT_FALSE(Exists(Root(L"versions\\1.2.03.4-r5\\healthy.marker")));
    // The rollback pointer names the same folder as the new active pointer, because both are the
    // same version.
    EXPECT_EQ(PointerDirectory(Root(L"rollback\\current.previous.json")), "versions/" + kNewName);

    // Everything in rollback except the pointer file should be the single folder moved aside.
    std::vector<std::string> replaced;
    for (const std::string& name : Listing(Root(L"rollback"))) {
        if (name != "current.previous.json") {
            replaced.push_back(name);
        }
    }
    ASSERT_EQ(replaced.size(), 1u);
    const std::string prefix = kNewName + "-replaced-";
    // rfind with a start of 0 can only match at position 0, so this is a prefix test.
    ASSERT_EQ(replaced[0].rfind(prefix, 0), 0u) << replaced[0];
    // Only that the suffix after -replaced- is a non-empty run of decimal digits is checked, not
    // its value.
    const std::string ticks = replaced[0].substr(prefix.size());
    EXPECT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << ticks;
    // The old marker inside the moved folder shows that the previous folder itself was moved
    // aside, not copied.
    EXPECT_EQ(dist::ReadFileText(Root(L"rollback") / dist::Utf8ToWide(replaced[0]) / L"healthy.marker"),
              "old");
}

TEST_P(InstallRoad, PackageWithTheWrongSizeOrHashIsDeletedAndTheNextRunFetchesItAgain) {
    struct Case {
        const char* name;
        void (*damage)(ManifestFields&);
        const wchar_t* message;
    };
    // Each case damages one manifest field so it disagrees with the package, which stays as
    // published.
    const Case cases[] = {
        {"size", [](ManifestFields& f) { f.packageSize += 1; },
         L"Package size mismatch. Corrupt staging package deleted."},
        {"sha256", [](ManifestFields& f) { f.sha256 = std::string(64, 'A'); },
         L"SHA-256 mismatch. Package rejected and staging deleted."},
    };
    // kOld is installed first, so each case can check that a rejected package leaves it active.
    InstallActive(kOld, 1);
    const PublishedRelease release = Publish(feed_.path(), kNew, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage goes on a copy, leaving release.fields intact for restoring the manifest
        // afterwards.
        ManifestFields damaged = release.fields;
        c.damage(damaged);
        std::wstring error;
        ASSERT_TRUE(RewriteManifest(release, damaged, true, error)) << Text(error);

        progress_ = ProgressLog();
        // Snapshot of versions/, so the comparison below proves a rejected package adds no folder.
        const std::vector<std::string> versionsBefore = Listing(Root(L"versions"));
        const dist::UpdateOutcome outcome = Install(release);
        ExpectOutcome(outcome, {.succeeded = false,
                                .newerVersion = true,
                                .activated = false,
                                .rolledBack = false,
                                .message = c.message});
        EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());  // neither the package nor its ".part"
        // The run ends within DOWNLOAD, so both mismatches are caught before any VERIFY report.
        EXPECT_EQ(progress_.Phases(), std::vector<std::wstring>{L"DOWNLOAD"});
        ExpectActiveAndValid(root_.path(), kOldName);
        EXPECT_EQ(Listing(Root(L"versions")), versionsBefore);

        // Restoring the published fields makes the same package acceptable again for the retry.
        ASSERT_TRUE(RewriteManifest(release, release.fields, true, error)) << Text(error);
        progress_ = ProgressLog();
        const dist::UpdateOutcome retried = Install(release);
        EXPECT_TRUE(retried.activated) << Text(retried.message);
        ASSERT_FALSE(progress_.reports().empty());
        EXPECT_EQ(progress_.reports().front().phase, L"DOWNLOAD");
        // A first report of at most 1 MiB (1048576 bytes) shows the retry began near the first
        // byte rather than resuming from a kept partial file.
        EXPECT_LE(progress_.reports().front().done, 1048576u);  // from the first byte again
        ExpectActiveAndValid(root_.path(), kNewName);

        // Back to the old version for the next case.
        ASSERT_TRUE(dist::RollbackGame(root_.path()).succeeded);
    }
}

TEST_P(InstallRoad, PackageWithoutPayloadManifestLeavesNeitherItsFolderNorThePackage) {
    InstallActive(kOld, 1);
    PublishedRelease release = Publish(feed_.path(), kNew, 5);
    // The payload manifest is removed, the folder repacked, and the new size and hash written into
    // the manifest. The package then passes the download checks and fails only when its contents
    // are checked.
    std::filesystem::remove(release.versionFolder / L"payload-manifest.json");
    std::wstring error;
    ASSERT_TRUE(PackFolder(release.versionFolder, release.package, error)) << Text(error);
    const auto facts = DescribeFile(release.package, error);
    ASSERT_TRUE(facts) << Text(error);
    // Without the repacked file's own size and hash, the run would stop at a mismatch during
    // DOWNLOAD instead.
    release.fields.packageSize = facts->size;
    release.fields.sha256 = facts->sha256;
    ASSERT_TRUE(RewriteManifest(release, release.fields, true, error)) << Text(error);

    const dist::UpdateOutcome outcome = Install(release);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    EXPECT_FALSE(outcome.activated);
    EXPECT_EQ(outcome.message, L"Payload file manifest is missing.");
    EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());
    EXPECT_EQ(Listing(Root(L"versions")), std::vector<std::string>{kOldName});
    // The failure comes during VERIFY, after the download checks passed.
    EXPECT_EQ(progress_.Phases(), (std::vector<std::wstring>{L"DOWNLOAD", L"VERIFY"}));
    ExpectActiveAndValid(root_.path(), kOldName);
}

TEST_P(InstallRoad, MissingPackageFailsWithTheCopyErrorAndChangesNothing) {
    InstallActive(kOld, 1);
    const PublishedRelease release = Publish(feed_.path(), kNew, 5);
    std::filesystem::remove(release.package);

    const dist::UpdateOutcome outcome = Install(release);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    // The message depends on the feed kind: the web server answers 404, while the local kinds fail
    // to open the source file and name its path.
    EXPECT_EQ(outcome.message, GetParam() == FeedKind::Https
                                   ? std::wstring(L"Update server returned HTTP 404")
                                   : L"Cannot open source package: " + release.package.native());
    EXPECT_TRUE(StagingLeftovers(Root(L"staging")).empty());
    ExpectActiveAndValid(root_.path(), kOldName);
}

// Names each instantiation after its feed kind, so test names end in /LocalFolder, /FileUrl or
// /Https.
std::string ParamName(const ::testing::TestParamInfo<FeedKind>& info) { return FeedKindName(info.param); }

// Runs every InstallRoad test once per feed kind; the Https runs use the servers LoadTestServers
// provides.
INSTANTIATE_TEST_SUITE_P(Feeds, InstallRoad,
                         ::testing::Values(FeedKind::LocalFolder, FeedKind::FileUrl, FeedKind::Https),
                         ParamName);

// Manifests refused before anything is downloaded: every flag stays false.
TEST(InstallRefusal, UnknownChannelOrUntrustedManifestEndsBeforeTheDownload) {
    struct Case {
        const char* channel;
        const char* signatureMode;
        const wchar_t* message;
    };
    // 'STABLE' differs from 'stable' only by case, and the last case shows 'stable' passes the
    // channel check, so the channel comparison is case-sensitive and exact. 'Test' and 'test '
    // vary a name by case or a trailing space.
    const Case cases[] = {
        {"Test", "TEST_MODE_HTTPS_SHA256", L"Unknown distribution channel."},
        {"STABLE", "TEST_MODE_HTTPS_SHA256", L"Unknown distribution channel."},
        {"beta", "TEST_MODE_HTTPS_SHA256", L"Unknown distribution channel."},
        {"test ", "TEST_MODE_HTTPS_SHA256", L"Unknown distribution channel."},
        {"stable", "PRODUCTION", L"Manifest signature mode is not approved for the tester channel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        // Fresh feed and root per case, so no case sees files left by the one before.
        TempFolder feed;
        TempFolder root;
        PublishedRelease release = Publish(feed.path(), kNew, 5);
        release.fields.channel = c.channel;
        release.fields.signatureMode = c.signatureMode;
        std::wstring error;
        ASSERT_TRUE(RewriteManifest(release, release.fields, true, error)) << Text(error);
        ProgressLog progress;
        // Forced, so a refusal cannot come from the version comparison; the feed is given as a
        // local path.
        const dist::UpdateOutcome outcome =
            dist::InstallGameUpdate(release.feed.native(), root.path(), true, progress.Callback());
        ExpectOutcome(outcome, {.succeeded = false,
                                .newerVersion = false,
                                .activated = false,
                                .rolledBack = false,
                                .message = c.message});
        EXPECT_TRUE(progress.reports().empty());
        // Listing is empty for a missing folder too, so this holds whether staging was never
        // created or left empty.
        EXPECT_TRUE(Listing(root / L"staging").empty());
        EXPECT_FALSE(Exists(root / L"current.json"));
    }
}

TEST(InstallRefusal, FeedThatCannotBeReadEndsWithItsErrorAndNoFlags) {
    TempFolder root;
    // No feed folder exists, and the run gets an empty progress callback.
    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate((root / L"no-feed" / L"active.php").native(), root.path(), false, {});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.newerVersion);
    EXPECT_EQ(outcome.message, L"Update manifest cannot be read.");
    EXPECT_FALSE(Exists(root / L"current.json"));
}

// The offered (version, revision) against the active one: the version parts
// in order, then the revision, as unsigned numbers.
TEST(InstallNewer, VersionAndRevisionAreComparedInOrder) {
    struct Case {
        dist::GameVersion active;
        std::uint32_t activeRevision;
        dist::GameVersion offered;
        std::uint32_t offeredRevision;
        bool newer;
    };
    // A build of 4000000000 exceeds the signed 32-bit maximum of 2147483647. Read as signed, it
    // would turn negative and flip the last two cases.
    const Case cases[] = {
        {{1, 2, 3, 4}, 5, {1, 2, 3, 4}, 6, true},            // same version, higher revision
        {{1, 2, 3, 4}, 5, {1, 2, 3, 5}, 1, true},            // higher version, lower revision
        {{1, 2, 3, 4}, 5, {1, 2, 2, 9}, 9, false},           // lower patch, higher build
        {{1, 2, 3, 4}, 5, {1, 2, 3, 4}, 5, false},           // equal
        {{1, 9, 0, 0}, 0, {2, 0, 0, 0}, 0, true},            // major decides first
        {{0, 0, 0, 4000000000u}, 0, {0, 0, 1, 0}, 0, true},  // unsigned, not signed
        {{0, 0, 1, 0}, 0, {0, 0, 0, 4000000000u}, 0, false},
    };
    for (const Case& c : cases) {
        const std::string trace =
            VersionName(c.active, c.activeRevision) + " -> " + VersionName(c.offered, c.offeredRevision);
        SCOPED_TRACE(trace);
        TempFolder feed;
        TempFolder root;
        const PublishedRelease release = Publish(feed.path(), c.offered, c.offeredRevision);
        // Only the pointer matters for the comparison.
        std::wstring error;
        // The activeDirectory is built with VersionName, but that folder is never created; the
        // comparison is reached without it.
        const dist::GamePointer active{
            c.active, c.activeRevision,
            L"versions/" + dist::Utf8ToWide(VersionName(c.active, c.activeRevision))};
        ASSERT_TRUE(
            dist::WriteFileAtomically(root / L"current.json", dist::SerializeGamePointer(active), error));
        // Unforced, so the version comparison alone decides whether the package is installed.
        const dist::UpdateOutcome outcome =
            dist::InstallGameUpdate(release.feed.native(), root.path(), false, {});
        EXPECT_EQ(outcome.newerVersion, c.newer);
        // activated follows newer: an older or equal offer is reported current and activates
        // nothing.
        EXPECT_EQ(outcome.activated, c.newer) << Text(outcome.message);
        // Both results count as success, including the newer offer installed over an active folder
        // that never existed.
        EXPECT_TRUE(outcome.succeeded) << Text(outcome.message);
    }
}

// Each write or rename of the activation failing, forced by something of the
// wrong kind standing where a folder or file is expected. The previously
// active version stays active in every case.
TEST(InstallEndsEarly, FolderInTheWayThatCannotBeMovedKeepsTheVerifiedStagingFolder) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease release = Publish(feed.path(), kNew, 5);
    ASSERT_TRUE(dist::InstallGameUpdate(release.feed.native(), root.path(), false, {}).activated);
    // A plain file replaces the rollback folder, so moving the active folder aside during the
    // forced reinstall fails.
    std::filesystem::remove_all(root / L"rollback");
    WriteBytes(root / L"rollback", "a file where the folder belongs");

    const dist::UpdateOutcome outcome = dist::InstallGameUpdate(release.feed.native(), root.path(), true, {});
    EXPECT_FALSE(outcome.succeeded);
    // newerVersion is false because the offer is the version already active.
    EXPECT_FALSE(outcome.newerVersion);
    EXPECT_FALSE(outcome.activated);
    EXPECT_EQ(outcome.message, L"Cannot preserve replaced version for rollback.");
    // Staging keeps the package and the unpacked .installing folder, and the next check shows that
    // folder still verifies.
    EXPECT_EQ(Listing(root / L"staging"),
              (std::vector<std::string>{kNewName + ".installing", kNewName + ".zip"}));
    std::wstring error;
    EXPECT_TRUE(dist::VerifyPayloadManifest(root / L"staging" / L"1.2.03.4-r5.installing", error))
        << Text(error);
    ExpectActiveAndValid(root.path(), kNewName);
}

TEST(InstallEndsEarly, StagingFolderThatCannotBeMovedLeavesThePackageAndTheFolder) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease release = Publish(feed.path(), kNew, 5);
    // A file named versions blocks moving the staged folder into place on a first install.
    WriteBytes(root / L"versions", "a file where the folder belongs");

    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(release.feed.native(), root.path(), false, {});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    EXPECT_EQ(outcome.message, L"Cannot move staged version into versions directory.");
    EXPECT_EQ(Listing(root / L"staging"),
              (std::vector<std::string>{kNewName + ".installing", kNewName + ".zip"}));
    // No pointer was written, so the root still has no active version.
    EXPECT_FALSE(Exists(root / L"current.json"));
}

// Regression: a reinstall of the active version moves its folder aside
// before the staged one takes its place; when that second rename failed, the
// folder stayed in rollback and current.json named nothing. Wine renames a
// folder even with a file open inside, so the staged folder is taken away at
// "INSTALL" (after the payload check, before the renames) to make the second
// rename fail.
TEST(InstallEndsEarly, ReinstallWhoseStagedFolderCannotMoveKeepsTheActiveVersionInPlace) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease release = Publish(feed.path(), kNew, 5);
    ASSERT_TRUE(dist::InstallGameUpdate(release.feed.native(), root.path(), false, {}).activated);
    const std::string active = dist::ReadFileText(root / L"current.json");

    // Acts only on reports whose phase is INSTALL, moving the staged folder out of staging. The
    // rename that should bring it into versions/ then fails.
    const dist::ProgressCallback takeStagedFolder = [&](std::uint64_t, std::uint64_t,
                                                        std::wstring_view phase) {
        if (phase == L"INSTALL") {
            std::filesystem::rename(root / L"staging" / (kNewName + ".installing"), root / L"taken-away");
        }
    };
    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(release.feed.native(), root.path(), true, takeStagedFolder);

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.activated);
    EXPECT_EQ(outcome.message, L"Cannot move staged version into versions directory.");
    // current.json is unchanged byte for byte, and the active folder still verifies, so the folder
    // moved aside was returned.
    EXPECT_EQ(dist::ReadFileText(root / L"current.json"), active);
    ExpectActiveAndValid(root.path(), kNewName);
    // No -replaced- folder may remain in rollback after the failed reinstall.
    for (const std::string& name : Listing(root / L"rollback")) {
        EXPECT_EQ(name.find("-replaced-"), std::string::npos) << name;  // moved back, not kept aside
    }
}

TEST(InstallEndsEarly, RollbackPointerThatCannotBeWrittenLeavesThePreviousVersionActive) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease old = Publish(feed.path(), kOld, 1);
    ASSERT_TRUE(dist::InstallGameUpdate(old.feed.native(), root.path(), false, {}).activated);
    const PublishedRelease release = Publish(feed.path(), kNew, 5);
    // A plain file where the rollback folder belongs makes writing the rollback pointer fail,
    // since its temporary file cannot be created.
    std::filesystem::remove_all(root / L"rollback");
    WriteBytes(root / L"rollback", "a file where the folder belongs");

    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(release.feed.native(), root.path(), false, {});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    EXPECT_FALSE(outcome.activated);
    // Only the message's start is fixed; the rest carries the underlying error text.
    EXPECT_EQ(
        outcome.message.rfind(L"Cannot preserve rollback pointer: Cannot create atomic temporary file: ", 0),
        0u)
        << Text(outcome.message);
    // The new folder was already moved into versions/ when the pointer write failed, and it stays
    // there while kOld remains active.
    EXPECT_EQ(Listing(root / L"versions"), (std::vector<std::string>{kOldName, kNewName}));
    // Only the package is left in staging, since the .installing folder had already been moved.
    EXPECT_EQ(Listing(root / L"staging"), std::vector<std::string>{kNewName + ".zip"});
    ExpectActiveAndValid(root.path(), kOldName);
}

TEST(InstallEndsEarly, PointerThatCannotBeReplacedKeepsThePackageAndReportsTheWriteError) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease release = Publish(feed.path(), kNew, 5);
    // A folder at current.json's path is read as no installation; the pointer's final rename onto
    // that path then fails.
    std::filesystem::create_directories(root / L"current.json");  // reads as no installation

    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(release.feed.native(), root.path(), false, {});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    EXPECT_FALSE(outcome.activated);
    EXPECT_EQ(outcome.message.rfind(L"Atomic rename failed: ", 0), 0u) << Text(outcome.message);
    EXPECT_EQ(Listing(root / L"versions"), std::vector<std::string>{kNewName});
    EXPECT_EQ(Listing(root / L"staging"), (std::vector<std::string>{kNewName + ".zip"}));
    // No rollback pointer is written, since nothing was active.
    EXPECT_FALSE(Exists(root / L"rollback" / L"current.previous.json"));
}

// Regression: a local copy that ends short or long gives DownloadFile no text
// of its own, and the install reported a failure with an empty message. A
// file under /proc reports a size of 0 and then yields bytes, which is such
// a copy; Wine shows the Linux root as drive Z:.
TEST(InstallEndsEarly, LocalCopyOfTheWrongLengthStillSaysWhyTheInstallFailed) {
    // Skipped where the Z: drive is absent, since the test needs its /proc file.
    if (!Exists(L"Z:\\proc\\version")) {
        GTEST_SKIP() << "needs Wine's Z: drive";
    }
    TempFolder feed;
    TempFolder root;
    PublishedRelease release = Publish(feed.path(), kNew, 5);
    // Only the package URL changes; the manifest keeps the published size and hash, which the
    // /proc file's copy does not match.
    release.fields.packageUrl = "file:///Z:/proc/version";
    std::wstring error;
    ASSERT_TRUE(RewriteManifest(release, release.fields, true, error)) << Text(error);

    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(release.feed.native(), root.path(), false, {});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.newerVersion);
    EXPECT_EQ(outcome.message, L"Package download is incomplete.");
    // The wrong-length copy is not left in staging as the package.
    EXPECT_FALSE(Exists(root / L"staging" / L"1.2.03.4-r5.zip"));
}

}  // namespace
