/*
 * Tests readers that scan text for a quoted key followed by a colon and a value, without parsing
 * the JSON. The first match whose value has the wanted type wins. Escapes are not decoded, so the
 * value is the raw text between quotes. Long inputs must not crash, and on random texts the
 * readers must agree with three regular expressions. EscapeJsonString touches only backslash and
 * quote.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "distribution/json_fields.h"

namespace dist = velmo::distribution;
using namespace std::string_literals;

TEST(ReadJsonString, FindsTheFirstKeyFollowedByAStringValue) {
    // The key match is case-sensitive, and an escaped quote ends the value early: "say \"hi\""
    // yields say followed by a backslash. A newline inside the value is kept.
    const struct {
        std::string json;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        // The word first stands as a value, then as the key.
        {R"({"mode": "channel", "channel": "test"})", "channel", "test"},
        {"{\"channel\" :\t\"beta\"}", "channel", "beta"},
        {R"({"Channel": "beta"})", "channel", std::nullopt},
        {R"({"root": "C:\\Games"})", "root", R"(C:\\Games)"},
        {R"({"name": "caf\u00e9"})", "name", R"(caf\u00e9)"},
        {R"({"note": "say \"hi\" now"})", "note", R"(say \)"},
        {"{\"note\": \"two\nlines\"}", "note", "two\nlines"},
        {R"({"n": 5, "n": "five"})", "n", "five"},  // a number is skipped for a string
        {R"(garbage "deep": {"x": {"gameVersion": "1.2.3.4"}})", "gameVersion", "1.2.3.4"},
        {R"({"empty": ""})", "empty", ""},
        {"{\"a\": \"b\"}\0{\"key\": \"v\"}"s, "key", std::nullopt},  // after a NUL byte
        {R"({"key": 1})", "key", std::nullopt},
    };
    for (const auto& item : cases) {
        // The NUL case is built with the s suffix so that it keeps its full length; a key after
        // the NUL byte is not found.
        EXPECT_EQ(dist::ReadJsonString(item.json, item.key), item.expected) << item.json;
    }
}

TEST(ReadJsonBool, ReadsTheWordTrueOrFalse) {
    const struct {
        const char* json;
        // Only lowercase words count, and only their start is checked: trueish reads as true and
        // falsehood as false. Quoted words and digits give nullopt.
        std::optional<bool> expected;
    } cases[] = {
        {R"({"autoDownload": true})", true},
        {R"({"autoDownload":false})", false},
        {R"({"autoDownload": trueish})", true},
        {R"({"autoDownload": falsehood})", false},
        {R"({"autoDownload": True})", std::nullopt},
        {R"({"autoDownload": TRUE})", std::nullopt},
        {R"({"autoDownload": "true"})", std::nullopt},
        {R"({"autoDownload": 1})", std::nullopt},
        {R"({"autoDownload": 0})", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(dist::ReadJsonBool(item.json, "autoDownload"), item.expected) << item.json;
    }
}

TEST(ReadJsonUnsigned, ReadsLeadingDigitsWithin64Bits) {
    const struct {
        const char* json;
        // Leading decimal digits are read and the rest ignored, so 12.5 gives 12, 1e3 gives 1 and
        // 007 gives 7. 18446744073709551615 is the largest accepted; one more gives nullopt
        // instead of wrapping. A sign or quotes refuse the value, and a later key with a number is
        // used when an earlier one holds a string.
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {R"({"size": 18446744073709551615})", 18446744073709551615ull},
        {R"({"size": 18446744073709551616})", std::nullopt},
        {R"({"size": 99999999999999999999999})", std::nullopt},
        {R"({"size": 007})", 7},
        {R"({"size": 12.5})", 12},
        {R"({"size": 1e3})", 1},
        {R"({"size": "12"})", std::nullopt},
        {R"({"size": -12})", std::nullopt},
        {R"({"size": +12})", std::nullopt},
        {R"({"size": "x", "size": 3})", 3},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(dist::ReadJsonUnsigned(item.json, "size"), item.expected) << item.json;
    }
}

TEST(JsonReaders, LongValuesDoNotExhaustTheStack) {
    // Release notes or an address can be long; a recursive matcher crashed here.
    const std::string value(200000, 'n');
    // 200000 characters sit in the string value, in the spaces around the colon and in the leading
    // zeros before 42.
    EXPECT_EQ(dist::ReadJsonString("{\"notes\": \"" + value + "\"}", "notes"), value);
    const std::string spaces(200000, ' ');
    EXPECT_EQ(dist::ReadJsonBool("{\"flag\"" + spaces + ":" + spaces + "true}", "flag"), true);
    // 200000 leading zeros still read as 42, so overflow is judged on the value, not on the number
    // of digits.
    EXPECT_EQ(dist::ReadJsonUnsigned("{\"size\": " + std::string(200000, '0') + "42}", "size"), 42u);
}

TEST(JsonReaders, MatchExactlyWhatTheKeyPatternsMatch) {
    // Random short texts over the characters that matter, read by both the
    // readers and std::regex with the documented patterns.
    const std::regex stringPattern(R"(\"key\"\s*:\s*\"([^\"]*)\")");
    // \s covers space, tab, newline, carriage return and vertical tab, all of which are among the
    // pieces below.
    const std::regex boolPattern(R"(\"key\"\s*:\s*(true|false))");
    const std::regex unsignedPattern(R"(\"key\"\s*:\s*([0-9]+))");
    // fals and e form false only when they happen to fall next to each other; the other fragments
    // and the two-byte UTF-8 piece make texts that nearly match.
    const std::string pieces[] = {"\"key\"", "\"", ":", " ", "\t", "\n", "\r", "\v", "true", "fals", "e",
                                  "1", "07", "x", "\\", "key", "\"ke", "\xC3\xA9"};
    // The fixed seed makes every run check the same 3000 texts.
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text has 0 to 11 pieces, so the empty text is among the cases.
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % std::size(pieces)];
        }
        std::smatch match;
        const auto expectedString = std::regex_search(text, match, stringPattern)
                                        ? std::optional<std::string>(match[1].str())
                                        : std::nullopt;
        EXPECT_EQ(dist::ReadJsonString(text, "key"), expectedString) << text;
        const auto expectedBool = std::regex_search(text, match, boolPattern)
                                      ? std::optional<bool>(match[1].str() == "true")
                                      : std::nullopt;
        EXPECT_EQ(dist::ReadJsonBool(text, "key"), expectedBool) << text;
        const auto expectedNumber = std::regex_search(text, match, unsignedPattern)
                                        ? std::optional<std::uint64_t>(std::stoull(match[1].str()))
                                        : std::nullopt;
        EXPECT_EQ(dist::ReadJsonUnsigned(text, "key"), expectedNumber) << text;
    }
}

TEST(EscapeJsonString, EscapesOnlyBackslashAndQuote) {
    // Backslash and quote each gain a backslash.
    EXPECT_EQ(dist::EscapeJsonString("a\"b\\"), "a\\\"b\\\\");
    // Newline, tab and multibyte UTF-8 pass through as they are.
    EXPECT_EQ(dist::EscapeJsonString("line\nfeed\t\xD0\x96"), "line\nfeed\t\xD0\x96");
}
