// Payload verification shared out among threads: the record it reports, its
// threads and its open files when it returns.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <bitset>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "distribution/payload.h"
#include "distribution/sha256.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "tests/support/release_builder.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::TempFolder;
using velmo::test::WriteBytes;

namespace {

const std::string kHelloSha = "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824";  // "hello"

// Takes the size as a number and formats it with std::to_string, so sizes such as 48 << 20 print
// exactly.
std::string Record(const std::string& path, std::uint64_t size, const std::string& sha) {
    return "{\"path\": \"" + path + "\", \"size\": " + std::to_string(size) + ", \"sha256\": \"" + sha +
           "\"}";
}

// Hashes with the library under test so that generated files get records that pass; the error text
// is discarded.
std::string Sha(const std::filesystem::path& file) {
    std::wstring error;
    return dist::ComputeFileSha256(file, error);
}

// The thread counts every case runs with: none started, a few, more than
// the records, and the machine's choice.
std::vector<std::optional<unsigned>> ThreadCounts() { return {0u, 1u, 2u, 8u, 64u, std::nullopt}; }

// An empty optional calls the overload with no thread count, so the default is exercised alongside
// explicit counts, 0 included.
bool Verify(const std::filesystem::path& folder, std::optional<unsigned> threads, std::wstring& error) {
    return threads ? dist::VerifyPayloadManifest(folder, *threads, error)
                   : dist::VerifyPayloadManifest(folder, error);
}

std::string Describe(std::optional<unsigned> threads) {
    return threads ? std::to_string(*threads) + " threads" : "default threads";
}

// Takes a ToolHelp snapshot of every thread on the system and counts those owned by this process.
// Equal counts before and after a verify call show that it left no thread running.
int ThreadsOfThisProcess() {
    dist::UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    // Thread32First requires dwSize to be set before the first call.
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
         more = ::Thread32Next(snapshot.get(), &entry)) {
        count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    }
    return count;
}

// True when nothing in the process holds `file` open: an open handle of any
// kind refuses a second one that shares nothing.
bool OpensExclusively(const std::filesystem::path& file) {
    // Share mode 0 asks for exclusive access, so CreateFileW fails with a sharing violation while
    // any other handle to the file is open.
    dist::UniqueFileHandle handle(
        ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle.valid();
}

}  // namespace

TEST(VerifyPayloadManifestThreads, ReportsTheFirstFailingRecordInManifestOrderWhateverFailsFirst) {
    // A large file whose fault shows only at the end of its hash stands
    // before faults that show at once; whichever a thread finds first, the
    // report names the earlier record.
    TempFolder folder;
    std::wstring error;
    // 48u << 20 is 50331648 bytes of seeded data. Hashing it takes long enough that other threads
    // are likely to reach the 40 small records and the late fault first.
    ASSERT_TRUE(velmo::test::WriteGeneratedFile(folder / L"large.bin", 48u << 20, 7, error));
    // largeSha serves for the passing large.bin record and also as a deliberately wrong hash for
    // hello.txt.
    const std::string largeSha = Sha(folder / L"large.bin");
    WriteBytes(folder / L"hello.txt", "hello");
    std::filesystem::create_directories(folder / L"sub");
    std::string small;
    // Forty passing records stand between the first record and the late fault; each ends with a
    // comma so the next Record can follow directly.
    for (int index = 0; index < 40; ++index) {
        const std::string name = "small" + std::to_string(index) + ".txt";
        WriteBytes(folder / name, "hello");
        small += Record(name, 5, kHelloSha) + ",";
    }
    // Matches the generated size, so the size check on large.bin passes and only its hash can
    // fail.
    const std::uint64_t largeSize = 48u << 20;
    // The fourth case puts an unsafe path after a failing hash and expects the hash mismatch. An
    // unsafe path is therefore not refused before earlier records are checked; only manifest order
    // decides, as the sixth case confirms the other way round.
    const struct {
        const char* what;
        std::string records;
        std::wstring message;  // followed by the file's full path when `file` is set
        const wchar_t* file;
    } cases[] = {
        {"large wrong hash, then a missing file",
         Record("large.bin", largeSize, kHelloSha) + "," + small + Record("gone.txt", 5, kHelloSha),
         L"Payload SHA-256 mismatch: ", L"large.bin"},
        {"large wrong hash, then a wrong size",
         Record("large.bin", largeSize, kHelloSha) + "," + small + Record("hello.txt", 6, kHelloSha),
         L"Payload SHA-256 mismatch: ", L"large.bin"},
        {"large wrong hash, then a folder",
         Record("large.bin", largeSize, kHelloSha) + "," + small + Record("sub", 0, kHelloSha),
         L"Payload SHA-256 mismatch: ", L"large.bin"},
        {"large wrong hash, then an unsafe path",
         Record("large.bin", largeSize, kHelloSha) + "," + small + Record("../hello.txt", 5, kHelloSha),
         L"Payload SHA-256 mismatch: ", L"large.bin"},
        {"large passes, a wrong hash, then a missing file",
         Record("large.bin", largeSize, largeSha) + "," + small + Record("hello.txt", 5, largeSha) + "," +
             Record("gone.txt", 5, kHelloSha),
         L"Payload SHA-256 mismatch: ", L"hello.txt"},
        {"large passes, then an unsafe path before a missing file",
         Record("large.bin", largeSize, largeSha) + "," + small + Record("../hello.txt", 5, kHelloSha) + "," +
             Record("gone.txt", 5, kHelloSha),
         L"Payload manifest contains an unsafe path.", nullptr},
        {"a missing file, then a large wrong hash",
         Record("gone.txt", 5, kHelloSha) + "," + Record("large.bin", largeSize, kHelloSha),
         L"Payload file missing or has wrong size: ", L"gone.txt"},
    };
    for (const auto& item : cases) {
        // Only the manifest changes between cases; the data files are shared.
        WriteBytes(folder / L"payload-manifest.json", "[" + item.records + "]");
        const std::wstring expected =
            item.file == nullptr ? item.message : item.message + (folder / item.file).native();
        // Each case runs with 0, 1, 2, 8 and 64 threads and the default, and expects the same
        // message every time.
        for (const std::optional<unsigned> threads : ThreadCounts()) {
            SCOPED_TRACE(std::string(item.what) + ", " + Describe(threads));
            std::wstring message;
            EXPECT_FALSE(Verify(folder.path(), threads, message));
            EXPECT_EQ(message, expected);
        }
    }
}

TEST(VerifyPayloadManifestThreads, FindsTheOneDamagedFileAmongThousands) {
    TempFolder folder;
    constexpr int kFiles = 3000;
    const auto name = [](int index) {
        char text[32];
        // %04d zero-pads the index, giving names f0000 to f2999.
        std::snprintf(text, sizeof(text), "data/f%04d.bin", index);
        return std::string(text);
    };
    for (int index = 0; index < kFiles; ++index) {
        WriteBytes(folder / name(index), "payload file number " + std::to_string(index));
    }
    std::wstring error;
    // The manifest comes from the folder as written and must pass with every thread count before
    // any damage.
    ASSERT_TRUE(velmo::test::WritePayloadManifest(folder.path(), error)) << dist::WideToUtf8(error);
    for (const std::optional<unsigned> threads : {std::optional<unsigned>(1u), {3u}, {}}) {
        SCOPED_TRACE(Describe(threads));
        std::wstring untouched = L"untouched";
        EXPECT_TRUE(Verify(folder.path(), threads, untouched));
        EXPECT_EQ(untouched, L"untouched");
    }

    // One byte changed, size kept, far into the list; then a file gone after it.
    const std::filesystem::path changed = folder / name(2345);
    // "2346" has the same length as "2345", so the size is unchanged and only the hash differs.
    WriteBytes(changed, "payload file number 2346");
    const std::filesystem::path gone = folder / name(2900);
    // While f2345 is damaged, its mismatch must be reported ahead of the missing f2900.
    std::filesystem::remove(gone);
    for (const std::optional<unsigned> threads : {std::optional<unsigned>(1u), {3u}, {}}) {
        SCOPED_TRACE(Describe(threads));
        EXPECT_FALSE(Verify(folder.path(), threads, error));
        EXPECT_EQ(error, L"Payload SHA-256 mismatch: " + changed.native());
    }
    // Restoring the original content leaves the removed f2900 as the first failing record.
    WriteBytes(changed, "payload file number 2345");
    for (const std::optional<unsigned> threads : {std::optional<unsigned>(1u), {3u}, {}}) {
        SCOPED_TRACE(Describe(threads));
        EXPECT_FALSE(Verify(folder.path(), threads, error));
        EXPECT_EQ(error, L"Payload file missing or has wrong size: " + gone.native());
    }
}

TEST(VerifyPayloadManifestThreads, EndsEveryThreadAndClosesEveryFileBeforeItReturns) {
    // Files large enough that other threads are still reading when the
    // answer is known; right after the call the folder must be free to be
    // renamed (as a failed install removes it) with no thread left behind.
    TempFolder work;
    const std::filesystem::path version = work / L"version";
    std::vector<std::filesystem::path> files;
    std::vector<std::string> records;
    std::wstring error;
    const auto add = [&](const std::string& name, std::uint64_t size) {
        files.push_back(version / name);
        // Each file is seeded with its 1-based position, so all contents differ. The ASSERT inside
        // the lambda returns only from the lambda.
        ASSERT_TRUE(velmo::test::WriteGeneratedFile(files.back(), size,
                                                    static_cast<std::uint32_t>(files.size()), error));
        records.push_back(Record(name, size, Sha(files.back())));
    };
    // One 64 MiB file and sixteen 8 MiB files, 192 MiB in all.
    add("large.bin", 64u << 20);
    for (int index = 0; index < 16; ++index) {
        add("part" + std::to_string(index) + ".bin", 8u << 20);
    }
    // Appends a comma after every record and closes with an empty object, keeping the list valid
    // JSON; "{}" has no record keys and is passed over. The cases drop its leading '[' with
    // substr(1) to splice it after other records.
    const auto join = [](auto first, auto last) {
        std::string text = "[";
        for (; first != last; ++first) {
            text += *first + ",";
        }
        return text + "{}]";
    };
    // gone.bin is never written, so this record fails as soon as it is checked.
    const std::string missing = Record("gone.bin", 1, kHelloSha);
    const struct {
        const char* what;
        std::string manifest;
        bool passes;
    } cases[] = {
        // Whoever took the large file is still hashing it, and must finish:
        // it comes first and could fail first.
        {"a record fails at once after a large one",
         "[" + records[0] + "," + missing + "," + join(records.begin() + 1, records.end()).substr(1), false},
        // The others are part-way through files that no longer matter.
        {"the first record fails at once",
         "[" + missing + "," + join(records.begin() + 1, records.end()).substr(1), false},
        {"every record passes", join(records.begin(), records.end()), true},
    };
    for (const auto& item : cases) {
        WriteBytes(version / L"payload-manifest.json", item.manifest);
        for (const std::optional<unsigned> threads : {std::optional<unsigned>(8u), {}}) {
            SCOPED_TRACE(std::string(item.what) + ", " + Describe(threads));
            // Equal thread counts before and after show every worker was joined before the call
            // returned.
            const int before = ThreadsOfThisProcess();
            EXPECT_EQ(Verify(version, threads, error), item.passes);
            EXPECT_EQ(ThreadsOfThisProcess(), before);
            // An exclusive open of every file shows the call kept no handle open.
            for (const auto& file : files) {
                EXPECT_TRUE(OpensExclusively(file)) << file.string();
            }
            const std::filesystem::path moved = work / L"moved";
            // The round-trip rename fails while anything inside the folder is held open. It also
            // puts the folder back for the next run.
            ASSERT_TRUE(::MoveFileExW(version.c_str(), moved.c_str(), 0)) << ::GetLastError();
            ASSERT_TRUE(::MoveFileExW(moved.c_str(), version.c_str(), 0)) << ::GetLastError();
        }
    }
}

TEST(VerifyPayloadManifestThreads, ThreadsThatCannotBeStartedAreDoneWithout) {
    // Windows refuses a thread when it runs out of resources; the check goes
    // on with the threads it has and still ends every one of them.
    TempFolder folder;
    std::string records;
    for (int index = 0; index < 24; ++index) {
        const std::string name = "file" + std::to_string(index) + ".txt";
        WriteBytes(folder / name, "hello");
        records += Record(name, 5, kHelloSha) + ",";
    }
    const struct {
        const char* what;
        std::string manifest;
        std::wstring error;
    } cases[] = {
        {"every record passes", "[" + records + "{}]", L""},
        {"a record fails",
         "[" + records + Record("gone.txt", 5, kHelloSha) + "," + Record("file0.txt", 6, kHelloSha) + "]",
         L"Payload file missing or has wrong size: " + (folder / L"gone.txt").native()},
    };
    for (const auto& item : cases) {
        WriteBytes(folder / L"payload-manifest.json", item.manifest);
        for (const unsigned granted : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::string(item.what) + ", " + std::to_string(granted) + " threads granted");
            unsigned asked = 0;
            // The first `granted` requests get real std::threads and every later one throws
            // resource_unavailable_try_again. asked counts all requests, so asked > granted shows
            // at least one refusal was met.
            const dist::PayloadThreadStarter starter = [&asked, granted](std::function<void()> body) {
                if (asked++ >= granted) {
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                return std::thread(std::move(body));
            };
            const int before = ThreadsOfThisProcess();
            std::wstring error;
            // Eight threads are asked of a starter that grants only 0, 1 or 3. With 0 granted, the
            // calling thread must do all the checking.
            EXPECT_EQ(dist::VerifyPayloadManifest(folder.path(), 8, starter, error), item.error.empty());
            EXPECT_EQ(error, item.error);
            EXPECT_GT(asked, granted);
            EXPECT_EQ(ThreadsOfThisProcess(), before);
        }
    }
}

TEST(VerifyPayloadManifestThreads, DefaultFollowsTheProcessorsThisProcessMayUse) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    // Counts the set bits of the affinity mask; e.g. mask 0b1011 gives 3 usable processors, and
    // the default is that count capped at kPayloadVerifyThreadCap.
    const unsigned usable = static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    EXPECT_EQ(dist::DefaultPayloadVerifyThreads(), std::min(usable, dist::kPayloadVerifyThreadCap));

    // Held to one processor (as `start /affinity 1` would), it starts no thread.
    struct RestoreAffinity {
        DWORD_PTR mask;
        ~RestoreAffinity() { ::SetProcessAffinityMask(::GetCurrentProcess(), mask); }
    } restore{process};
    // ~process + 1 is the two's complement of process, so the AND keeps only the lowest set bit.
    // For example, 0b1100 becomes 0b0100, a single processor the process may already use.
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process & (~process + 1)));
    EXPECT_EQ(dist::DefaultPayloadVerifyThreads(), 1u);
}
