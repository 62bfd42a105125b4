/*
 * Checks UTF-8/UTF-16 conversion both ways; any invalid input gives empty text rather than a
 * partial result. Also checks that FormatWindowsError returns the system's message for a code
 * without its trailing line break, or the code in decimal when the system has no text for it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "distribution/text.h"

namespace dist = velmo::distribution;

TEST(Utf, RoundTripsCyrillicAndAstralText) {
    const std::wstring wide = L"Запустіть Repair \U0001F3D4";
    // The astral character is a surrogate pair in the wide string and four bytes in UTF-8, so the
    // round trip covers both encodings of it.
    const std::string utf8 = dist::WideToUtf8(wide);
    EXPECT_EQ(utf8, "\xD0\x97\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD1\x82\xD1\x96\xD1\x82\xD1\x8C Repair \xF0\x9F\x8F\x94");
    EXPECT_EQ(dist::Utf8ToWide(utf8), wide);
}

TEST(Utf, InvalidInputGivesEmptyText) {
    EXPECT_EQ(dist::Utf8ToWide("\xFF"), L"");
    // Conversion fails as a whole: the valid prefix "abc" is not returned. The same holds below
    // for the "a" that comes before a lone low surrogate.
    EXPECT_EQ(dist::Utf8ToWide("abc\xC3"), L"");  // cut inside a sequence
    EXPECT_EQ(dist::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
    EXPECT_EQ(dist::WideToUtf8(L"a" + std::wstring(1, static_cast<wchar_t>(0xDC00))), "");
    // Empty input also gives empty output, so an empty result alone does not tell a failure from
    // empty text.
    EXPECT_EQ(dist::Utf8ToWide(""), L"");
    EXPECT_EQ(dist::WideToUtf8(L""), "");
}

TEST(FormatWindowsError, DropsTrailingLineBreaksOnly) {
    const std::wstring text = dist::FormatWindowsError(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
    EXPECT_EQ(text.find(L"Windows error"), std::wstring::npos) << "the system has a text for error 2";

    // The system's own text, read into a plain buffer, ends with CR LF; what
    // comes back is that text without it, nothing else trimmed or changed.
    wchar_t system[512] = {};
    // The returned length excludes the terminating null, so systemText holds exactly the message
    // characters.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          ERROR_FILE_NOT_FOUND, 0, system, 512, nullptr);
    const std::wstring systemText(system, length);
    ASSERT_GE(systemText.size(), 2u);
    ASSERT_EQ(systemText.substr(systemText.size() - 2), L"\r\n");
    EXPECT_EQ(text, systemText.substr(0, systemText.size() - 2));
}

TEST(FormatWindowsError, CodeWithoutSystemTextIsNamedByNumber) {
    // 0x2FFFFFFF is 805306367 in decimal; the fallback text prints the number in decimal.
    EXPECT_EQ(dist::FormatWindowsError(0x2FFFFFFF), L"Windows error 805306367");
}
