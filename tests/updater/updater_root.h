#pragma once

// What the updater leaves in an install root, read back for its tests.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "distribution/atomic_file.h"
#include "tests/launcher/launcher_release.h"

namespace velmo::test {

inline std::filesystem::path ProgressFile(const std::filesystem::path& root) {
    return root / L"config" / L"update-progress.json";
}

// The updater log's lines without their timestamps: "Event | details".
inline std::vector<std::string> UpdaterLogEvents(const std::filesystem::path& root) {
    std::vector<std::string> events;
    for (const std::string& line : SplitLines(distribution::ReadFileText(root / L"logs" / L"updater.log"))) {
        EXPECT_GE(line.size(), 27u) << line;
        EXPECT_EQ(line.substr(24, 3), " | ") << line;
        events.push_back(line.substr(std::min<std::size_t>(27, line.size())));
    }
    return events;
}

// Whether `text` is one whole progress report: the six lines, a known phase,
// plain decimal numbers and the percentage that belongs to the two counts.
inline ::testing::AssertionResult IsWellFormedProgress(const std::string& text) {
    static const std::regex pattern(
        "\\{\n  \"phase\": \"(DOWNLOAD|VERIFY|INSTALL|ACTIVATE|READY)\",\n"
        "  \"downloadedBytes\": (0|[1-9][0-9]*),\n  \"totalBytes\": (0|[1-9][0-9]*),\n"
        "  \"progressPercent\": (0|[1-9][0-9]*)\n\\}\n");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        return ::testing::AssertionFailure() << "not a progress report: [" << text << "]";
    }
    const std::uint64_t done = std::stoull(match[2].str());
    const std::uint64_t total = std::stoull(match[3].str());
    const std::uint64_t percent = std::stoull(match[4].str());
    if (percent != (total == 0 ? 0 : done * 100 / total)) {
        return ::testing::AssertionFailure() << "wrong percentage: [" << text << "]";
    }
    return ::testing::AssertionSuccess();
}

inline std::string ReadyReport() {
    return "{\n  \"phase\": \"READY\",\n  \"downloadedBytes\": 1,\n  \"totalBytes\": 1,\n  \"progressPercent\": 100\n}\n";
}

// A game release of `version` (A.B.C.D) with a payload large enough to be
// copied in several chunks.
inline GameRelease LargeGameRelease(const distribution::GameVersion& version) {
    GameRelease release;
    release.gameVersion = version;
    release.files = {{"data/big.bin", std::string(2621440, 'v')}};
    return release;
}

}  // namespace velmo::test
