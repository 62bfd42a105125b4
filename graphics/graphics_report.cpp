/*
 * Writes the graphics report and the hexadecimal and list texts shared by the graphics formatters.
 * BuildGraphicsReport fills a fixed table of titles and values from one Vulkan probe result and
 * writes it out in table order, using FormatPciId and JoinNames for the composed values.
 */
#include "graphics/graphics_report.h"

#include <cwchar>
#include <utility>

namespace velmo::graphics {
namespace {

// The game version and package revision of this build.
constexpr wchar_t kGameBuild[] = L"0.0.03.4-r1";
constexpr wchar_t kLineEnd[] = L"\r\n";

}  // namespace

std::wstring FormatHex(std::uint32_t value, int minimumDigits) {
    wchar_t digits[16] = {};
    // The width taken from minimumDigits pads with zeros: FormatHex(0x1F, 4) gives "0x001F",
    // FormatHex(0, 1) gives "0x0".
    std::swprintf(digits, std::size(digits), L"%0*X", minimumDigits, static_cast<unsigned>(value));
    return std::wstring(L"0x") + digits;
}

std::wstring FormatPciId(std::uint32_t id) { return FormatHex(id, 4); }

std::wstring JoinNames(const std::vector<std::wstring>& names) {
    if (names.empty()) {
        return L"NONE";
    }
    std::wstring joined;
    // Only a non-empty running text gets a separator: {"", "b"} gives "b", while {"a", "", "b"}
    // gives "a, , b".
    for (const std::wstring& name : names) {
        if (!joined.empty()) {
            joined += L", ";
        }
        joined += name;
    }
    return joined;
}

std::wstring BuildGraphicsReport(const VulkanProbeResult& result) {
    const std::pair<const wchar_t*, std::wstring> blocks[] = {
        {L"Game:", kGameBuild},
        {L"Windows:", result.windowsVersion},
        {L"Windows adapter:", result.displayAdapter},
        {L"GPU:", result.gpuName + L" (VEN " + FormatPciId(result.vendorId) + L", DEV " +
                      FormatPciId(result.deviceId) + L")"},
        {L"Driver:", result.driverVersion},
        {L"Vulkan loader:", result.loaderPath},
        {L"Supported Vulkan:", result.supportedVulkan},
        {L"Requested Vulkan:", result.requestedVulkan},
        {L"Negotiated Vulkan:", result.negotiatedVulkan},
        {L"Mandatory extensions:", JoinNames(result.mandatoryExtensions)},
        {L"Optional extensions:", JoinNames(result.optionalExtensions)},
        {L"Requested layers:", JoinNames(result.requestedLayers)},
        {L"vkCreateInstance:", result.vkCreateInstanceResult},
        {L"Error:", result.message},
    };
    std::wstring report = L"VELMORAN GRAPHICS REPORT";
    report += kLineEnd;
    // Each block is an empty line, the title line and the value line, so blocks are set apart by a
    // blank line.
    for (const auto& [title, value] : blocks) {
        report += kLineEnd;
        report += title;
        report += kLineEnd;
        report += value;
        report += kLineEnd;
    }
    return report;
}

}  // namespace velmo::graphics
