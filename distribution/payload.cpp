#include "distribution/payload.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/file_status.h"
#include "distribution/processors.h"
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
        if (record.sha256.size() != 64 || text_.substr(at_, 1) != "\"") {
            return false;
        }
        ++at_;  // past the closing quote
        return Expect("}");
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

enum class RecordResult : unsigned char { Passed, WrongSize, WrongHash };

// The records of one verification, shared out among threads one record at a
// time in the manifest's order, and what the threads found. Once a record
// has failed, the records after it no longer matter: no thread takes them up
// and a hash of one of them stops at its next read. The records before it
// are still checked to the end, since one of them may fail first.
class RecordChecks {
public:
    RecordChecks(const std::filesystem::path& versionFolder, std::span<const PayloadRecord> records)
        : versionFolder_(versionFolder), records_(records), results_(records.size(), RecordResult::Passed) {}

    // Checks records until none is left or none still matters.
    void Work(Sha256FileHasher& hasher) {
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= records_.size() || !Matters(index)) {
                return;
            }
            const RecordResult result = Check(index, hasher);
            if (result != RecordResult::Passed) {
                results_[index] = result;
                NoteFailure(index);
            }
        }
    }

    // Makes every thread end soon, whatever is left.
    void Abandon() { abandoned_ = true; }

    // The first failing record in the manifest's order, once every thread
    // has ended; empty when every record passed.
    std::optional<std::size_t> FirstFailure() const {
        const std::size_t index = firstFailure_;
        return index < records_.size() ? std::optional<std::size_t>(index) : std::nullopt;
    }
    RecordResult Result(std::size_t index) const { return results_[index]; }

private:
    bool Matters(std::size_t index) const { return !abandoned_ && index < firstFailure_; }

    RecordResult Check(std::size_t index, Sha256FileHasher& hasher) const {
        const PayloadRecord& record = records_[index];
        const std::filesystem::path file = versionFolder_ / Utf8ToWide(record.path);
        if (!HasSize(file, ParseSize(record.size))) {
            return RecordResult::WrongSize;
        }
        // A hash stopped because an earlier record failed counts as a
        // mismatch here; that earlier record is reported instead.
        std::wstring hashError;  // dropped: the message names the file, not the cause
        const std::string digest = hasher.Compute(
            file, [this, index]() { return Matters(index); }, hashError);
        return digest == ToUpperAscii(record.sha256) ? RecordResult::Passed : RecordResult::WrongHash;
    }

    void NoteFailure(std::size_t index) {
        std::size_t known = firstFailure_;
        while (index < known && !firstFailure_.compare_exchange_weak(known, index)) {
        }
    }

    const std::filesystem::path& versionFolder_;
    std::span<const PayloadRecord> records_;
    std::vector<RecordResult> results_;  // each entry written by the one thread that took its record
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> firstFailure_{SIZE_MAX};
    std::atomic<bool> abandoned_{false};
};

// Runs `work` on the caller's thread and on up to `count` - 1 threads more
// that `startThread` starts, and returns only when every one of them has
// ended. A thread that cannot be started is done without. When `work` throws
// on any thread, `abandon` asks the others to end soon, and the first
// exception is thrown again once all have ended: a thread left running would
// go on reading files in a folder that the caller may already be removing.
void RunOnThreads(unsigned count, const PayloadThreadStarter& startThread,
                  const std::function<void(bool helper)>& work, const std::function<void()>& abandon) {
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    const auto run = [&](bool helper) {
        try {
            work(helper);
        } catch (...) {
            if (!failed.exchange(true)) {
                failure = std::current_exception();
            }
            abandon();
        }
    };
    // Room for every handle first: a started thread whose handle could not
    // be kept could never be joined.
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(count - 1);
    } catch (const std::bad_alloc&) {
        count = 1;
    }
    for (unsigned started = 1; started < count; ++started) {
        try {
            helpers.push_back(startThread([&run]() { run(true); }));
        } catch (...) {
            break;  // no thread (std::system_error) or no memory for it: fewer threads
        }
    }
    run(false);
    for (std::thread& helper : helpers) {
        if (helper.joinable()) {
            helper.join();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The first failing record of `records`, checked on up to `threads` threads.
std::optional<std::size_t> FirstFailingRecord(const std::filesystem::path& versionFolder,
                                              std::span<const PayloadRecord> records, unsigned threads,
                                              const PayloadThreadStarter& startThread, RecordResult& result) {
    if (records.empty()) {
        return std::nullopt;
    }
    RecordChecks checks(versionFolder, records);
    const auto work = [&checks](bool helper) {
        std::optional<Sha256FileHasher> hasher;
        try {
            hasher.emplace();
        } catch (const std::bad_alloc&) {
            if (!helper) {
                throw;  // the caller's thread must do the work, or nobody would
            }
            return;  // a helper without a buffer leaves its share to the others
        }
        checks.Work(*hasher);
    };
    const std::size_t wanted = std::clamp<std::size_t>(threads, 1, records.size());
    RunOnThreads(static_cast<unsigned>(wanted), startThread, work, [&checks]() { checks.Abandon(); });
    const std::optional<std::size_t> failing = checks.FirstFailure();
    if (failing) {
        result = checks.Result(*failing);
    }
    return failing;
}

}  // namespace

unsigned DefaultPayloadVerifyThreads() { return std::min(UsableProcessorCount(), kPayloadVerifyThreadCap); }

bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, std::wstring& error) {
    return VerifyPayloadManifest(versionFolder, DefaultPayloadVerifyThreads(), error);
}

bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, unsigned threads,
                           std::wstring& error) {
    return VerifyPayloadManifest(
        versionFolder, threads, [](std::function<void()> body) { return std::thread(std::move(body)); },
        error);
}

bool VerifyPayloadManifest(const std::filesystem::path& versionFolder, unsigned threads,
                           const PayloadThreadStarter& startThread, std::wstring& error) {
    const std::string text = ReadFileText(versionFolder / L"payload-manifest.json");
    if (text.empty()) {
        error = L"Payload file manifest is missing.";
        return false;
    }
    std::vector<PayloadRecord> records;
    RecordScanner scanner(text);
    for (std::optional<PayloadRecord> record = scanner.Next(); record; record = scanner.Next()) {
        records.push_back(*record);
    }
    if (records.empty()) {
        error = L"Payload manifest has no file records.";
        return false;
    }
    // Records are judged in the manifest's order: an unsafe path ends the
    // verification unless a record before it fails, and no file is looked
    // for under it or any record after it.
    const auto unsafe = std::find_if(records.begin(), records.end(), [](const PayloadRecord& record) {
        return !IsSafePackagePath(record.path);
    });
    const std::span<const PayloadRecord> checked(records.begin(), unsafe);
    RecordResult result = RecordResult::Passed;
    if (const std::optional<std::size_t> failing =
            FirstFailingRecord(versionFolder, checked, threads, startThread, result)) {
        const std::filesystem::path file = versionFolder / Utf8ToWide(checked[*failing].path);
        error = (result == RecordResult::WrongSize ? L"Payload file missing or has wrong size: "
                                                   : L"Payload SHA-256 mismatch: ") +
                file.native();
        return false;
    }
    if (unsafe != records.end()) {
        error = L"Payload manifest contains an unsafe path.";
        return false;
    }
    return true;
}

}  // namespace velmo::distribution
