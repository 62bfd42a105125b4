/*
 * Checks parsing, ordering and formatting of four-part game versions and three-part launcher
 * versions. Each part is an unsigned 32-bit decimal made only of ASCII digits. Parts are separated
 * by single dots with nothing before or after them, and parsing returns an empty optional on any
 * deviation.
 */
#include <gtest/gtest.h>

#include "distribution/version.h"

namespace dist = velmo::distribution;

TEST(GameVersion, ParsesFourDecimalParts) {
    EXPECT_EQ(dist::ParseGameVersion(L"1.2.3.4"), (dist::GameVersion{1, 2, 3, 4}));
    // 4294967295 is the largest 32-bit unsigned value. Leading zeros are accepted however many
    // there are, so the 20-character form parses to the same value.
    EXPECT_EQ(dist::ParseGameVersion(L"4294967295.0.0.0"), (dist::GameVersion{4294967295u, 0, 0, 0}));
    EXPECT_EQ(dist::ParseGameVersion(L"00000000004294967295.0.0.0"), (dist::GameVersion{4294967295u, 0, 0, 0}));
    EXPECT_EQ(dist::ParseGameVersion(L"0.0.03.4"), (dist::GameVersion{0, 0, 3, 4}));
    EXPECT_EQ(dist::ParseGameVersion(L"007.0.0.1"), (dist::GameVersion{7, 0, 0, 1}));
}

TEST(GameVersion, RefusesMalformedText) {
    // Refused: wrong part counts, empty parts, surrounding whitespace, signs, non-digit
    // characters, and a part one above the 32-bit maximum or far beyond it.
    const wchar_t* refused[] = {
        L"", L"1.2.3", L"1.2.3.4.5", L".1.2.3", L"1..2.3", L"1.2.3.", L"1.2.3.4.", L" 1.2.3.4",
        L"1.2.3.4 ", L"+1.2.3.4", L"1.2.3a.4", L"1.2.-3.4", L"4294967296.0.0.0", L"1.2.3.99999999999",
        L"1.2.3.\x0661",  // an Arabic-Indic digit is not ASCII
        L"1.2.3.4\t",
    };
    for (const wchar_t* text : refused) {
        EXPECT_FALSE(dist::ParseGameVersion(text).has_value()) << "accepted \"" << testing::PrintToString(std::wstring(text)) << "\"";
    }
}

TEST(GameVersion, OrdersPartByPartAsUnsigned) {
    EXPECT_LT((dist::GameVersion{1, 2, 3, 4}), (dist::GameVersion{1, 2, 4, 0}));
    EXPECT_LT((dist::GameVersion{1, 9, 9, 9}), (dist::GameVersion{2, 0, 0, 0}));
    // The two values straddle the signed 32-bit limit, so a signed comparison would order them the
    // other way round.
    EXPECT_LT((dist::GameVersion{0, 0, 0, 2147483647u}), (dist::GameVersion{0, 0, 0, 2147483648u}));
    EXPECT_EQ((dist::GameVersion{1, 2, 3, 4}), (dist::GameVersion{1, 2, 3, 4}));
}

TEST(GameVersion, FormatsPatchWithTwoDigits) {
    EXPECT_EQ(dist::FormatGameVersion({0, 0, 3, 4}), L"0.0.03.4");
    EXPECT_EQ(dist::FormatGameVersion({1, 2, 123, 4}), L"1.2.123.4");
    EXPECT_EQ(dist::FormatGameVersion({4294967295u, 4294967295u, 4294967295u, 4294967295u}),
              L"4294967295.4294967295.4294967295.4294967295");
}

TEST(LauncherVersion, ParsesThreePartsOnly) {
    EXPECT_EQ(dist::ParseLauncherVersion(L"1.2.3"), (dist::LauncherVersion{1, 2, 3}));
    EXPECT_FALSE(dist::ParseLauncherVersion(L"1.2.3.4").has_value());
    EXPECT_FALSE(dist::ParseLauncherVersion(L"1.2").has_value());
    EXPECT_FALSE(dist::ParseLauncherVersion(L"1.2.").has_value());
    EXPECT_FALSE(dist::ParseLauncherVersion(L"").has_value());
}

TEST(LauncherVersion, FormatsPlainDecimal) {
    // Launcher versions pad nothing: a third part of 10 or 0 prints as it is.
    EXPECT_EQ(dist::FormatLauncherVersion({4294967295u, 0, 10}), L"4294967295.0.10");
    EXPECT_EQ(dist::FormatLauncherVersion({1, 4, 0}), L"1.4.0");
}
