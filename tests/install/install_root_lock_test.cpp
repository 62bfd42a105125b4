// One operation at a time changes an install root: the lock itself, every
// operation that writes refusing at once while another holds it, readers
// never held up, and the folder placement that both installers share.
#include <gtest/gtest.h>

#include "distribution/game_install.h"
#include "distribution/install_folders.h"
#include "distribution/install_lock.h"
#include "distribution/launcher_install.h"
#include "tests/install/install_fixture.h"

namespace dist = velmo::distribution;
using namespace velmo::test;

namespace {

// The exact message every refused writer must report; tests compare the whole text, so a refusal
// for any other reason fails.
const std::wstring kBusy = dist::kInstallRootBusyMessage;

// Converts wide error text to UTF-8 so gtest can print it in a failure message.
std::string Text(const std::wstring& wide) { return dist::WideToUtf8(wide); }

TEST(InstallRootLock, OneHolderAtATimeAndFreeAgainOnceReleased) {
    TempFolder temp;
    // The root folder does not exist yet, and the first lock must still succeed on it.
    const std::filesystem::path root = temp / L"not yet made";
    std::wstring error;
    std::optional<dist::InstallRootLock> first = dist::TryLockInstallRoot(root, error);
    ASSERT_TRUE(first) << Text(error);

    // Starts with a sentinel so the test can see that a refused call overwrote it with the busy
    // message.
    std::wstring busy = L"untouched";
    EXPECT_FALSE(dist::TryLockInstallRoot(root, busy));
    EXPECT_EQ(busy, kBusy);

    // Destroying the held lock object releases it; the next attempt must then succeed.
    first.reset();
    std::wstring untouched = L"untouched";
    EXPECT_TRUE(dist::TryLockInstallRoot(root, untouched));
    // A successful lock leaves its error argument untouched.
    EXPECT_EQ(untouched, L"untouched");
}

TEST(InstallRootLock, RootThatCannotHoldTheLockSaysWhy) {
    TempFolder temp;
    // A plain file stands where the root folder should be, so no lock can be made under it.
    WriteBytes(temp / L"a file", "not a folder");
    std::wstring error;
    EXPECT_FALSE(dist::TryLockInstallRoot(temp / L"a file", error));
    // rfind(prefix, 0) == 0 is a starts-with check; the rest of the message carries the system's
    // reason, which varies.
    EXPECT_EQ(error.rfind(L"Cannot lock the installation: ", 0), 0u) << Text(error);
}

// Every operation that writes under the root fails at once with the lock's
// message and leaves the root as it was; the readers go on.
TEST(InstallRootLock, WritersAreRefusedAndReadersGoOnWhileAnotherOperationHoldsIt) {
    TempFolder feed;
    TempFolder root;
    // Two releases are installed first, so the root has an active pointer, a saved older version
    // and staging contents that the rollback and reinstall writers could change.
    const PublishedRelease old = Publish(feed.path(), {1, 0, 0, 0}, 1);
    ASSERT_TRUE(dist::InstallGameUpdate(old.feed.native(), root.path(), false, {}).activated);
    const PublishedRelease release = Publish(feed.path(), {1, 2, 3, 4}, 5);
    ASSERT_TRUE(dist::InstallGameUpdate(release.feed.native(), root.path(), false, {}).activated);
    // Snapshot of the root before the lock is taken, compared after every refused writer has run.
    const std::string active = dist::ReadFileText(root / L"current.json");
    const std::vector<std::string> staging = Listing(root / L"staging");
    const std::vector<std::string> versions = Listing(root / L"versions");

    std::wstring error;
    // Held until the end of the test, as another operation holding the root would be.
    const std::optional<dist::InstallRootLock> held = dist::TryLockInstallRoot(root.path(), error);
    ASSERT_TRUE(held) << Text(error);

    const std::wstring feedLocation = release.feed.native();
    const std::filesystem::path& installRoot = root.path();
    const struct {
        const char* name;
        std::function<dist::UpdateOutcome()> run;
    } writers[] = {
        {"update", [&] { return dist::InstallGameUpdate(feedLocation, installRoot, false, {}); }},
        {"forced reinstall", [&] { return dist::InstallGameUpdate(feedLocation, installRoot, true, {}); }},
        {"rollback", [&] { return dist::RollbackGame(installRoot); }},
        {"rollback after a failed start",
         [&] {
             // The pointer names the active release, so nothing but the held lock can refuse this
             // rollback.
             return dist::RollbackFailedGameStart(installRoot, {{1, 2, 3, 4}, 5, L"versions/1.2.03.4-r5"});
         }},
        {"launcher update", [&] { return dist::UpdateLauncherComponent(feedLocation, installRoot, {}); }},
        {"launcher install",
         [&] {
             return dist::InstallLauncherComponent(feed.path(), installRoot, {1, 4, 0}, false);
         }},
        {"launcher rollback", [&] { return dist::RollbackLauncher(installRoot); }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Each writer runs in turn while the lock is held; none may succeed or activate, and each
        // must report exactly the busy message.
        const dist::UpdateOutcome outcome = writer.run();
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.activated);
        EXPECT_EQ(outcome.message, kBusy);
    }
    EXPECT_EQ(dist::ReadFileText(root / L"current.json"), active);
    EXPECT_EQ(Listing(root / L"staging"), staging);
    EXPECT_EQ(Listing(root / L"versions"), versions);
    // No launcher folder appears, so both launcher writers stopped before creating anything under
    // the root.
    EXPECT_FALSE(std::filesystem::exists(root / L"launcher"));

    // Readers take no lock: reading the pointer, verifying the version and repairing a valid
    // install all work while the lock is held.
    const std::optional<dist::GamePointer> pointer = dist::ReadActiveGamePointer(root.path(), error);
    ASSERT_TRUE(pointer) << Text(error);
    EXPECT_TRUE(dist::VerifyInstalledGame(root.path(), *pointer, error)) << Text(error);
    EXPECT_EQ(dist::RepairGame(feedLocation, root.path(), {}).message, L"Installed files are valid.");
}

// Both installers move a complete staged folder into place through this one
// function; whatever stood there is kept in rollback, or put back.
TEST(PlaceStagedFolder, KeepsWhatStoodInTheWayAndPutsItBackWhenTheMoveFails) {
    // One placement setup: whether a staged folder exists, whether an old version already sits at
    // the destination, whether a file blocks the rollback folder, and the expected result and
    // contents afterwards.
    struct Case {
        const char* name;
        bool staged;
        bool inTheWay;
        bool rollbackIsAFile;
        dist::FolderPlacement expected;
        const char* destinationHolds;  // nullptr: nothing there
        std::size_t replacedInRollback;
    };
    // Example: in the third case the rollback path is a file, so the old version cannot be moved
    // aside; the result is CannotDisplace and the destination still holds "old". In the fourth the
    // staged folder is missing, so the old version, already moved aside, is put back and rollback
    // ends empty.
    const Case cases[] = {
        {"nothing in the way", true, false, false, dist::FolderPlacement::Placed, "new", 0},
        {"old version in the way", true, true, false, dist::FolderPlacement::Placed, "new", 1},
        {"old version cannot be moved aside", true, true, true, dist::FolderPlacement::CannotDisplace, "old",
         0},
        {"staged folder cannot be moved", false, true, false, dist::FolderPlacement::CannotPlace, "old", 0},
        {"staged folder cannot be moved, nothing in the way", false, false, false,
         dist::FolderPlacement::CannotPlace, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::filesystem::path staged = root / L"staging" / L"1.0.00.0-r1.installing";
        const std::filesystem::path destination = root / L"versions" / L"1.0.00.0-r1";
        const std::filesystem::path rollback = root / L"rollback";
        // The versions parent always exists, so only the case's own setup decides the result.
        std::filesystem::create_directories(root / L"versions");
        if (c.staged) {
            WriteBytes(staged / L"which.txt", "new");
        }
        if (c.inTheWay) {
            WriteBytes(destination / L"which.txt", "old");
        }
        if (c.rollbackIsAFile) {
            WriteBytes(rollback, "a file where the folder belongs");
        } else {
            std::filesystem::create_directories(rollback);
        }

        std::wstring error;
        EXPECT_EQ(dist::PlaceStagedFolder(staged, destination, rollback, error), c.expected);

        if (c.destinationHolds) {
            EXPECT_EQ(dist::ReadFileText(destination / L"which.txt"), c.destinationHolds);
        } else {
            EXPECT_FALSE(std::filesystem::exists(destination));
        }
        // The staged folder remains exactly when it existed and placement failed; a successful
        // placement moves it away.
        EXPECT_EQ(std::filesystem::exists(staged), c.staged && c.expected != dist::FolderPlacement::Placed);
        // With a file at the rollback path there is no folder to list.
        if (!c.rollbackIsAFile) {
            const std::vector<std::string> kept = Listing(rollback);
            ASSERT_EQ(kept.size(), c.replacedInRollback);
            if (!kept.empty()) {
                // The displaced version is kept as its folder name plus "-replaced-" and a suffix;
                // only the prefix is checked, then its contents are read back as "old".
                EXPECT_EQ(kept[0].rfind("1.0.00.0-r1-replaced-", 0), 0u) << kept[0];
                EXPECT_EQ(dist::ReadFileText(rollback / dist::Utf8ToWide(kept[0]) / L"which.txt"), "old");
            }
        }
    }
}

}  // namespace
