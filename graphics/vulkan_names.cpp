/*
 * Turns Vulkan's raw values into the texts the probe shows: UTF-8 names into wide strings, packed
 * version numbers into dotted text and result codes into their names.
 */
#include "graphics/vulkan_names.h"

#include <windows.h>

#include <climits>

namespace velmo::graphics {

std::wstring VulkanNameToWide(std::string_view text) {
    // MultiByteToWideChar takes an int length, so longer input is refused rather than cut.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int inputLength = static_cast<int>(text.size());
    // No MB_ERR_INVALID_CHARS: a driver's odd name is shown with replacement
    // characters rather than dropped.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inputLength, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    // The measured length holds no terminator, because the input length is given explicitly.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inputLength, wide.data(), length);
    wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return wide;
}

std::wstring FormatVulkanVersion(std::uint32_t version) {
    // Major is bits 22 to 28, minor bits 12 to 21, patch bits 0 to 11: 0x401000 gives "1.1.0".
    return std::to_wstring((version >> 22) & 0x7F) + L"." + std::to_wstring((version >> 12) & 0x3FF) + L"." +
           std::to_wstring(version & 0xFFF);
}

std::wstring VkResultName(std::int32_t result) {
    switch (result) {
        case 0:
            return L"VK_SUCCESS";
        case -1:
            return L"VK_ERROR_OUT_OF_HOST_MEMORY";
        case -2:
            return L"VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case -3:
            return L"VK_ERROR_INITIALIZATION_FAILED";
        case -6:
            return L"VK_ERROR_LAYER_NOT_PRESENT";
        case -7:
            return L"VK_ERROR_EXTENSION_NOT_PRESENT";
        case -9:
            return L"VK_ERROR_INCOMPATIBLE_DRIVER";
        default:
            // A code without a case here, such as 1, gives "VK_RESULT(1)".
            return L"VK_RESULT(" + std::to_wstring(result) + L")";
    }
}

}  // namespace velmo::graphics
