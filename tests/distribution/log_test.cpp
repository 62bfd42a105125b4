/*
 * Tests the log helpers: the fixed UTC timestamp shape, the layout of the lines AppendLogLine
 * writes, and that a log which cannot be written is skipped without an exception or any other file
 * appearing.
 */
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/log.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;

TEST(FormatUtcTimestamp, HasTheFixedShape) {
    const std::wstring stamp = dist::FormatUtcTimestamp();
    // The form has milliseconds and a Z suffix, so every stamp is 24 characters long.
    EXPECT_TRUE(std::regex_match(stamp, std::wregex(LR"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << testing::PrintToString(stamp);
}

TEST(AppendLogLine, WritesOneUtf8LinePerEventWithOptionalDetails) {
    TempFolder folder;
    const auto log = folder / L"logs" / L"bootstrap.log";
    // The logs folder does not exist yet; the first append creates it.
    dist::AppendLogLine(log, L"BootstrapLaunched", L"1.4.0");
    dist::AppendLogLine(log, L"NoDetails", L"");
    dist::AppendLogLine(log, L"", L"");
    dist::AppendLogLine(log, L"Text", L"Не вдалося | a\nb");

    const std::string text = dist::ReadFileText(log);
    // Each line is the timestamp, " | " and the event. " | " and the details follow only when the
    // details are non-empty, and the line ends in CR LF. An empty event still leaves " | ".
    // Details are written as UTF-8 with "|" and newlines kept, so one detail can span two lines.
    const std::regex line(
        R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) \| BootstrapLaunched \| 1\.4\.0\r\n)"
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \| NoDetails\r\n)"
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \| \r\n)"
        R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \| Text \| )"
        "\xD0\x9D\xD0\xB5 \xD0\xB2\xD0\xB4\xD0\xB0\xD0\xBB\xD0\xBE\xD1\x81\xD1\x8F \\| a\nb\r\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(AppendLogLine, UnwritableLogIsSkippedSilently) {
    TempFolder folder;
    // A file named logs stands where the log folder must be created.
    velmo::test::WriteBytes(folder / L"logs", "a file where the folder should be");
    EXPECT_NO_THROW(dist::AppendLogLine(folder / L"logs" / L"updater.log", L"Event", L"x"));
    EXPECT_FALSE(std::filesystem::is_directory(folder / L"logs"));
    // The file in the way is neither replaced nor written to, and the line
    // goes nowhere else.
    EXPECT_EQ(dist::ReadFileText(folder / L"logs"), "a file where the folder should be");
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        entries.push_back(entry.path().filename());
    }
    // The blocking file is the only entry, so no log was written anywhere else.
    EXPECT_EQ(entries, std::vector<std::filesystem::path>{L"logs"});
}
