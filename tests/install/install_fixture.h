#pragma once

// Shared pieces of the game installation tests: feeds published with the
// release builder, the feed kinds the installer is run against, progress
// recording and small checks on an install root.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/game_install.h"
#include "distribution/pointer_files.h"
#include "distribution/text.h"
#include "distribution/version.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace velmo::test {

// How the installer reaches a published feed.
enum class FeedKind { LocalFolder, FileUrl, Https };

inline std::string FeedKindName(FeedKind kind) {
    switch (kind) {
        case FeedKind::LocalFolder:
            return "LocalFolder";
        case FeedKind::FileUrl:
            return "FileUrl";
        case FeedKind::Https:
            return "Https";
    }
    return "Unknown";
}

// The location of `release`'s active.php as the installer is given it; the
// local kinds only (a web feed needs the server that serves it).
inline std::wstring FeedLocation(FeedKind kind, const PublishedRelease& release) {
    if (kind == FeedKind::FileUrl) {
        std::wstring location = L"file:///" + release.feed.native();
        std::replace(location.begin(), location.end(), L'\\', L'/');
        return location;
    }
    return release.feed.native();
}

inline std::string VersionName(const distribution::GameVersion& version, std::uint32_t revision) {
    return distribution::WideToUtf8(distribution::FormatGameVersion(version)) + "-r" +
           std::to_string(revision);
}

// A release with `files` beside the executable, published into `feedRoot`.
inline PublishedRelease Publish(const std::filesystem::path& feedRoot, distribution::GameVersion version,
                                std::uint32_t revision,
                                std::vector<std::pair<std::string, std::string>> files = {}) {
    GameRelease release;
    release.gameVersion = version;
    release.packageRevision = revision;
    release.files = std::move(files);
    std::wstring error;
    const std::optional<PublishedRelease> published = PublishGameRelease(feedRoot, release, error);
    if (!published) {
        ADD_FAILURE() << "cannot publish: " << distribution::WideToUtf8(error);
        return {};
    }
    return *published;
}

// Files of about `totalBytes` in all over `fileCount` generated files of
// mixed sizes: one in twenty is large and holds about half the bytes.
inline std::vector<GameRelease::GeneratedFile> MixedFiles(std::uint64_t totalBytes, unsigned fileCount,
                                                          std::uint32_t seed) {
    std::vector<GameRelease::GeneratedFile> files;
    const unsigned largeCount = std::max(1u, fileCount / 20);
    const std::uint64_t large = totalBytes / 2 / largeCount;
    const std::uint64_t small = totalBytes / 2 / std::max(1u, fileCount - largeCount);
    for (unsigned index = 0; index < fileCount; ++index) {
        const bool isLarge = index % 20 == 0;
        // Small files vary between a quarter and the whole of their share.
        const std::uint64_t size =
            isLarge ? large : small / 4 + (small * 3 / 4) * (index % 7) / 6 + index % 97;
        files.push_back({"content/d" + std::to_string(index % 16) + "/f" + std::to_string(index) + ".bin",
                         size, seed * 100003u + index});
    }
    return files;
}

// A release of about `totalBytes` over `fileCount` files, for tests that
// need installs long enough to be cut at different points.
inline PublishedRelease PublishLarge(const std::filesystem::path& feedRoot, distribution::GameVersion version,
                                     std::uint32_t revision, std::uint64_t totalBytes, unsigned fileCount) {
    GameRelease release;
    release.gameVersion = version;
    release.packageRevision = revision;
    release.generatedFiles = MixedFiles(totalBytes, fileCount, revision);
    std::wstring error;
    const std::optional<PublishedRelease> published = PublishGameRelease(feedRoot, release, error);
    if (!published) {
        ADD_FAILURE() << "cannot publish: " << distribution::WideToUtf8(error);
        return {};
    }
    return *published;
}

// current.json under `root`, parsed; empty when missing or unparsable.
inline std::optional<distribution::GamePointer> ActivePointer(const std::filesystem::path& root) {
    std::wstring error;
    return distribution::ReadActiveGamePointer(root, error);
}

// Fails the test unless `root` starts the version `name` (for example
// "1.0.00.0-r1"): current.json parses, names versions/<name>, and the
// folder verifies.
inline void ExpectActiveAndValid(const std::filesystem::path& root, const std::string& name) {
    std::wstring error;
    const auto pointer = distribution::ReadActiveGamePointer(root, error);
    ASSERT_TRUE(pointer) << distribution::WideToUtf8(error);
    EXPECT_EQ(distribution::WideToUtf8(pointer->activeDirectory), "versions/" + name);
    EXPECT_TRUE(distribution::VerifyInstalledGame(root, *pointer, error)) << distribution::WideToUtf8(error);
}

// Every field an operation's outcome is expected to report.
struct ExpectedOutcome {
    bool succeeded;
    bool newerVersion;
    bool activated;
    bool rolledBack;
    std::wstring message;
};

// The outcome of a run that verified a package and made it the active version.
inline ExpectedOutcome ActivatedOutcome(bool newerVersion) {
    return {.succeeded = true,
            .newerVersion = newerVersion,
            .activated = true,
            .rolledBack = false,
            .message = L"Package verified and activated."};
}

// The outcome of a run that found the offered package already installed.
inline ExpectedOutcome CurrentOutcome() {
    return {.succeeded = true,
            .newerVersion = false,
            .activated = false,
            .rolledBack = false,
            .message = L"Installed package is current."};
}

// Checks each field of `outcome` on its own, so a failure names the field.
inline void ExpectOutcome(const distribution::UpdateOutcome& outcome, const ExpectedOutcome& expected) {
    EXPECT_EQ(outcome.succeeded, expected.succeeded);
    EXPECT_EQ(outcome.newerVersion, expected.newerVersion);
    EXPECT_EQ(outcome.activated, expected.activated);
    EXPECT_EQ(outcome.rolledBack, expected.rolledBack);
    EXPECT_EQ(outcome.message, expected.message);
}

// Names of everything directly inside `folder`, sorted; empty when missing.
// What a failed or finished install left in staging besides the feed and
// manifest documents that a web fetch keeps there.
inline std::vector<std::string> StagingLeftovers(const std::filesystem::path& staging);

inline std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        names.push_back(distribution::WideToUtf8(it->path().filename().native()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool Exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

struct ProgressReport {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::wstring phase;
};

// Collects every progress report of an operation.
class ProgressLog {
public:
    distribution::ProgressCallback Callback() {
        return [this](std::uint64_t done, std::uint64_t total, std::wstring_view phase) {
            reports_.push_back({done, total, std::wstring(phase)});
        };
    }
    const std::vector<ProgressReport>& reports() const { return reports_; }
    // The phases in order with repeats of one phase folded into one.
    std::vector<std::wstring> Phases() const {
        std::vector<std::wstring> phases;
        for (const auto& report : reports_) {
            if (phases.empty() || phases.back() != report.phase) {
                phases.push_back(report.phase);
            }
        }
        return phases;
    }

private:
    std::vector<ProgressReport> reports_;
};

inline std::vector<std::string> StagingLeftovers(const std::filesystem::path& staging) {
    std::vector<std::string> names = Listing(staging);
    std::erase_if(names, [](const std::string& name) {
        return name == "manifest.download.json" || name == "active-manifest.download.json";
    });
    return names;
}

}  // namespace velmo::test
