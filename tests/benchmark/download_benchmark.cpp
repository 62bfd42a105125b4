// Prints the throughput of DownloadFile for one file beside curl's figure for
// the same file, measured just before by scripts/benchmark-download.
// Usage: DownloadBenchmark URL DESTINATION CURL_SECONDS [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include "distribution/download.h"

namespace dist = velmo::distribution;

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: DownloadBenchmark URL DESTINATION CURL_SECONDS [RUNS]\n");
        return 2;
    }
    const std::wstring url = argv[1];
    const std::filesystem::path destination = argv[2];
    const double curlSeconds = std::wcstod(argv[3], nullptr);
    const int runs = argc > 4 ? std::max(1, static_cast<int>(std::wcstol(argv[4], nullptr, 10))) : 3;

    double best = 0;
    std::uintmax_t size = 0;
    for (int run = 0; run < runs; ++run) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        std::filesystem::remove(destination.native() + L".part", ignored);
        std::wstring error;
        const auto start = std::chrono::steady_clock::now();
        // Progress reported as the updater would receive it, once per chunk.
        std::uint64_t reports = 0;
        const dist::ProgressCallback progress = [&reports](std::uint64_t, std::uint64_t, std::wstring_view) {
            ++reports;
        };
        if (!dist::DownloadFile(url, destination, 15000, progress, error)) {
            std::fwprintf(stderr, L"DownloadFile failed: %ls\n", error.c_str());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size = std::filesystem::file_size(destination, ignored);
        std::printf("  DownloadFile run %d: %.3f s, %llu progress reports\n", run + 1, seconds,
                    static_cast<unsigned long long>(reports));
        if (best == 0 || seconds < best) {
            best = seconds;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);

    const double mebibytes = static_cast<double>(size) / (1024.0 * 1024.0);
    const double ours = mebibytes / best;
    const double curl = curlSeconds > 0 ? mebibytes / curlSeconds : 0;
    std::printf("%ls\n", url.c_str());
    std::printf("  size             %.1f MiB\n", mebibytes);
    std::printf("  DownloadFile     best of %d: %.3f s  %8.1f MiB/s\n", runs, best, ours);
    std::printf("  curl             best:       %.3f s  %8.1f MiB/s\n", curlSeconds, curl);
    std::printf("  ratio            DownloadFile / curl throughput = %.2f\n", curl > 0 ? ours / curl : 0.0);
    return 0;
}
