// Prints the throughput of DownloadFile for one file beside a bare WinHTTP
// read loop over the same file (the platform's own limit under this
// runtime) and curl's figure for it, measured just before by
// scripts/benchmark-download.
// Usage: DownloadBenchmark URL DESTINATION CURL_SECONDS [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "distribution/download.h"
#include "distribution/winhttp_support.h"

namespace dist = velmo::distribution;

namespace {

using Clock = std::chrono::steady_clock;

// Measures on steady_clock, so a change to the system clock during a run cannot stretch or shrink
// the timing.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One GET read to its end and thrown away, with the calls DownloadFile makes
// (ask what is available, read at most that and at most 256 KiB) and nothing
// else: no file, no progress, no resume. The bytes received, or empty when a
// call failed.
std::optional<std::uint64_t> BareWinHttpRead(const std::wstring& url) {
    // A URL that cannot be split into scheme, host, port and object path counts as a failed read
    // before any WinHTTP handle is opened.
    const std::optional<dist::WebAddress> address = dist::CrackWebAddress(url);
    if (!address) {
        return std::nullopt;
    }
    dist::UniqueInternetHandle session(::WinHttpOpen(L"DownloadBenchmark",
                                                     WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Each handle is opened only when the one before it is valid, so a failure at any step leaves
    // `request` invalid and the single check below reports it.
    dist::UniqueInternetHandle connection(
        session.valid() ? ::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0) : nullptr);
    // Only an HTTPS URL adds WINHTTP_FLAG_SECURE; plain HTTP passes 0.
    const DWORD secure = address->scheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    dist::UniqueInternetHandle request(
        connection.valid() ? ::WinHttpOpenRequest(connection.get(), L"GET", address->object.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure)
                           : nullptr);
    if (!request.valid() ||
        ::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                             0) == FALSE ||
        ::WinHttpReceiveResponse(request.get(), nullptr) == FALSE) {
        return std::nullopt;
    }
    // 262144 bytes is 256 KiB, the same read cap the function comment gives for DownloadFile.
    constexpr DWORD kChunk = 262144;
    auto buffer = std::make_unique<char[]>(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        DWORD available = 0;
        DWORD received = 0;
        // The read is skipped when nothing is available, so `received` stays 0 and the loop ends.
        // For example, if every query reports at least 256 KiB, a 600 KiB body takes reads of 256,
        // 256 and 88 KiB, and then a zero query ends it.
        if (::WinHttpQueryDataAvailable(request.get(), &available) == FALSE ||
            (available > 0 && ::WinHttpReadData(request.get(), buffer.get(), std::min(available, kChunk),
                                                &received) == FALSE)) {
            return std::nullopt;
        }
        // Zero bytes received means either the query found nothing left or the read returned
        // nothing; either way the body is finished and `total` is its length.
        if (received == 0) {
            return total;
        }
        total += received;
    }
}

// Converts bytes to MiB and divides by time, returning 0 when the time is not positive. For
// example, 104857600 bytes in 2.5 s gives 100 MiB / 2.5 = 40.0.
double MebibytesPerSecond(std::uintmax_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: DownloadBenchmark URL DESTINATION CURL_SECONDS [RUNS]\n");
        return 2;
    }
    const std::wstring url = argv[1];
    const std::filesystem::path destination = argv[2];
    // wcstod returns 0 for text it cannot parse, and MebibytesPerSecond and `ratio` then turn
    // curl's figures into 0 instead of dividing by zero.
    const double curlSeconds = std::wcstod(argv[3], nullptr);
    // Runs default to 3. A value below 1, including unparsable text that wcstol reads as 0, is
    // raised to 1, so the "best" loops always record at least one timing.
    const int runs = argc > 4 ? std::max(1, static_cast<int>(std::wcstol(argv[4], nullptr, 10))) : 3;

    double best = 0;
    std::uintmax_t size = 0;
    for (int run = 0; run < runs; ++run) {
        std::error_code ignored;
        // Both the finished file and its ".part" sibling are removed before every run, so each run
        // downloads the whole file instead of finding bytes from an earlier run.
        std::filesystem::remove(destination, ignored);
        std::filesystem::remove(destination.native() + L".part", ignored);
        std::wstring error;
        const auto start = Clock::now();
        // Progress reported as the updater would receive it, once per chunk.
        std::uint64_t reports = 0;
        const dist::ProgressCallback progress = [&reports](std::uint64_t, std::uint64_t, std::wstring_view) {
            ++reports;
        };
        // Any failed download ends the whole benchmark with exit code 1, so no partial figures are
        // printed.
        if (!dist::DownloadFile(url, destination, 15000, progress, error)) {
            std::fwprintf(stderr, L"DownloadFile failed: %ls\n", error.c_str());
            return 1;
        }
        const double seconds = SecondsSince(start);
        // The size of the written file is used later as the expected byte count for the bare reads
        // and for all three throughputs.
        size = std::filesystem::file_size(destination, ignored);
        std::printf("  DownloadFile run %d: %.3f s, %llu progress reports\n", run + 1, seconds,
                    static_cast<unsigned long long>(reports));
        // The first run seeds `best`; comparing with its initial 0 would always keep 0.
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);

    double bare = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const std::optional<std::uint64_t> bytes = BareWinHttpRead(url);
        const double seconds = SecondsSince(start);
        // The bare read must return exactly as many bytes as DownloadFile wrote, so a short or
        // different body stops the benchmark instead of producing a misleading rate.
        if (!bytes || *bytes != size) {
            std::fprintf(stderr, "bare WinHTTP read failed (error %lu)\n", ::GetLastError());
            return 1;
        }
        std::printf("  bare WinHTTP run %d: %.3f s\n", run + 1, seconds);
        bare = run == 0 ? seconds : std::min(bare, seconds);
    }

    const double ours = MebibytesPerSecond(size, best);
    const double platform = MebibytesPerSecond(size, bare);
    const double curl = MebibytesPerSecond(size, curlSeconds);
    // Zero guard as in MebibytesPerSecond. A result above 1 means the first source is faster; for
    // example, 80 and 100 MiB/s give 0.80.
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%ls\n", url.c_str());
    std::printf("  size             %.1f MiB\n", static_cast<double>(size) / (1024.0 * 1024.0));
    std::printf("  DownloadFile     best of %d: %.3f s  %8.1f MiB/s\n", runs, best, ours);
    std::printf("  bare WinHTTP     best of %d: %.3f s  %8.1f MiB/s  (reads only, nothing written)\n", runs,
                bare, platform);
    std::printf("  curl             best:       %.3f s  %8.1f MiB/s\n", curlSeconds, curl);
    std::printf("  ratio            DownloadFile / bare WinHTTP throughput = %.2f\n", ratio(ours, platform));
    std::printf("  ratio            bare WinHTTP / curl throughput = %.2f\n", ratio(platform, curl));
    std::printf("  ratio            DownloadFile / curl throughput = %.2f\n", ratio(ours, curl));
    return 0;
}
