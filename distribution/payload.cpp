#include "distribution/payload.h"

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/sha256.h"
#include "distribution/stored_zip.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// The release tooling writes one object per file with exactly these keys in
// this order; anything else in the text is passed over.
const std::regex& RecordPattern() {
    static const std::regex pattern(
        R"re(\{\s*"path"\s*:\s*"([^"]+)"\s*,\s*"size"\s*:\s*([0-9]+)\s*,\s*"sha256"\s*:\s*"([A-Fa-f0-9]{64})"\s*\})re");
    return pattern;
}

// Decimal digits as an unsigned 64-bit number; empty when out of range.
std::optional<std::uint64_t> ParseSize(const std::string& digits) {
    std::uint64_t value = 0;
    for (const char digit : digits) {
        const std::uint64_t next = static_cast<std::uint64_t>(digit - '0');
        if (value > (UINT64_MAX - next) / 10) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

bool HasSize(const std::filesystem::path& file, std::optional<std::uint64_t> expected) {
    std::wstring ignored;
    const std::optional<PathKind> kind = QueryPathKind(file, ignored);
    if (!expected || kind != PathKind::RegularFile) {
        return false;
    }
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    return !code && size == *expected;
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, std::wstring& error) {
    const std::string text = ReadFileText(versionFolder / L"payload-manifest.json");
    if (text.empty()) {
        error = L"Payload file manifest is missing.";
        return false;
    }
    std::size_t records = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), RecordPattern());
         match != std::sregex_iterator(); ++match) {
        const std::string path = (*match)[1].str();
        if (!IsSafePackagePath(path)) {
            error = L"Payload manifest contains an unsafe path.";
            return false;
        }
        const std::filesystem::path file = versionFolder / Utf8ToWide(path);
        if (!HasSize(file, ParseSize((*match)[2].str()))) {
            error = L"Payload file missing or has wrong size: " + file.native();
            return false;
        }
        std::wstring hashError;
        if (ComputeFileSha256(file, hashError) != ToUpperAscii((*match)[3].str())) {
            error = L"Payload SHA-256 mismatch: " + file.native();
            return false;
        }
        ++records;
    }
    if (records == 0) {
        error = L"Payload manifest has no file records.";
        return false;
    }
    return true;
}

}  // namespace velmo::distribution
