/*
 * Checks the multi-line Vulkan report built by `BuildGraphicsReport` and the two helpers it uses,
 * `FormatPciId` and `JoinNames`. The report must consist only of CR LF-terminated lines: a label
 * line, a value line and a blank separator for each section, with record values written without
 * escaping. `SplitCrLf` and `CountCrLf` let the tests compare the layout line by line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_report.h"

namespace gfx = velmo::graphics;

namespace {

// Returns each line without its CR LF. Text after the last CR LF is reported as a failure, so the
// report must end with a line break.
std::vector<std::wstring> SplitCrLf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    // A report that ends in CR LF leaves `start` exactly at `size()`; any trailing text leaves it
    // short.
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

std::size_t CountCrLf(const std::wstring& text) {
    std::size_t count = 0;
    // The search restarts two characters past each match, so "\r\n\r\n" counts as two breaks.
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(GraphicsReport, DefaultResultGivesTheFullLayout) {
    const std::wstring report = gfx::BuildGraphicsReport(gfx::VulkanProbeResult{});
    // 43 breaks, one for each entry of `expected` below, including the empty value line under
    // "Error:".
    EXPECT_EQ(CountCrLf(report), 43u);
    // Only the first LF is checked here; a later bare LF would remain inside a split line and fail
    // the comparison with `expected`.
    EXPECT_EQ(report.find(L'\n'), report.find(L"\r\n") + 1) << "no bare line feed";
    // The empty Windows and adapter values still get their own value line, so they appear as two
    // consecutive empty entries.
    const std::vector<std::wstring> expected = {
        L"VELMORAN GRAPHICS REPORT",
        L"",
        L"Game:",
        L"0.0.03.4-r1",
        L"",
        L"Windows:",
        L"",
        L"",
        L"Windows adapter:",
        L"",
        L"",
        L"GPU:",
        L"НЕ ВИЗНАЧЕНО (VEN 0x0000, DEV 0x0000)",
        L"",
        L"Driver:",
        L"НЕ ВИЗНАЧЕНО",
        L"",
        L"Vulkan loader:",
        L"НЕ ЗНАЙДЕНО",
        L"",
        L"Supported Vulkan:",
        L"НЕДОСТУПНО",
        L"",
        L"Requested Vulkan:",
        L"1.1.0",
        L"",
        L"Negotiated Vulkan:",
        L"НЕДОСТУПНО",
        L"",
        L"Mandatory extensions:",
        L"NONE",
        L"",
        L"Optional extensions:",
        L"NONE",
        L"",
        L"Requested layers:",
        L"NONE",
        L"",
        L"vkCreateInstance:",
        L"NOT_CALLED",
        L"",
        L"Error:",
        L"",
    };
    EXPECT_EQ(SplitCrLf(report), expected);
}

// Filled fields must appear unchanged: a message containing CR LF, ";" and "=" is copied as it is
// and produces an extra report line.
TEST(GraphicsReport, FilledResultIsWrittenUnchanged) {
    gfx::VulkanProbeResult result;
    result.windowsVersion = L"Windows 10.0 build 19045 x64";
    result.gpuName = L"llvmpipe";
    result.vendorId = 0x10DE;
    result.deviceId = 0x1AB;
    result.mandatoryExtensions = {L"VK_KHR_surface", L"VK_KHR_win32_surface"};
    result.optionalExtensions = {L"VK_EXT_debug_utils (optional, disabled in Release)"};
    result.message = L"line one\r\nline two; =";
    const std::wstring report = gfx::BuildGraphicsReport(result);
    // The GPU line combines the name with both ids formatted by `FormatPciId`, so 0x1AB becomes
    // "0x01AB".
    EXPECT_NE(report.find(L"\r\nGPU:\r\nllvmpipe (VEN 0x10DE, DEV 0x01AB)\r\n"), std::wstring::npos);
    EXPECT_NE(report.find(L"\r\nMandatory extensions:\r\nVK_KHR_surface, VK_KHR_win32_surface\r\n"),
              std::wstring::npos);
    EXPECT_NE(
        report.find(L"\r\nOptional extensions:\r\nVK_EXT_debug_utils (optional, disabled in Release)\r\n"),
        std::wstring::npos);
    // An empty layer list is written as "NONE" by `JoinNames`.
    EXPECT_NE(report.find(L"\r\nRequested layers:\r\nNONE\r\n"), std::wstring::npos);
    const std::wstring ending = L"\r\nError:\r\nline one\r\nline two; =\r\n";
    // Guards the `substr` below, whose start position would wrap around if the report were shorter
    // than the ending.
    ASSERT_GE(report.size(), ending.size());
    EXPECT_EQ(report.substr(report.size() - ending.size()), ending);
}

// At least four upper-case digits after "0x"; wider values such as 0x1ABCD keep every digit.
TEST(GraphicsReport, FormatPciIdPadsToFourUpperCaseDigits) {
    EXPECT_EQ(gfx::FormatPciId(0x10DE), L"0x10DE");
    EXPECT_EQ(gfx::FormatPciId(0), L"0x0000");
    EXPECT_EQ(gfx::FormatPciId(0x1AB), L"0x01AB");
    EXPECT_EQ(gfx::FormatPciId(0x1ABCD), L"0x1ABCD");
    EXPECT_EQ(gfx::FormatPciId(0xFFFFFFFF), L"0xFFFFFFFF");
}

// The cases show that an empty list gives "NONE" and that ", " goes before a name only when the
// text built so far is non-empty: {"", "b"} gives "b", while {"a", "", "b"} gives "a, , b".
TEST(GraphicsReport, JoinNames) {
    struct Case {
        std::vector<std::wstring> names;
        std::wstring joined;
    };
    const Case cases[] = {
        {{}, L"NONE"},
        {{L"a"}, L"a"},
        {{L"VK_KHR_surface", L"VK_KHR_win32_surface", L"VK_EXT_debug_utils"},
         L"VK_KHR_surface, VK_KHR_win32_surface, VK_EXT_debug_utils"},
        {{L""}, L""},
        {{L"", L"b"}, L"b"},
        {{L"a", L"", L"b"}, L"a, , b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfx::JoinNames(c.names), c.joined) << c.names.size() << " names";
    }
}
