#include "distribution/version.h"

#include <array>
#include <cwchar>

namespace velmo::distribution {
namespace {

// Splits `text` into exactly N non-empty runs of ASCII digits separated by
// '.', each fitting in 32 bits. Returns false for anything else.
template <std::size_t N>
bool ParseDottedParts(std::wstring_view text, std::array<std::uint32_t, N>& parts) {
    if (text.empty()) {
        return false;
    }
    std::size_t position = 0;
    for (std::size_t index = 0; index < N; ++index) {
        const bool last = index + 1 == N;
        // Only the last part runs to the end. "1.2.3" with N=4 fails at index 2, where no further
        // '.' is found; "1.2." with N=3 fails because the last part is empty.
        std::size_t end = last ? text.size() : text.find(L'.', position);
        if (end == std::wstring_view::npos || end == position) {
            return false;
        }
        std::uint64_t value = 0;
        for (std::size_t i = position; i < end; ++i) {
            const wchar_t c = text[i];
            if (c < L'0' || c > L'9') {
                return false;  // also refuses a further '.' in the last part
            }
            value = value * 10 + static_cast<std::uint64_t>(c - L'0');
            // Checking after each digit keeps `value` at most 0xFFFFFFFF*10+9, well inside 64
            // bits; "4294967296" is refused.
            if (value > 0xFFFFFFFFull) {
                return false;
            }
        }
        parts[index] = static_cast<std::uint32_t>(value);
        position = end + 1;
    }
    return true;
}

}  // namespace

std::optional<GameVersion> ParseGameVersion(std::wstring_view text) {
    std::array<std::uint32_t, 4> parts{};
    if (!ParseDottedParts(text, parts)) {
        return std::nullopt;
    }
    return GameVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::wstring FormatGameVersion(const GameVersion& version) {
    wchar_t buffer[64] = {};
    std::swprintf(buffer, std::size(buffer), L"%u.%u.%02u.%u", version.major, version.minor,
                  version.patch, version.build);
    return buffer;
}

std::optional<LauncherVersion> ParseLauncherVersion(std::wstring_view text) {
    std::array<std::uint32_t, 3> parts{};
    if (!ParseDottedParts(text, parts)) {
        return std::nullopt;
    }
    return LauncherVersion{parts[0], parts[1], parts[2]};
}

std::wstring FormatLauncherVersion(const LauncherVersion& version) {
    // No padding here: {1,0,5} gives "1.0.5".
    return std::to_wstring(version.major) + L'.' + std::to_wstring(version.minor) + L'.' +
           std::to_wstring(version.patch);
}

}  // namespace velmo::distribution
