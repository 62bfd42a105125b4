#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics_records.h"

namespace velmo::graphics {

// The multi-line graphics report of one Vulkan probe result: a heading and
// fourteen title/value blocks, every line ended by CR LF. Nothing is escaped,
// trimmed or translated. Cannot fail.
std::wstring BuildGraphicsReport(const VulkanProbeResult& result);

// "0x" and the value in upper-case hexadecimal, padded on the left with '0'
// to at least `minimumDigits` digits. Every hexadecimal number that the
// graphics texts show is written by this one function. Cannot fail.
std::wstring FormatHex(std::uint32_t value, int minimumDigits);

// "0x" and the id in upper-case hexadecimal, at least four digits.
std::wstring FormatPciId(std::uint32_t id);

// The names joined by ", ", or "NONE" for an empty list. A separator is only
// written after a non-empty text, so empty names can leave odd separators.
std::wstring JoinNames(const std::vector<std::wstring>& names);

}  // namespace velmo::graphics
