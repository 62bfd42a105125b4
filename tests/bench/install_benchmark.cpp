// InstallBenchmark.exe: publishes a generated game release into a local
// folder feed and installs it with InstallGameUpdate, timing each phase from
// the progress reports. scripts/bench-install runs it and then does the same
// work with standard Linux tools on the same package.
//   InstallBenchmark.exe <work folder> [<package MiB> [<file count>]]
// Prints "key value" lines (seconds, bytes, paths) for the script to read.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "distribution/file_status.h"
#include "distribution/game_install.h"
#include "distribution/payload.h"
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
    for (std::size_t index = 0; index < files.size(); ++index) {
        auto fresh = std::make_unique<char[]>(1 << 20);
        fresh[0] = 1;
    }
    Print("probe_allocate_1mib_each_file", Seconds(mark, Clock::now()));
    std::printf("probe_file_count %zu\n", files.size());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: InstallBenchmark <work folder> [<package MiB> [<file count>]]\n", stderr);
        return 2;
    }
    const std::filesystem::path work = argv[1];
    const std::uint64_t megabytes = argc > 2 ? std::wcstoull(argv[2], nullptr, 10) : 1024;
    const unsigned fileCount = argc > 3 ? static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)) : 3000;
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
        std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(error).c_str());
        return 1;
    }
    Print("generate", Seconds(generateStart, Clock::now()));
    PrintPath("package", published->package);
    std::printf("package_bytes %llu\nfiles %zu\n",
                static_cast<unsigned long long>(published->fields.packageSize),
                release.generatedFiles.size() + 3);  // the executable, version.txt, payload-manifest.json

    // The install, split into phases by the progress reports.
    Clock::time_point lastDownload{};
    Clock::time_point verified{};
    Clock::time_point installed{};
    Clock::time_point activated{};
    const dist::ProgressCallback progress = [&](std::uint64_t, std::uint64_t, std::wstring_view phase) {
        const auto now = Clock::now();
        if (phase == L"DOWNLOAD") {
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
    const dist::UpdateOutcome outcome =
        dist::InstallGameUpdate(published->feed.native(), root, false, progress);
    const auto end = Clock::now();
    if (!outcome.activated) {
        std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(outcome.message).c_str());
        return 1;
    }
    Print("ours_copy", Seconds(start, lastDownload));  // includes reading the feed documents
    Print("ours_hash", Seconds(lastDownload, verified));
    Print("ours_extract_and_payload_verify", Seconds(verified, installed));
    Print("ours_activate", Seconds(installed, activated));
    Print("ours_total", Seconds(start, end));
    PrintPath("installed", root / L"versions" / L"1.0.00.0-r1");

    // Extraction and payload verification report as one phase; the same two
    // calls on their own show how that phase divides.
    const std::filesystem::path split = work / L"split";
    auto mark = Clock::now();
    if (!dist::ExtractStoredZip(published->package, split, error)) {
        std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(error).c_str());
        return 1;
    }
    Print("ours_extract_alone", Seconds(mark, Clock::now()));
    mark = Clock::now();
    if (!dist::VerifyPayloadManifest(split, error)) {
        std::fprintf(stderr, "InstallBenchmark: %s\n", dist::WideToUtf8(error).c_str());
        return 1;
    }
    Print("ours_payload_verify_alone", Seconds(mark, Clock::now()));
    ProbePayloadFiles(split);
    std::filesystem::remove_all(split, ignored);

    // Platform probes on the same package.
    std::uint64_t bytes = 0;
    Print("probe_read_package", ProbeRead(published->package, bytes));
    mark = Clock::now();
    dist::ComputeFileSha256(published->package, error);
    Print("probe_sha256_package", Seconds(mark, Clock::now()));
    mark = Clock::now();
    ::CopyFileW(published->package.c_str(), (work / L"copyfile.zip").c_str(), FALSE);
    Print("probe_copyfilew_package", Seconds(mark, Clock::now()));
    std::filesystem::remove(work / L"copyfile.zip", ignored);
    Print("probe_create_3000_files_4k", ProbeCreateFiles(work / L"probe-files", 3000));
    std::filesystem::remove_all(work / L"probe-files", ignored);
    return 0;
}
