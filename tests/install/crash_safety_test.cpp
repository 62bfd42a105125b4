// An update cut off at any point must leave the previously active version
// startable (current.json parses, the version it names verifies), and the
// next run must finish the update. First each state the process can die in,
// laid out by hand; then a real installing process killed at random points.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "distribution/game_install.h"
#include "distribution/stored_zip.h"
#include "distribution/unique_handle.h"
#include "tests/install/install_fixture.h"

namespace dist = velmo::distribution;
using namespace velmo::test;

namespace {

std::string Text(const std::wstring& wide) { return dist::WideToUtf8(wide); }

const std::string kOldName = "1.0.00.0-r1";
const std::string kNewName = "1.2.03.4-r5";
const std::wstring kNew = L"1.2.03.4-r5";

// What a finished update leaves: the new version active, the old one kept
// and named by the rollback pointer, nothing left over in staging.
void ExpectUpdateFinished(const std::filesystem::path& root) {
    ExpectActiveAndValid(root, kNewName);
    dist::GamePointer saved;
    std::wstring error;
    ASSERT_TRUE(dist::ParseGamePointer(dist::ReadFileText(root / L"rollback" / L"current.previous.json"),
                                       saved, error))
        << Text(error);
    EXPECT_EQ(saved.activeDirectory, L"versions/1.0.00.0-r1");
    EXPECT_TRUE(dist::VerifyInstalledGame(root, saved, error)) << Text(error);
    EXPECT_TRUE(Listing(root / L"staging").empty());
    EXPECT_FALSE(Exists(root / L"current.json.tmp"));
}

class CrashSafety : public ::testing::Test {
protected:
    void SetUp() override {
        const PublishedRelease old = Publish(oldFeed_.path(), {1, 0, 0, 0}, 1);
        oldPointer_ = {{1, 0, 0, 0}, 1, L"versions/1.0.00.0-r1"};
        oldFeedLocation_ = old.feed.native();
        new_ = Publish(newFeed_.path(), {1, 2, 3, 4}, 5, {{"data/levels/one.txt", "level one"}});
    }
    // A root where the old version is active, as a finished install leaves it.
    void InstallOld(const std::filesystem::path& root) {
        const dist::UpdateOutcome outcome = dist::InstallGameUpdate(oldFeedLocation_, root, false, {});
        ASSERT_TRUE(outcome.activated) << Text(outcome.message);
    }

    TempFolder oldFeed_;
    TempFolder newFeed_;
    std::wstring oldFeedLocation_;
    dist::GamePointer oldPointer_;
    PublishedRelease new_;
};

// Each state InstallGameUpdate passes through on the way from the old to the
// new version, as the table of early ends describes it.
TEST_F(CrashSafety, EveryIntermediateStateStartsTheOldVersionAndTheNextRunFinishes) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& root, const PublishedRelease& release,
                     const dist::GamePointer& old);
    };
    using Path = std::filesystem::path;
    static const auto copyPackage = [](const Path& root, const PublishedRelease& release) {
        std::filesystem::copy_file(release.package, root / L"staging" / (kNew + L".zip"));
    };
    static const auto extract = [](const Path& root) {
        std::wstring error;
        ASSERT_TRUE(dist::ExtractStoredZip(root / L"staging" / (kNew + L".zip"),
                                           root / L"staging" / (kNew + L".installing"), error))
            << Text(error);
    };
    static const auto moveIntoVersions = [](const Path& root) {
        std::filesystem::rename(root / L"staging" / (kNew + L".installing"), root / L"versions" / kNew);
    };
    const Case cases[] = {
        {"download cut off: half the package in .part",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             const std::string bytes = dist::ReadFileText(release.package);
             WriteBytes(root / L"staging" / (kNew + L".zip.part"), bytes.substr(0, bytes.size() / 2));
         }},
        {"downloaded, before the size and hash checks",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             copyPackage(root, release);
         }},
        {"extraction cut off: files missing, one cut short",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             copyPackage(root, release);
             extract(root);
             const Path installing = root / L"staging" / (kNew + L".installing");
             std::filesystem::remove(installing / L"payload-manifest.json");
             std::filesystem::resize_file(installing / L"VelmoranSummit.exe", 100);
         }},
        {"extracted and verified, before the version folder moves",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             copyPackage(root, release);
             extract(root);
         }},
        {"a folder in the way moved to rollback, staging folder not yet moved",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             copyPackage(root, release);
             extract(root);
             // What an earlier run that died after the move into versions left there.
             std::filesystem::copy(root / L"staging" / (kNew + L".installing"),
                                   root / L"rollback" / (kNew + L"-replaced-12345"),
                                   std::filesystem::copy_options::recursive);
         }},
        {"version folder moved into versions, no rollback pointer yet",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer&) {
             copyPackage(root, release);
             extract(root);
             moveIntoVersions(root);
         }},
        {"rollback pointer written, current.json not yet replaced",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer& old) {
             copyPackage(root, release);
             extract(root);
             moveIntoVersions(root);
             WriteBytes(root / L"rollback" / L"current.previous.json", dist::SerializeGamePointer(old));
         }},
        {"new pointer half written to its temporary file",
         [](const Path& root, const PublishedRelease& release, const dist::GamePointer& old) {
             copyPackage(root, release);
             extract(root);
             moveIntoVersions(root);
             WriteBytes(root / L"rollback" / L"current.previous.json", dist::SerializeGamePointer(old));
             const std::string next = dist::SerializeGamePointer({{1, 2, 3, 4}, 5, L"versions/" + kNew});
             WriteBytes(root / L"current.json.tmp", next.substr(0, next.size() / 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        InstallOld(root.path());
        c.make(root.path(), new_, oldPointer_);
        if (HasFatalFailure()) {
            return;
        }

        ExpectActiveAndValid(root.path(), kOldName);

        const dist::UpdateOutcome outcome =
            dist::InstallGameUpdate(new_.feed.native(), root.path(), false, {});
        EXPECT_TRUE(outcome.succeeded) << Text(outcome.message);
        EXPECT_TRUE(outcome.activated);
        ExpectUpdateFinished(root.path());
    }
}

// Once current.json is replaced the update has happened; a cut before the
// package is deleted only leaves the package behind.
TEST_F(CrashSafety, CutAfterTheActivationStartsTheNewVersionAndTheNextRunFindsItCurrent) {
    TempFolder root;
    InstallOld(root.path());
    ASSERT_TRUE(dist::InstallGameUpdate(new_.feed.native(), root.path(), false, {}).activated);
    std::filesystem::copy_file(new_.package, root / L"staging" / (kNew + L".zip"));

    ExpectActiveAndValid(root.path(), kNewName);
    const dist::UpdateOutcome outcome = dist::InstallGameUpdate(new_.feed.native(), root.path(), false, {});
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.message, L"Installed package is current.");
    ExpectActiveAndValid(root.path(), kNewName);
}

// A reinstall of the active version moves its folder aside before the new
// one takes its place: between those two renames current.json names a folder
// that is not there. The folder is kept in rollback, and the next repair
// installs the version again.
TEST_F(CrashSafety, ReinstallCutBetweenItsTwoRenamesIsRepairedByTheNextRun) {
    TempFolder root;
    ASSERT_TRUE(dist::InstallGameUpdate(new_.feed.native(), root.path(), false, {}).activated);
    std::filesystem::copy_file(new_.package, root / L"staging" / (kNew + L".zip"));
    std::wstring error;
    ASSERT_TRUE(dist::ExtractStoredZip(root / L"staging" / (kNew + L".zip"),
                                       root / L"staging" / (kNew + L".installing"), error));
    std::filesystem::rename(root / L"versions" / kNew, root / L"rollback" / (kNew + L"-replaced-12345"));

    const auto active = ActivePointer(root.path());
    ASSERT_TRUE(active);
    EXPECT_FALSE(dist::VerifyInstalledGame(root.path(), *active, error));
    std::wstring kept;
    EXPECT_TRUE(dist::VerifyInstalledGame(root.path(),
                                          {{1, 2, 3, 4}, 5, L"rollback/" + kNew + L"-replaced-12345"}, kept))
        << Text(kept);

    const dist::UpdateOutcome outcome = dist::RepairGame(new_.feed.native(), root.path(), {});
    EXPECT_TRUE(outcome.activated) << Text(outcome.message);
    ExpectActiveAndValid(root.path(), kNewName);
    EXPECT_TRUE(Listing(root / L"staging").empty());
}

// --- A real installing process, killed -------------------------------------

std::wstring DriverCommandLine(const std::filesystem::path& driver, const std::filesystem::path& root,
                               const std::wstring& feed) {
    return L"\"" + driver.native() + L"\" \"" + root.native() + L"\" \"" + feed + L"\"";
}

// Where on the road an install stood, read from what it left on disk.
std::string Phase(const std::filesystem::path& root) {
    const auto pointer = ActivePointer(root);
    if (pointer && pointer->activeDirectory == L"versions/" + kNew) {
        return "activated";
    }
    if (Exists(root / L"versions" / kNew)) {
        return "moved into versions";
    }
    if (Exists(root / L"staging" / (kNew + L".installing"))) {
        return "extracting or verifying payload";
    }
    if (Exists(root / L"staging" / (kNew + L".zip"))) {
        return "checking package";
    }
    if (Exists(root / L"staging" / (kNew + L".zip.part"))) {
        return "copying package";
    }
    return "before the copy";
}

TEST_F(CrashSafety, InstallKilledAtRandomPointsLeavesTheOldVersionStartableAndTheNextRunFinishes) {
    // Big enough for a kill to land in any phase: about 64 MiB in 300 files.
    TempFolder largeFeed;
    const PublishedRelease large = PublishLarge(largeFeed.path(), {1, 2, 3, 4}, 5, 64u << 20, 300);
    ASSERT_FALSE(HasFailure());
    const std::filesystem::path driver = ProgramFolder() / L"InstallDriver.exe";

    // Whole runs give the span the kills are spread over: the shorter of two
    // (the first may pay for a cold cache or a busy machine).
    std::chrono::milliseconds span = std::chrono::hours(1);
    for (int run = 0; run < 2; ++run) {
        TempFolder root;
        InstallOld(root.path());
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result =
            RunProcess(driver, DriverCommandLine(driver, root.path(), large.feed.native()));
        span = std::min(span, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start));
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(result.exitCode, 0u);
        ExpectUpdateFinished(root.path());
    }

    constexpr int kKills = 8;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::map<std::string, int> phases;
    for (int kill = 0; kill < kKills; ++kill) {
        // One delay from each eighth of the span, so the kills spread out.
        std::uniform_int_distribution<long long> pick(span.count() * kill / kKills,
                                                      span.count() * (kill + 1) / kKills);
        const std::chrono::milliseconds delay(pick(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " + std::to_string(delay.count()) +
                     " ms");
        TempFolder root;
        InstallOld(root.path());

        const auto start = std::chrono::steady_clock::now();
        auto started = StartProcess(driver, DriverCommandLine(driver, root.path(), large.feed.native()));
        ASSERT_TRUE(started);
        if (::WaitForSingleObject(started->process.get(), static_cast<DWORD>(delay.count())) ==
            WAIT_TIMEOUT) {
            ::TerminateProcess(started->process.get(), 99);
        } else {
            // It finished first: the machine got faster, so the later kills
            // follow the shorter run.
            span = std::min(span, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start));
        }
        ASSERT_EQ(::WaitForSingleObject(started->process.get(), 30000), WAIT_OBJECT_0);
        const std::string phase = Phase(root.path());
        ++phases[phase];

        // Whatever it was doing, a version that verifies is active: the old
        // one, or the new one once the pointer was replaced.
        ExpectActiveAndValid(root.path(), phase == "activated" ? kNewName : kOldName);
        std::wstring error;
        EXPECT_TRUE(dist::VerifyInstalledGame(root.path(), oldPointer_, error)) << Text(error);

        const ProcessResult second =
            RunProcess(driver, DriverCommandLine(driver, root.path(), large.feed.native()));
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 0u);
        ExpectActiveAndValid(root.path(), kNewName);
        if (phase != "activated") {
            ExpectUpdateFinished(root.path());  // a cut after activation keeps the package
        }
    }

    std::string summary = "shortest whole run " + std::to_string(span.count()) + " ms; kills by phase:";
    for (const auto& [phase, count] : phases) {
        summary += " [" + phase + "] " + std::to_string(count);
    }
    RecordProperty("phases", summary);
    std::printf("%s\n", summary.c_str());
    // The first kills fall in the first quarter of a whole run: some must
    // have cut the install short, or the loop proved nothing.
    EXPECT_GE(kKills - phases["activated"], 2) << summary;
}

}  // namespace
