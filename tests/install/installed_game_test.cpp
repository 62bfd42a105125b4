// The operations on an installed game: reading the active pointer, verifying
// the version it names, rolling back to the saved pointer and repairing.
#include <gtest/gtest.h>

#include "distribution/game_install.h"
#include "tests/install/install_fixture.h"

namespace dist = velmo::distribution;
using namespace velmo::test;

namespace {

// Converts wide error text to UTF-8 so gtest can print it.
std::string Text(const std::wstring& wide) { return dist::WideToUtf8(wide); }

// Folder names under versions for the two releases the fixture installs.
const std::string kOldName = "1.0.00.0-r1";
const std::string kNewName = "1.2.03.4-r5";

// Two installed versions, the newer active and the older saved for rollback.
class InstalledGame : public ::testing::Test {
protected:
    // The older release is installed first and the newer second, so the newer is active and the
    // saved rollback pointer names the older; a failed ASSERT here stops the test before its body
    // runs.
    void SetUp() override {
        old_ = Publish(feed_.path(), {1, 0, 0, 0}, 1);
        ASSERT_TRUE(dist::InstallGameUpdate(old_.feed.native(), root_.path(), false, {}).activated);
        new_ = Publish(feed_.path(), {1, 2, 3, 4}, 5);
        ASSERT_TRUE(dist::InstallGameUpdate(new_.feed.native(), root_.path(), false, {}).activated);
    }
    std::filesystem::path Root(const std::wstring& relative) const { return root_ / relative; }
    // Uses EXPECT because this function returns a value; a missing pointer fails the test and
    // yields a default GamePointer instead of aborting.
    dist::GamePointer Active() const {
        const auto pointer = ActivePointer(root_.path());
        EXPECT_TRUE(pointer);
        return pointer.value_or(dist::GamePointer{});
    }

    TempFolder feed_;
    TempFolder root_;
    PublishedRelease old_;
    PublishedRelease new_;
};

TEST_F(InstalledGame, ReadActiveGamePointerGivesTheActivePointer) {
    // The sentinel shows that a successful read leaves the error untouched.
    std::wstring error = L"untouched";
    const auto pointer = dist::ReadActiveGamePointer(root_.path(), error);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->gameVersion, (dist::GameVersion{1, 2, 3, 4}));
    EXPECT_EQ(pointer->packageRevision, 5u);
    // The active directory is stored relative to the root with a forward slash.
    EXPECT_EQ(pointer->activeDirectory, L"versions/1.2.03.4-r5");
    EXPECT_EQ(error, L"untouched");
}

TEST(ReadActiveGamePointer, MissingEmptyFolderOrUnsafePointerGivesNothingWithTheReason) {
    struct Case {
        const char* name;
        // Prepares the root for one case; the lambdas capture nothing, so they convert to this
        // function pointer.
        void (*make)(const std::filesystem::path& root);
        const wchar_t* error;
    };
    // Cases: no pointer file, an empty file, a folder with the pointer's name, and a pointer whose
    // directory climbs out of the root with "..".
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, L"No installed game version."},
        {"empty", [](const std::filesystem::path& root) { WriteBytes(root / L"current.json", ""); },
         L"current.json is incomplete."},
        {"folder",
         [](const std::filesystem::path& root) { std::filesystem::create_directory(root / L"current.json"); },
         L"current.json is incomplete."},
        {"unsafe",
         [](const std::filesystem::path& root) {
             WriteBytes(
                 root / L"current.json",
                 "{\"gameVersion\": \"1.0.00.0\", \"packageRevision\": 1, \"activeDirectory\": \"../x\"}");
         },
         L"current.json active directory is unsafe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        c.make(root.path());
        std::wstring error;
        EXPECT_FALSE(dist::ReadActiveGamePointer(root.path(), error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(InstalledGame, VerifyInstalledGameChecksTheExecutableAndEveryPayloadFile) {
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path& version);
        std::wstring errorStart;
    };
    const Case cases[] = {
        {"executable missing",
         [](const std::filesystem::path& v) { std::filesystem::remove(v / L"VelmoranSummit.exe"); },
         L"Installed game executable is missing."},
        {"executable is a folder",
         [](const std::filesystem::path& v) {
             // A folder with the executable's name counts as a missing executable.
             std::filesystem::remove(v / L"VelmoranSummit.exe");
             std::filesystem::create_directory(v / L"VelmoranSummit.exe");
         },
         L"Installed game executable is missing."},
        {"payload manifest missing",
         [](const std::filesystem::path& v) { std::filesystem::remove(v / L"payload-manifest.json"); },
         L"Payload file manifest is missing."},
        {"payload file changed, same size",
         [](const std::filesystem::path& v) { WriteBytes(v / L"data" / L"version.txt", "1.2.03.4-r6"); },
         L"Payload SHA-256 mismatch: "},
        {"payload file missing",
         [](const std::filesystem::path& v) { std::filesystem::remove(v / L"data" / L"version.txt"); },
         L"Payload file missing or has wrong size: "},
    };
    std::wstring error;
    // Baseline: the undamaged install verifies before any case runs.
    ASSERT_TRUE(dist::VerifyInstalledGame(root_.path(), Active(), error)) << Text(error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a copy of the active version in a fresh root, so the fixture's install
        // stays intact for the next case and for the final check; the active pointer still names
        // the version by its relative folder.
        TempFolder copy;
        std::filesystem::create_directories(copy / L"versions");
        std::filesystem::copy(Root(L"versions\\1.2.03.4-r5"), copy / L"versions" / L"1.2.03.4-r5",
                              std::filesystem::copy_options::recursive);
        c.damage(copy / L"versions" / L"1.2.03.4-r5");
        error.clear();
        EXPECT_FALSE(dist::VerifyInstalledGame(copy.path(), Active(), error));
        // Starts-with check; the message goes on to name the file at fault.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << Text(error);
    }
    // Files no record names are not looked at.
    WriteBytes(Root(L"versions\\1.2.03.4-r5\\healthy.marker"), "");
    EXPECT_TRUE(dist::VerifyInstalledGame(root_.path(), Active(), error)) << Text(error);
}

TEST_F(InstalledGame, RollbackRestoresThePreviousVersionAndKeepsTheRollbackFile) {
    // The pointer saved by the second install, which names the older version.
    const std::string saved = dist::ReadFileText(Root(L"rollback\\current.previous.json"));
    const auto versionsBefore = Listing(Root(L"versions"));
    for (int run = 0; run < 2; ++run) {  // the file is read, not consumed
        SCOPED_TRACE(run);
        const dist::UpdateOutcome outcome = dist::RollbackGame(root_.path());
        ExpectOutcome(outcome, {.succeeded = true,
                                .newerVersion = false,
                                .activated = true,
                                .rolledBack = true,
                                .message = L"Previous working version restored."});
        ExpectActiveAndValid(root_.path(), kOldName);
        // After rollback the active pointer is a byte-for-byte copy of the saved one, the saved
        // file is still there, and no version folder was added or removed.
        EXPECT_EQ(dist::ReadFileText(Root(L"current.json")), saved);
        EXPECT_EQ(dist::ReadFileText(Root(L"rollback\\current.previous.json")), saved);
        EXPECT_EQ(Listing(Root(L"versions")), versionsBefore);
    }
}

// Two refusals in turn: first the saved version fails verification, then the saved pointer itself
// is gone.
TEST_F(InstalledGame, RollbackIsRefusedWhenThePointerOrItsVersionIsUnusable) {
    const std::string active = dist::ReadFileText(Root(L"current.json"));
    std::filesystem::remove(Root(L"versions\\1.0.00.0-r1\\VelmoranSummit.exe"));
    dist::UpdateOutcome outcome = dist::RollbackGame(root_.path());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.activated);
    EXPECT_FALSE(outcome.rolledBack);
    // The rollback reports the verification failure of the target version after its own prefix.
    EXPECT_EQ(outcome.message, L"Rollback unavailable: Installed game executable is missing.");
    // A refused rollback leaves the active pointer as it was.
    EXPECT_EQ(dist::ReadFileText(Root(L"current.json")), active);

    std::filesystem::remove(Root(L"rollback\\current.previous.json"));
    outcome = dist::RollbackGame(root_.path());
    EXPECT_FALSE(outcome.succeeded);
    // A missing saved pointer is reported with the wording used for an incomplete current.json.
    EXPECT_EQ(outcome.message, L"Rollback unavailable: current.json is incomplete.");
    EXPECT_EQ(dist::ReadFileText(Root(L"current.json")), active);
}

TEST_F(InstalledGame, RepairOfAValidInstallationContactsNoFeed) {
    ProgressLog progress;
    const auto stagingBefore = Listing(Root(L"staging"));
    // A feed that does not exist: reaching for it would fail the repair.
    const dist::UpdateOutcome outcome = dist::RepairGame((feed_ / L"no-such-feed" / L"active.php").native(),
                                                         root_.path(), progress.Callback());
    ExpectOutcome(outcome, {.succeeded = true,
                            .newerVersion = false,
                            .activated = false,
                            .rolledBack = false,
                            .message = L"Installed files are valid."});
    // No progress report and an unchanged staging folder show that no download was started.
    EXPECT_TRUE(progress.reports().empty());
    EXPECT_EQ(Listing(Root(L"staging")), stagingBefore);
}

TEST_F(InstalledGame, RepairOfADamagedVersionReinstallsItAndKeepsTheDamagedFolder) {
    // Changes both content and size of a file the payload record names, so verification of the
    // active version fails.
    WriteBytes(Root(L"versions\\1.2.03.4-r5\\data\\version.txt"), "damaged");
    ProgressLog progress;
    const dist::UpdateOutcome outcome =
        dist::RepairGame(new_.feed.native(), root_.path(), progress.Callback());
    // newerVersion is false because the same release is reinstalled.
    ExpectOutcome(outcome, ActivatedOutcome(/*newerVersion=*/false));
    ExpectActiveAndValid(root_.path(), kNewName);
    EXPECT_EQ(progress.Phases(),
              (std::vector<std::wstring>{L"DOWNLOAD", L"VERIFY", L"INSTALL", L"ACTIVATE"}));

    // Looks for the damaged folder kept in rollback under the version's name plus "-replaced-" and
    // checks that it still holds the damaged text.
    bool keptDamaged = false;
    for (const std::string& name : Listing(Root(L"rollback"))) {
        if (name.rfind(kNewName + "-replaced-", 0) == 0) {
            keptDamaged = dist::ReadFileText(Root(L"rollback") / dist::Utf8ToWide(name) / L"data" /
                                             L"version.txt") == "damaged";
        }
    }
    EXPECT_TRUE(keptDamaged);
    // The repair's activation saves the pointer that was active before it, which names the same
    // version folder that was just reinstalled.
    dist::GamePointer saved;
    std::wstring error;
    ASSERT_TRUE(
        dist::ParseGamePointer(dist::ReadFileText(Root(L"rollback\\current.previous.json")), saved, error));
    EXPECT_EQ(saved.activeDirectory, L"versions/1.2.03.4-r5");
}

TEST(RepairGame, WithoutAnInstallationInstallsFromTheFeed) {
    TempFolder feed;
    TempFolder root;
    const PublishedRelease release = Publish(feed.path(), {1, 2, 3, 4}, 5);
    const dist::UpdateOutcome outcome = dist::RepairGame(release.feed.native(), root.path(), {});
    // newerVersion is true because nothing was installed before the repair.
    ExpectOutcome(outcome, ActivatedOutcome(/*newerVersion=*/true));
    ExpectActiveAndValid(root.path(), kNewName);
}

}  // namespace
