#include "distribution/payload.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/sha256.h"
#include "distribution/stored_zip.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// One payload record: the captures of the record pattern
//   \{\s*"path"\s*:\s*"([^"]+)"\s*,\s*"size"\s*:\s*([0-9]+)\s*,
//   \s*"sha256"\s*:\s*"([A-Fa-f0-9]{64})"\s*\}
// (ECMAScript, default matching, every non-overlapping match in text order).
struct PayloadRecord {
    std::string_view path;
    std::string_view size;
    std::string_view sha256;
};

// Matches the pattern by hand. Every repeated piece of it is followed by a
// character its class excludes, so the greedy run is the only way to match
// and a single forward scan accepts exactly what the pattern accepts.
// libstdc++'s regex engine recurses once per character and overflows the
// stack on a path a few thousand characters long, ending the process.
class RecordScanner {
public:
    explicit RecordScanner(std::string_view text) : text_(text) {}

    // The next record at or after the scan position, in text order.
    std::optional<PayloadRecord> Next() {
        for (;;) {
            const std::size_t start = text_.find('{', next_);
            if (start == std::string_view::npos) {
                next_ = text_.size();
                return std::nullopt;
            }
            at_ = start + 1;
            PayloadRecord record;
            if (MatchRest(record)) {
                next_ = at_;
                return record;
            }
            next_ = start + 1;
        }
    }

private:
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

    void SkipSpaces() {
        while (at_ < text_.size() && IsSpace(text_[at_])) {
            ++at_;
        }
    }
    // Spaces, then exactly `literal`.
    bool Expect(std::string_view literal) {
        SkipSpaces();
        if (text_.substr(at_, literal.size()) != literal) {
            return false;
        }
        at_ += literal.size();
        return true;
    }
    template <typename Accept>
    std::string_view Run(Accept accept, std::size_t limit) {
        const std::size_t start = at_;
        while (at_ < text_.size() && at_ - start < limit && accept(text_[at_])) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    bool MatchRest(PayloadRecord& record) {
        if (!Expect("\"path\"") || !Expect(":") || !Expect("\"")) {
            return false;
        }
        record.path = Run([](char c) { return c != '"'; }, std::string_view::npos);
        if (record.path.empty() || !Expect("\"") || !Expect(",") || !Expect("\"size\"") || !Expect(":")) {
            return false;
        }
        SkipSpaces();
        record.size = Run(IsDigit, std::string_view::npos);
        if (record.size.empty() || !Expect(",") || !Expect("\"sha256\"") || !Expect(":") || !Expect("\"")) {
            return false;
        }
        record.sha256 = Run(IsHex, 64);
        // "\"" right after the 64th digit: a 65th digit is no record.
        return record.sha256.size() == 64 && text_.substr(at_, 1) == "\"" && (++at_, Expect("}"));
    }

    std::string_view text_;
    std::size_t next_ = 0;
    std::size_t at_ = 0;
};

// Decimal digits as an unsigned 64-bit number; empty when out of range.
std::optional<std::uint64_t> ParseSize(std::string_view digits) {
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

std::string ToUpperAscii(std::string_view view) {
    std::string text(view);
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
    RecordScanner scanner(text);
    for (std::optional<PayloadRecord> record = scanner.Next(); record; record = scanner.Next()) {
        const std::string_view path = record->path;
        if (!IsSafePackagePath(path)) {
            error = L"Payload manifest contains an unsafe path.";
            return false;
        }
        const std::filesystem::path file = versionFolder / Utf8ToWide(path);
        if (!HasSize(file, ParseSize(record->size))) {
            error = L"Payload file missing or has wrong size: " + file.native();
            return false;
        }
        std::wstring hashError;
        if (ComputeFileSha256(file, hashError) != ToUpperAscii(record->sha256)) {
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
