#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::distribution {

// Key lookup in a JSON text: the first place where the quoted key is followed
// by a colon and a value of the asked kind, at any depth. Only the text before
// the first NUL byte is searched. Escapes are not decoded.

// The raw bytes between the value's double quotes; empty optional when absent.
std::optional<std::string> ReadJsonString(std::string_view json, std::string_view key);

// true or false (nothing has to follow the word); empty optional when absent.
std::optional<bool> ReadJsonBool(std::string_view json, std::string_view key);

// A run of ASCII digits (nothing has to follow them); empty optional when
// absent or above 18446744073709551615.
std::optional<std::uint64_t> ReadJsonUnsigned(std::string_view json, std::string_view key);

// Puts a backslash before every backslash and double quote; nothing else changes.
std::string EscapeJsonString(std::string_view text);

}  // namespace velmo::distribution
