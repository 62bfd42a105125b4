#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::distribution {

// UTF-8 to UTF-16. Returns an empty string for empty or invalid input.
std::wstring Utf8ToWide(std::string_view utf8);

// UTF-16 to UTF-8. Returns an empty string for empty or invalid input
// (an unpaired surrogate, for instance).
std::string WideToUtf8(std::wstring_view wide);

// The system's text for a Win32 error code without its trailing line break,
// or "Windows error <code>" when the system has none.
std::wstring FormatWindowsError(std::uint32_t code);

}  // namespace velmo::distribution
