// InstallBenchmark.exe: publishes a generated game release into a local
// folder feed, then, in a process of its own so that its peak working set is
// the install's, installs it with InstallGameUpdate, timing each phase from
// the progress reports, and times VerifyInstalledGame on the result.
// scripts/bench-install runs both and then does the same work with standard
// Linux tools on the same package.
//   InstallBenchmark.exe publish <work folder> [<package MiB> [<file count>]]
//   InstallBenchmark.exe install <work folder>
// Prints "key value" lines (seconds, bytes, paths) for the script to read.
#include <windows.h>
// windows.h first: bcrypt.h and psapi.h need its types.
#include <bcrypt.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "distribution/download.h"
#include "distribution/file_status.h"
#include "distribution/game_install.h"
#include "distribution/payload.h"
#include "distribution/pointer_files.h"
#include "distribution/sha256.h"
#include "distribution/stored_zip.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "tests/support/release_builder.h"

namespace dist = velmo::distribution;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void Print(const char* key, double seconds) { std::printf("%s %.3f\n", key, seconds); }

void PrintBytes(const char* key, std::uint64_t bytes) {
    std::printf("%s %llu\n", key, static_cast<unsigned long long>(bytes));
}

void PrintPath(const char* key, const std::filesystem::path& path) {
    std::printf("%s %s\n", key, dist::WideToUtf8(path.native()).c_str());
}

// A few thousand files of mixed sizes: most of them small (4 KiB to 256 KiB),
// one in ten medium (1 to 4 MiB), and the rest of the bytes in a few large
// ones, the way a game's data spreads.
std::vector<velmo::test::GameRelease::GeneratedFile> MixedFiles(std::uint64_t totalBytes,
                                                                unsigned fileCount) {
    std::vector<velmo::test::GameRelease::GeneratedFile> files;
    std::uint64_t used = 0;
    const unsigned largeCount = 8;
    for (unsigned index = 0; index + largeCount < fileCount; ++index) {
        const std::uint64_t size =
            index % 10 == 0 ? (1u << 20) + (index % 4) * (1u << 20) : 4096 + (index * 7919u) % (252u << 10);
        files.push_back({"data/pack" + std::to_string(index % 32) + "/asset" + std::to_string(index) + ".bin",
                         size, index + 1});
        used += size;
    }
    const std::uint64_t rest = totalBytes > used ? totalBytes - used : largeCount;
    for (unsigned index = 0; index < largeCount; ++index) {
        files.push_back({"data/large" + std::to_string(index) + ".bin", rest / largeCount, 1000000 + index});
    }
    return files;
}

// Raw throughput probes, to tell the platform's costs from the installer's.
double ProbeRead(const std::filesystem::path& file, std::uint64_t& bytes) {
    const auto start = Clock::now();
    dist::UniqueFileHandle input(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    auto buffer = std::make_unique<char[]>(1 << 20);
    bytes = 0;
    DWORD count = 0;
    while (input.valid() && ::ReadFile(input.get(), buffer.get(), 1 << 20, &count, nullptr) && count > 0) {
        bytes += count;
    }
    return Seconds(start, Clock::now());
}

// The local feed copy's own loop: 1 MiB reads and writes.
double ProbeCopyLoop(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto start = Clock::now();
    dist::UniqueFileHandle input(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    dist::UniqueFileHandle output(
        ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    auto buffer = std::make_unique<char[]>(1 << 20);
    DWORD count = 0;
    while (input.valid() && output.valid() &&
           ::ReadFile(input.get(), buffer.get(), 1 << 20, &count, nullptr) && count > 0) {
        DWORD written = 0;
        ::WriteFile(output.get(), buffer.get(), count, &written, nullptr);
    }
    return Seconds(start, Clock::now());
}

// BCrypt's SHA-256 on bytes already in memory: the hash's own speed under
// this runtime, with no file in the way.
double ProbeSha256InMemory(std::size_t bytes) {
    auto data = std::make_unique<unsigned char[]>(bytes);
    for (std::size_t index = 0; index < bytes; ++index) {
        data[index] = static_cast<unsigned char>(index * 131);
    }
    const auto start = Clock::now();
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        if (BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
            for (std::size_t done = 0; done < bytes; done += 1 << 20) {
                ::BCryptHashData(hash, data.get() + done,
                                 static_cast<ULONG>(std::min<std::size_t>(1 << 20, bytes - done)), 0);
            }
            UCHAR digest[32];
            ::BCryptFinishHash(hash, digest, sizeof(digest), 0);
            ::BCryptDestroyHash(hash);
        }
        ::BCryptCloseAlgorithmProvider(provider, 0);
    }
    return Seconds(start, Clock::now());
}

// One small file written and flushed, as every state file is.
double ProbeFlushedWrite(const std::filesystem::path& file) {
    const auto start = Clock::now();
    dist::UniqueFileHandle output(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(output.get(), "{}\n", 3, &written, nullptr);
    ::FlushFileBuffers(output.get());
    return Seconds(start, Clock::now());
}

std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))
               ? counters.PeakWorkingSetSize
               : 0;
}

// VerifyInstalledGame as the launcher runs it, best of three; with `oneCore`
// the process is held to one processor meanwhile, so the default verification
// runs on the caller's thread alone.
double TimeVerifyInstalledGame(const std::filesystem::path& root, bool oneCore) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system);
    if (oneCore) {
        ::SetProcessAffinityMask(::GetCurrentProcess(), process & (~process + 1));
    }
    std::printf("%s %u\n", oneCore ? "verify_installed_one_core_threads" : "verify_installed_default_threads",
                dist::DefaultPayloadVerifyThreads());
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        std::wstring error;
        const std::optional<dist::GamePointer> pointer = dist::ReadActiveGamePointer(root, error);
        const auto start = Clock::now();
        if (!pointer || !dist::VerifyInstalledGame(root, *pointer, error)) {
            std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(error).c_str());
        }
        const double seconds = Seconds(start, Clock::now());
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    ::SetProcessAffinityMask(::GetCurrentProcess(), process);
    return best;
}

double ProbeCreateFiles(const std::filesystem::path& folder, unsigned count) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string bytes(4096, 'x');
    const auto start = Clock::now();
    for (unsigned index = 0; index < count; ++index) {
        const std::filesystem::path file = folder / (L"f" + std::to_wstring(index));
        dist::UniqueFileHandle output(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ::WriteFile(output.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    return Seconds(start, Clock::now());
}

// Where payload verification spends its time: the status and size queries,
// the hashing of each file, and the provider set-up each hash repeats.
void ProbePayloadFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::wstring error;
    auto mark = Clock::now();
    for (const auto& file : files) {
        std::error_code code;
        dist::QueryPathKind(file, error);
        static_cast<void>(std::filesystem::file_size(file, code));
    }
    Print("probe_status_and_size_each_file", Seconds(mark, Clock::now()));
    mark = Clock::now();
    for (const auto& file : files) {
        dist::ComputeFileSha256(file, error);
    }
    Print("probe_sha256_each_file", Seconds(mark, Clock::now()));
    mark = Clock::now();
    for (std::size_t index = 0; index < files.size(); ++index) {
        BCRYPT_ALG_HANDLE provider = nullptr;
        if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            ::BCryptCloseAlgorithmProvider(provider, 0);
        }
    }
    Print("probe_sha256_provider_open_each_file", Seconds(mark, Clock::now()));
    mark = Clock::now();
    std::uint64_t bytes = 0;
    for (const auto& file : files) {
        std::uint64_t fileBytes = 0;
        ProbeRead(file, fileBytes);
        bytes += fileBytes;
    }
    Print("probe_read_each_file", Seconds(mark, Clock::now()));
    // The same reads through one buffer allocated once.
    auto buffer = std::make_unique<char[]>(1 << 20);
    mark = Clock::now();
    for (const auto& file : files) {
        dist::UniqueFileHandle input(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        DWORD count = 0;
        while (input.valid() && ::ReadFile(input.get(), buffer.get(), 1 << 20, &count, nullptr) &&
               count > 0) {
        }
    }
    Print("probe_read_each_file_one_buffer", Seconds(mark, Clock::now()));
    mark = Clock::now();
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        while (stream.read(buffer.get(), 1 << 20)) {
        }
    }
    Print("probe_ifstream_each_file_one_buffer", Seconds(mark, Clock::now()));
    mark = Clock::now();
    for (const auto& file : files) {
        dist::UniqueFileHandle input(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    }
    Print("probe_open_close_each_file", Seconds(mark, Clock::now()));
    // The reads alone, shared out as the verification shares its records:
    // what the platform allows on that many threads.
    const unsigned threads = dist::DefaultPayloadVerifyThreads();
    std::atomic<std::size_t> next{0};
    const auto readShare = [&files, &next]() {
        auto own = std::make_unique<char[]>(1 << 20);
        for (std::size_t index = next++; index < files.size(); index = next++) {
            dist::UniqueFileHandle input(::CreateFileW(files[index].c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                                       nullptr));
            DWORD count = 0;
            while (input.valid() && ::ReadFile(input.get(), own.get(), 1 << 20, &count, nullptr) &&
                   count > 0) {
            }
        }
    };
    mark = Clock::now();
    {
        std::vector<std::jthread> helpers;
        for (unsigned index = 1; index < threads; ++index) {
            helpers.emplace_back(readShare);
        }
        readShare();
    }
    Print("probe_read_each_file_on_default_threads", Seconds(mark, Clock::now()));
    mark = Clock::now();
    for (std::size_t index = 0; index < files.size(); ++index) {
        auto fresh = std::make_unique<char[]>(1 << 20);
        fresh[0] = 1;
    }
    Print("probe_allocate_1mib_each_file", Seconds(mark, Clock::now()));
    std::printf("probe_file_count %zu\n", files.size());
}

// Where PublishGameRelease puts the release that `Publish` makes.
std::filesystem::path FeedOf(const std::filesystem::path& work) {
    return work / L"feed" / L"test" / L"active.php";
}
std::filesystem::path PackageOf(const std::filesystem::path& work) {
    return work / L"feed" / L"test" / L"packages" / L"1.0.00.0-r1.zip";
}

int Fail(const std::wstring& message) {
    std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(message).c_str());
    return 1;
}

int Publish(const std::filesystem::path& work, std::uint64_t megabytes, unsigned fileCount) {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    velmo::test::GameRelease release;
    release.gameVersion = {1, 0, 0, 0};
    release.packageRevision = 1;
    release.generatedFiles = MixedFiles(megabytes << 20, fileCount);
    std::wstring error;
    const auto generateStart = Clock::now();
    const auto published = velmo::test::PublishGameRelease(work / L"feed", release, error);
    if (!published) {
        return Fail(error);
    }
    Print("generate", Seconds(generateStart, Clock::now()));
    PrintPath("package", published->package);
    PrintBytes("package_bytes", published->fields.packageSize);
    // The executable, version.txt and payload-manifest.json besides.
    PrintBytes("files", release.generatedFiles.size() + 3);
    return published->package == PackageOf(work) && published->feed == FeedOf(work)
               ? 0
               : Fail(L"unexpected layout");
}

int Install(const std::filesystem::path& work) {
    PrintBytes("peak_working_set_at_start", PeakWorkingSet());
    // The install, split into phases by the progress reports.
    Clock::time_point firstDownload{};
    Clock::time_point lastDownload{};
    Clock::time_point verified{};
    Clock::time_point installed{};
    Clock::time_point activated{};
    const dist::ProgressCallback progress = [&](std::uint64_t, std::uint64_t, std::wstring_view phase) {
        const auto now = Clock::now();
        if (phase == L"DOWNLOAD") {
            firstDownload = firstDownload == Clock::time_point{} ? now : firstDownload;
            lastDownload = now;
        } else if (phase == L"VERIFY") {
            verified = now;
        } else if (phase == L"INSTALL") {
            installed = now;
        } else if (phase == L"ACTIVATE") {
            activated = now;
        }
    };
    const std::filesystem::path root = work / L"root";
    const auto start = Clock::now();
    const dist::UpdateOutcome outcome = dist::InstallGameUpdate(FeedOf(work).native(), root, false, progress);
    const auto end = Clock::now();
    PrintBytes("peak_working_set_install", PeakWorkingSet());
    if (!outcome.activated) {
        return Fail(outcome.message);
    }
    Print("ours_copy", Seconds(start, lastDownload));  // includes reading the feed documents
    Print("ours_copy_first_chunk", Seconds(start, firstDownload));
    Print("ours_hash", Seconds(lastDownload, verified));
    Print("ours_extract_and_payload_verify", Seconds(verified, installed));
    Print("ours_activate", Seconds(installed, activated));
    Print("ours_total", Seconds(start, end));
    PrintPath("installed", root / L"versions" / L"1.0.00.0-r1");

    // What every launcher start-up, update check and PLAY waits for.
    Print("verify_installed_one_core", TimeVerifyInstalledGame(root, true));
    Print("verify_installed_default", TimeVerifyInstalledGame(root, false));

    // Extraction and payload verification report as one phase; the same two
    // calls on their own show how that phase divides.
    const std::filesystem::path package = PackageOf(work);
    const std::filesystem::path split = work / L"split";
    std::wstring error;
    auto mark = Clock::now();
    if (!dist::ExtractStoredZip(package, split, error)) {
        return Fail(error);
    }
    Print("ours_extract_alone", Seconds(mark, Clock::now()));
    // A state file flushed while the extracted gigabyte is still being
    // written back, as the activation flushes current.json.
    Print("probe_flushed_small_write_after_extract", ProbeFlushedWrite(work / L"flushed.json"));
    mark = Clock::now();
    if (!dist::VerifyPayloadManifest(split, error)) {
        return Fail(error);
    }
    Print("ours_payload_verify_alone", Seconds(mark, Clock::now()));
    mark = Clock::now();
    if (!dist::VerifyPayloadManifest(split, 1, error)) {
        return Fail(error);
    }
    Print("ours_payload_verify_one_thread", Seconds(mark, Clock::now()));
    ProbePayloadFiles(split);
    std::error_code ignored;
    std::filesystem::remove_all(split, ignored);

    // Platform probes on the same package.
    std::uint64_t bytes = 0;
    Print("probe_read_package", ProbeRead(package, bytes));
    mark = Clock::now();
    dist::ComputeFileSha256(package, error);
    Print("probe_sha256_package", Seconds(mark, Clock::now()));
    Print("probe_sha256_256mib_in_memory", ProbeSha256InMemory(256u << 20));
    mark = Clock::now();
    ::CopyFileW(package.c_str(), (work / L"copyfile.zip").c_str(), FALSE);
    Print("probe_copyfilew_package", Seconds(mark, Clock::now()));
    mark = Clock::now();
    ::DeleteFileW((work / L"copyfile.zip").c_str());
    Print("probe_delete_package_copy", Seconds(mark, Clock::now()));
    Print("probe_copy_loop_package", ProbeCopyLoop(package, work / L"copyloop.zip"));
    std::filesystem::remove(work / L"copyloop.zip", ignored);
    mark = Clock::now();
    dist::DownloadFile(package.native(), work / L"download.zip", 15000, {}, error);
    Print("probe_downloadfile_package", Seconds(mark, Clock::now()));
    std::filesystem::remove(work / L"download.zip", ignored);
    Print("probe_flushed_small_write", ProbeFlushedWrite(work / L"flushed.json"));
    Print("probe_create_3000_files_4k", ProbeCreateFiles(work / L"probe-files", 3000));
    std::filesystem::remove_all(work / L"probe-files", ignored);
    std::filesystem::remove(work / L"flushed.json", ignored);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 2 ? argv[1] : L"";
    if (mode == L"publish") {
        const std::uint64_t megabytes = argc > 3 ? std::wcstoull(argv[3], nullptr, 10) : 1024;
        const unsigned fileCount =
            argc > 4 ? static_cast<unsigned>(std::wcstoul(argv[4], nullptr, 10)) : 3000;
        return Publish(argv[2], megabytes, fileCount);
    }
    if (mode == L"install") {
        return Install(argv[2]);
    }
    std::fputs(
        "usage: InstallBenchmark publish <work folder> [<package MiB> [<file count>]]\n"
        "       InstallBenchmark install <work folder>\n",
        stderr);
    return 2;
}
