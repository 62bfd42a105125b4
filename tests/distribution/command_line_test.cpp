/*
 * Checks that QuoteCommandLineArgument produces text that CommandLineToArgvW, the Windows
 * splitter, turns back into the same argument, both for fixed expected forms and for a round trip
 * of awkward items.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "distribution/command_line.h"

namespace dist = velmo::distribution;

namespace {

std::vector<std::wstring> Split(const std::wstring& line) {
    int count = 0;
    // The returned array is one block freed with LocalFree, so the strings are copied into the
    // vector before it is released.
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> items(argv, argv + count);
    ::LocalFree(argv);
    return items;
}

}  // namespace

TEST(QuoteCommandLineArgument, QuotesAsTheStandardSplitterExpects) {
    // The trailing backslash is doubled, so the splitter does not read it as escaping the closing
    // quote.
    EXPECT_EQ(dist::QuoteCommandLineArgument(L"C:\\Temp\\"), L"\"C:\\Temp\\\\\"");
    EXPECT_EQ(dist::QuoteCommandLineArgument(L"a\"b"), L"\"a\\\"b\"");
    // Two backslashes before a quote become five: the pair doubled to four, plus one escaping the
    // quote.
    EXPECT_EQ(dist::QuoteCommandLineArgument(L"a\\\\\"b"), L"\"a\\\\\\\\\\\"b\"");
    EXPECT_EQ(dist::QuoteCommandLineArgument(L"C:\\Program Files\\x"), L"\"C:\\Program Files\\x\"");
}

TEST(QuoteCommandLineArgument, EveryItemComesBackUnchanged) {
    const std::wstring items[] = {
        L"",           L"plain",          L"two words",      L"C:\\",         L"C:\\Temp\\",
        L"\\\\server\\share\\", L"say \"hi\"", L"\"",           L"\\\"",         L"a\\\\b",
        L"trailing\\\\\\", L"tab\there",    L"Гра Велморан",   L"--qa-resolve-only=1",
    };
    std::wstring line = L"program.exe";
    for (const std::wstring& item : items) {
        line += L' ' + dist::QuoteCommandLineArgument(item);
    }
    const std::vector<std::wstring> split = Split(line);
    // The empty item must still yield an item, which this count confirms; split[0] is program.exe,
    // hence the i + 1 below.
    ASSERT_EQ(split.size(), std::size(items) + 1);
    for (std::size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(split[i + 1], items[i]) << "item " << i;
    }
}
