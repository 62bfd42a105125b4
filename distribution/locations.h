#pragma once

#include <string_view>

namespace velmo::distribution {

// Internal to the library: how a location text is told apart. The prefixes
// are compared case-sensitively everywhere, so "HTTPS://x" is a local path.

// True when `text` begins with `prefix`, compared code unit by code unit.
inline bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// True for an "https://" or "http://" address; every other text is local.
inline bool IsWebLocation(std::wstring_view location) {
    return StartsWith(location, L"https://") || StartsWith(location, L"http://");
}

}  // namespace velmo::distribution
