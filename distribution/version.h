#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::distribution {

// A game build: major.minor.patch.build, ordered part by part.
struct GameVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t build = 0;

    friend auto operator<=>(const GameVersion&, const GameVersion&) = default;
};

// A launcher build: major.minor.patch, ordered part by part.
struct LauncherVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const LauncherVersion&, const LauncherVersion&) = default;
};

// Four dot-separated runs of ASCII digits, each at most 4294967295.
// Returns an empty optional for anything else (nothing is trimmed).
std::optional<GameVersion> ParseGameVersion(std::wstring_view text);

// "%u.%u.%02u.%u": the patch part has at least two digits (0.0.03.4).
std::wstring FormatGameVersion(const GameVersion& version);

// Three dot-separated runs of ASCII digits; empty optional when refused.
std::optional<LauncherVersion> ParseLauncherVersion(std::wstring_view text);

// major.minor.patch in plain decimal.
std::wstring FormatLauncherVersion(const LauncherVersion& version);

}  // namespace velmo::distribution
