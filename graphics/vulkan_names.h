#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::graphics {

// A UTF-8 name from the Vulkan API as UTF-16. Bytes that are not valid UTF-8
// are replaced, not refused; an empty text or a failed conversion gives an
// empty string.
std::wstring VulkanNameToWide(std::string_view text);

// A Vulkan version value as major.minor.patch; the variant bits are not shown.
std::wstring FormatVulkanVersion(std::uint32_t version);

// The name of a Vulkan result code, or "VK_RESULT(<code>)" for codes without
// one.
std::wstring VkResultName(std::int32_t result);

}  // namespace velmo::graphics
