/*
 * Reads and writes the two pointer files, the game's current.json and launcher\current.json, and
 * checks the launcher one of them names. Each parser reads its keys through the JSON field
 * helpers, rejects a bad version or an unsafe directory, and fills the pointer only once every
 * check has passed. Each serializer rebuilds the whole text by hand and escapes the directory.
 * `ReadActiveLauncherPointer` queries the file's kind, reads it and parses it, and
 * `VerifyActiveLauncher` builds the executable path from the pointer and probes that file's
 * header.
 */
#include "distribution/pointer_files.h"

#include <algorithm>
#include <fstream>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/json_fields.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// Stored directories always use '/' whatever the file held, so "versions\1.4.0" becomes
// "versions/1.4.0".
std::wstring WithForwardSlashes(std::wstring text) {
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return text;
}

}  // namespace

bool IsSafePointerDirectory(std::wstring_view directory) {
    // A leading slash or backslash means a rooted path. A ':' covers drive letters such as "C:".
    // Any "..", even inside a name such as "a..b", is refused.
    if (directory.empty() || directory.front() == L'\\' || directory.front() == L'/') {
        return false;
    }
    return directory.find(L':') == std::wstring_view::npos &&
           directory.find(L"..") == std::wstring_view::npos;
}

bool ParseGamePointer(std::string_view json, GamePointer& pointer, std::wstring& error) {
    const auto version = ReadJsonString(json, "gameVersion");
    const auto revision = ReadJsonUnsigned(json, "packageRevision");
    const auto directory = ReadJsonString(json, "activeDirectory");
    // The revision is read wider than 32 bits, so 4294967296 fails here instead of wrapping to 0
    // in the later cast.
    if (!version || !revision || !directory || *revision > 0xFFFFFFFFull) {
        error = L"current.json is incomplete.";
        return false;
    }
    const auto parsedVersion = ParseGameVersion(Utf8ToWide(*version));
    if (!parsedVersion) {
        error = L"current.json version is invalid.";
        return false;
    }
    std::wstring wideDirectory = Utf8ToWide(*directory);
    if (!IsSafePointerDirectory(wideDirectory)) {
        error = L"current.json active directory is unsafe.";
        return false;
    }
    // The fields are assigned only after every check, so a failed parse leaves `pointer` as it
    // was.
    pointer.gameVersion = *parsedVersion;
    pointer.packageRevision = static_cast<std::uint32_t>(*revision);
    pointer.activeDirectory = WithForwardSlashes(std::move(wideDirectory));
    return true;
}

// The key order and layout are fixed. Only the directory goes through `EscapeJsonString`, so a
// quote or backslash in it still yields valid JSON.
std::string SerializeGamePointer(const GamePointer& pointer) {
    std::string text = "{\n  \"gameVersion\": \"";
    text += WideToUtf8(FormatGameVersion(pointer.gameVersion));
    text += "\",\n  \"packageRevision\": ";
    text += std::to_string(pointer.packageRevision);
    text += ",\n  \"activeDirectory\": \"";
    text += EscapeJsonString(WideToUtf8(pointer.activeDirectory));
    text += "\"\n}\n";
    return text;
}

bool ParseLauncherPointer(std::string_view json, LauncherPointer& pointer, std::wstring& error) {
    const auto version = ReadJsonString(json, "launcherVersion");
    const auto directory = ReadJsonString(json, "activeDirectory");
    if (!version || !directory) {
        error = L"launcher/current.json is incomplete.";
        return false;
    }
    const auto parsedVersion = ParseLauncherVersion(Utf8ToWide(*version));
    std::wstring wideDirectory = Utf8ToWide(*directory);
    // A bad version and an unsafe directory share one message here, unlike the game pointer.
    if (!parsedVersion || !IsSafePointerDirectory(wideDirectory)) {
        error = L"launcher/current.json is invalid or unsafe.";
        return false;
    }
    pointer.launcherVersion = *parsedVersion;
    pointer.activeDirectory = WithForwardSlashes(std::move(wideDirectory));
    return true;
}

std::string SerializeLauncherPointer(const LauncherPointer& pointer) {
    std::string text = "{\n  \"launcherVersion\": \"";
    text += WideToUtf8(FormatLauncherVersion(pointer.launcherVersion));
    text += "\",\n  \"activeDirectory\": \"";
    text += EscapeJsonString(WideToUtf8(pointer.activeDirectory));
    text += "\"\n}\n";
    return text;
}

std::optional<LauncherPointer> ReadActiveLauncherPointer(const std::filesystem::path& installRoot,
                                                         std::wstring& error) {
    const std::filesystem::path pointerPath = installRoot / L"launcher" / L"current.json";
    // When the query itself fails, `error` stays as `QueryPathKind` left it.
    const std::optional<PathKind> kind = QueryPathKind(pointerPath, error);
    if (!kind) {
        return std::nullopt;
    }
    // A directory or any other non-regular entry counts as missing.
    if (*kind != PathKind::RegularFile) {
        error = L"Versioned Launcher pointer is missing.";
        return std::nullopt;
    }
    LauncherPointer pointer;
    if (!ParseLauncherPointer(ReadFileText(pointerPath), pointer, error)) {
        return std::nullopt;
    }
    return pointer;
}

std::filesystem::path GetVersionedLauncherPath(const std::filesystem::path& installRoot,
                                               const LauncherPointer& pointer) {
    // The directory is relative and was already checked by `IsSafePointerDirectory` when parsed,
    // so it stays below <root>\launcher.
    return installRoot / L"launcher" / std::filesystem::path(pointer.activeDirectory) /
           L"VelmoranLauncher.exe";
}

bool VerifyActiveLauncher(const std::filesystem::path& installRoot, const LauncherPointer& pointer,
                          std::wstring& error) {
    if (IsPortableExecutable(GetVersionedLauncherPath(installRoot, pointer))) {
        return true;
    }
    error = L"Active versioned Launcher is missing or invalid.";
    return false;
}

bool IsPortableExecutable(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return false;
    }
    char mz[2] = {};
    if (!stream.read(mz, 2) || mz[0] != 'M' || mz[1] != 'Z') {
        return false;
    }
    unsigned char offsetBytes[4] = {};
    // Offset 60 (0x3C) holds e_lfanew, the little-endian position of the PE signature.
    if (!stream.seekg(60) || !stream.read(reinterpret_cast<char*>(offsetBytes), 4)) {
        return false;
    }
    // For example, bytes 80 00 00 00 give 0x80.
    const std::uint32_t offset = static_cast<std::uint32_t>(offsetBytes[0]) |
                                 (static_cast<std::uint32_t>(offsetBytes[1]) << 8) |
                                 (static_cast<std::uint32_t>(offsetBytes[2]) << 16) |
                                 (static_cast<std::uint32_t>(offsetBytes[3]) << 24);
    // Below 0x40 the signature would overlap the DOS header itself, and past 64 MiB the value is
    // refused outright.
    if (offset < 0x40 || offset > 0x4000000) {
        return false;
    }
    char signature[4] = {};
    // A seek beyond the end of the file makes this read fail, which returns false.
    if (!stream.seekg(offset) || !stream.read(signature, 4)) {
        return false;
    }
    return signature[0] == 'P' && signature[1] == 'E' && signature[2] == '\0' && signature[3] == '\0';
}

}  // namespace velmo::distribution
