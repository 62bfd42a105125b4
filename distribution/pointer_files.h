#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/version.h"

namespace velmo::distribution {

// Contents of current.json: the active game version and its folder, relative
// to the install root with '/' separators (versions/0.0.03.4-r7).
struct GamePointer {
    GameVersion gameVersion;
    std::uint32_t packageRevision = 0;
    std::wstring activeDirectory;
};

// Contents of launcher\current.json: the active launcher version and its
// folder, relative to the install root's launcher folder (versions/1.4.0).
struct LauncherPointer {
    LauncherVersion launcherVersion;
    std::wstring activeDirectory;
};

// True when `directory` may name a folder below the one it is resolved
// against: not empty, not rooted, no ':' and no "..".
bool IsSafePointerDirectory(std::wstring_view directory);

// Fills `pointer` from a current.json text. Returns false with `error`
// replaced (and `pointer` unchanged) when a key is missing, the version is
// invalid or the directory is unsafe.
bool ParseGamePointer(std::string_view json, GamePointer& pointer, std::wstring& error);

// The whole current.json content for `pointer`; nothing is validated.
std::string SerializeGamePointer(const GamePointer& pointer);

// Fills `pointer` from a launcher\current.json text. Returns false with
// `error` replaced (and `pointer` unchanged) on failure.
bool ParseLauncherPointer(std::string_view json, LauncherPointer& pointer, std::wstring& error);

// The whole launcher\current.json content for `pointer`; nothing is validated.
std::string SerializeLauncherPointer(const LauncherPointer& pointer);

// Reads launcher\current.json under `installRoot`. Returns an empty optional
// with `error` replaced when it is missing, cannot be queried or does not parse.
std::optional<LauncherPointer> ReadActiveLauncherPointer(const std::filesystem::path& installRoot,
                                                         std::wstring& error);

// <root>\launcher\<activeDirectory>\VelmoranLauncher.exe; checks nothing.
std::filesystem::path GetVersionedLauncherPath(const std::filesystem::path& installRoot,
                                               const LauncherPointer& pointer);

// True when the launcher that `pointer` names has a PE header; otherwise
// false with `error` replaced.
bool VerifyActiveLauncher(const std::filesystem::path& installRoot, const LauncherPointer& pointer,
                          std::wstring& error);

// A header probe: "MZ", e_lfanew within 0x40..0x4000000, "PE\0\0" there.
// Reads 10 bytes; false for anything missing or different.
bool IsPortableExecutable(const std::filesystem::path& path);

}  // namespace velmo::distribution
