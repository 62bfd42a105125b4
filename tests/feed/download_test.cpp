/*
 * Exercises DownloadFile against local files, an nginx server over HTTP and HTTPS, and a fault
 * server whose query options cut, stall, reset or alter its answers and check the request's Range
 * and user agent. Each call writes into destination + ".part" and moves that onto the destination
 * only when the transfer counts as complete. The tests check what stays in the ".part" file after
 * each kind of failure and how the next call resumes from it. They also check the progress
 * reports, and that the destination keeps its old bytes until a download succeeds.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/download.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::ServedFolder;
using velmo::test::TempFolder;
using velmo::test::TestServers;
using velmo::test::WriteBytes;

namespace {

constexpr std::uint64_t kSize = 1000000;
// The largest step between two progress reports during an HTTP transfer; local copies step by
// 1048576 instead.
constexpr std::uint64_t kChunk = 262144;
constexpr std::uint32_t kTimeoutMs = 15000;

// The fault server's content: byte i is i % 251, so a misplaced byte shows.
std::string Pattern(std::uint64_t start, std::uint64_t count) {
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) {
        // 251 is prime, so the pattern does not line up with power-of-two chunk sizes, and a byte
        // written at the wrong offset differs from the expected one.
        bytes[i] = static_cast<char>((start + i) % 251);
    }
    return bytes;
}

struct Report {
    std::uint64_t done;
    std::uint64_t total;
};

// Records every progress report and checks its phase.
struct ProgressLog {
    std::vector<Report> reports;
    dist::ProgressCallback callback() {
        // The lambda captures this, so the ProgressLog must outlive every call that uses its
        // callback; any phase other than "DOWNLOAD" fails the test.
        return [this](std::uint64_t done, std::uint64_t total, std::wstring_view phase) {
            EXPECT_EQ(phase, L"DOWNLOAD");
            reports.push_back({done, total});
        };
    }
};

// Reports rise by at most one chunk each, from just above `from` to `last`,
// always with `total`.
void ExpectRisingReports(const ProgressLog& log, std::uint64_t from, std::uint64_t last, std::uint64_t total,
                         std::uint64_t chunk = kChunk) {
    // ASSERT here returns only from this helper; the calling test carries on.
    ASSERT_FALSE(log.reports.empty());
    std::uint64_t previous = from;
    for (const Report& report : log.reports) {
        // Reports must rise strictly. A repeated or falling done value fails, and the first report
        // must lie above from, the byte count kept before the call.
        EXPECT_GT(report.done, previous);
        EXPECT_LE(report.done - previous, chunk);
        EXPECT_EQ(report.total, total);
        previous = report.done;
    }
    EXPECT_EQ(log.reports.back().done, last);
}

// Appends to the whole file name, so game.zip pairs with game.zip.part, not game.part.
std::filesystem::path Part(const std::filesystem::path& destination) { return destination.native() + L".part"; }

bool Exists(const std::filesystem::path& path) {
    // The error_code overload reports a failure as false instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::wstring FaultUrl(const TestServers& servers, std::uint64_t size, std::wstring_view options = L"") {
    // e.g. size 1000000 with options "status=404" gives <fault>/data/1000000?status=404; the size
    // sets how many pattern bytes the server serves.
    std::wstring url = servers.fault + L"/data/" + std::to_wstring(size);
    if (!options.empty()) {
        url += L"?";
        url += options;
    }
    return url;
}

}  // namespace

TEST(DownloadFile, CopiesALocalFileGivenAsPathOrFileLocation) {
    TempFolder folder;
    const std::string content = Pattern(0, 2500000);
    WriteBytes(folder / L"source" / L"package.zip", content);
    std::wstring fileLocation = L"file:///" + (folder / L"source" / L"package.zip").native();
    std::replace(fileLocation.begin(), fileLocation.end(), L'\\', L'/');

    for (const std::wstring& location : {(folder / L"source" / L"package.zip").native(), fileLocation}) {
        const std::filesystem::path destination = folder / L"staging" / L"deep" / L"package.zip";
        std::filesystem::remove(destination);
        // A local copy starts afresh: earlier ".part" bytes are discarded.
        WriteBytes(Part(destination), "stale bytes");
        ProgressLog progress;
        std::wstring error = L"untouched";
        // A successful call leaves error as it was.
        ASSERT_TRUE(dist::DownloadFile(location, destination, kTimeoutMs, progress.callback(), error)) << error;
        EXPECT_EQ(error, L"untouched");
        EXPECT_EQ(dist::ReadFileText(destination), content) << location;
        EXPECT_FALSE(Exists(Part(destination)));
        ExpectRisingReports(progress, 0, content.size(), content.size(), 1048576);
        // 2500000 bytes read 1048576 at a time gives exactly three reports: 1048576, 2097152 and
        // 2500000.
        EXPECT_EQ(progress.reports.size(), 3u);
    }
}

TEST(DownloadFile, ReportsLocalFailures) {
    TempFolder folder;
    const std::filesystem::path destination = folder / L"staging" / L"package.zip";
    WriteBytes(destination, "old");
    std::wstring error;
    EXPECT_FALSE(dist::DownloadFile(L"file:///C:/no/such/folder/package.zip", destination, kTimeoutMs, {}, error));
    // The file location is reported as a Windows path with backslashes, and the existing
    // destination keeps its bytes.
    EXPECT_EQ(error, L"Cannot open source package: C:\\no\\such\\folder\\package.zip");
    EXPECT_EQ(dist::ReadFileText(destination), "old");

    // The move onto a destination that cannot be replaced fails; the whole
    // file stays in ".part".
    WriteBytes(folder / L"source.zip", "complete");
    const std::filesystem::path blocked = folder / L"staging" / L"blocked.zip";
    // A folder with content at the destination makes the final move fail after the copy has
    // finished.
    std::filesystem::create_directories(blocked / L"inside");
    EXPECT_FALSE(dist::DownloadFile((folder / L"source.zip").native(), blocked, kTimeoutMs, {}, error));
    // rfind with position 0 can only match at the start, so this checks that the error begins with
    // the prefix.
    EXPECT_EQ(error.rfind(L"Atomic rename failed: ", 0), 0u) << error;
    EXPECT_EQ(dist::ReadFileText(Part(blocked)), "complete");
}

TEST(DownloadFile, FetchesAWholeFileFromNginxOverHttpAndHttps) {
    // These tests need the local test servers; without them ASSERT_TRUE fails the test rather than
    // skipping it.
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string content = Pattern(0, kSize);
    WriteBytes(served / L"packages" / L"game.zip", content);

    for (const std::wstring& base : {servers->http, servers->https}) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"sub" / L"game.zip";
        ProgressLog progress;
        std::wstring error = L"untouched";
        ASSERT_TRUE(dist::DownloadFile(served.Url(base, L"packages/game.zip"), destination, kTimeoutMs,
                                       progress.callback(), error))
            << base << L": " << error;
        EXPECT_EQ(error, L"untouched");
        // Comparing with == inside EXPECT_TRUE keeps a failure message from printing both
        // 1000000-byte strings.
        EXPECT_TRUE(dist::ReadFileText(destination) == content) << base;
        EXPECT_FALSE(Exists(Part(destination)));
        ExpectRisingReports(progress, 0, kSize, kSize);
    }
}

TEST(DownloadFile, ResumesFromThePartFileWithARangeFromNginx) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string content = Pattern(0, kSize);
    WriteBytes(served / L"game.zip", content);

    for (const std::wstring& base : {servers->http, servers->https}) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"game.zip";
        // The first 300000 bytes are already in place, so the request asks for the rest and the
        // reports start above 300000.
        WriteBytes(Part(destination), content.substr(0, 300000));
        ProgressLog progress;
        std::wstring error;
        ASSERT_TRUE(dist::DownloadFile(served.Url(base, L"game.zip"), destination, kTimeoutMs, progress.callback(),
                                       error))
            << base << L": " << error;
        EXPECT_TRUE(dist::ReadFileText(destination) == content) << base;
        ExpectRisingReports(progress, 300000, kSize, kSize);
    }
}

// Left by a move that failed: the ".part" file already holds the whole file,
// so the resumed request starts at the end and nginx answers 416. Keeping it
// would make every later attempt fail the same way.
TEST(DownloadFile, DiscardsAPartFileThatTheServerAnswers416) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string content = Pattern(0, kSize);
    WriteBytes(served / L"game.zip", content);
    TempFolder staging;
    const std::filesystem::path destination = staging / L"game.zip";
    WriteBytes(Part(destination), content);

    std::wstring error;
    EXPECT_FALSE(dist::DownloadFile(served.Url(servers->https, L"game.zip"), destination, kTimeoutMs, {}, error));
    // The failed call removes the ".part" file and creates no destination, so the second call
    // starts from byte 0 and succeeds.
    EXPECT_EQ(error, L"Update server returned HTTP 416");
    EXPECT_FALSE(Exists(Part(destination)));
    EXPECT_FALSE(Exists(destination));

    ProgressLog progress;
    ASSERT_TRUE(dist::DownloadFile(served.Url(servers->https, L"game.zip"), destination, kTimeoutMs,
                                   progress.callback(), error))
        << error;
    EXPECT_TRUE(dist::ReadFileText(destination) == content);
    ExpectRisingReports(progress, 0, kSize, kSize);
}

TEST(DownloadFile, RefusesAnUntrustedCertificate) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    WriteBytes(served / L"game.zip", "content");
    TempFolder staging;
    std::wstring error;
    EXPECT_FALSE(
        dist::DownloadFile(served.Url(servers->untrusted, L"game.zip"), staging / L"game.zip", kTimeoutMs, {}, error));
    // The exact code differs between Windows and Wine.
    EXPECT_EQ(error.rfind(L"Update service unavailable: ", 0), 0u) << error;
    // A refused certificate leaves no destination file behind.
    EXPECT_FALSE(Exists(staging / L"game.zip"));
}

TEST(DownloadFile, FailsOnAnyStatusButOkAndPartialContent) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const struct {
        std::wstring location;
        std::wstring error;
    } cases[] = {
        {served.Url(servers->http, L"missing.zip"), L"Update server returned HTTP 404"},
        {served.Url(servers->https, L"missing.zip"), L"Update server returned HTTP 404"},
        {FaultUrl(*servers, kSize, L"status=404"), L"Update server returned HTTP 404"},
        {FaultUrl(*servers, kSize, L"status=500"), L"Update server returned HTTP 500"},
        {FaultUrl(*servers, kSize, L"status=204"), L"Update server returned HTTP 204"},
    };
    // 204 carries no body but still counts as a failure; of the statuses tried, only 200 and 206
    // are accepted.
    for (const auto& item : cases) {
        // Each status is tried with no ".part" file and with 1000 kept bytes. A refused answer
        // neither creates the file nor changes or deletes one that exists.
        for (const bool withPart : {false, true}) {
            TempFolder staging;
            const std::filesystem::path destination = staging / L"game.zip";
            WriteBytes(destination, "old");
            if (withPart) {
                WriteBytes(Part(destination), Pattern(0, 1000));
            }
            std::wstring error;
            EXPECT_FALSE(dist::DownloadFile(item.location, destination, kTimeoutMs, {}, error)) << item.location;
            EXPECT_EQ(error, item.error) << item.location;
            EXPECT_EQ(dist::ReadFileText(destination), "old") << item.location;
            EXPECT_EQ(Exists(Part(destination)), withPart) << item.location;
            if (withPart) {
                EXPECT_EQ(dist::ReadFileText(Part(destination)), Pattern(0, 1000)) << item.location;
            }
        }
    }
}

// A connection that ends before the announced length is a failure that keeps
// what arrived, however it ends; the next call resumes from there and sends
// "Range: bytes=<kept>-".
TEST(DownloadFile, ACutTransferKeepsItsBytesAndTheNextCallResumes) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    const struct {
        const wchar_t* name;
        std::wstring options;
        std::uint32_t timeoutMs;
        bool exactlyKept;  // a reset may drop bytes still in flight
    } cases[] = {
        {L"clean close", L"cut=300000", kTimeoutMs, true},
        {L"reset", L"cut=300000&reset=1", kTimeoutMs, false},
        {L"server stops sending", L"stall_after=300000", 2000, true},
    };
    // The stall case uses a 2000 ms timeout, so the stopped sender is detected well before the
    // usual 15000 ms limit.
    for (const auto& item : cases) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"game.zip";
        WriteBytes(destination, "old");
        std::wstring error;
        EXPECT_FALSE(dist::DownloadFile(FaultUrl(*servers, kSize, item.options), destination, item.timeoutMs, {},
                                        error))
            << item.name;
        EXPECT_EQ(error, L"Update download interrupted.") << item.name;
        EXPECT_EQ(dist::ReadFileText(destination), "old") << item.name;
        const std::string kept = dist::ReadFileText(Part(destination));
        if (item.exactlyKept) {
            EXPECT_EQ(kept.size(), 300000u) << item.name;
        }
        // After a reset fewer bytes may be kept, never more than were sent, and what is kept must
        // be a prefix of the pattern.
        ASSERT_LE(kept.size(), 300000u) << item.name;
        ASSERT_TRUE(kept == Pattern(0, kept.size())) << item.name;

        // The fault server answers 400 unless the range is exactly this.
        const std::wstring resume = L"expect_range=" + std::to_wstring(kept.size());
        ProgressLog progress;
        // With nothing kept the server demands no Range header at all; otherwise it demands a
        // range starting at exactly the kept size.
        ASSERT_TRUE(dist::DownloadFile(FaultUrl(*servers, kSize, kept.empty() ? L"expect_range=none" : resume),
                                       destination, kTimeoutMs, progress.callback(), error))
            << item.name << L": " << error;
        EXPECT_TRUE(dist::ReadFileText(destination) == Pattern(0, kSize)) << item.name;
        EXPECT_FALSE(Exists(Part(destination))) << item.name;
        // Progress continues from the kept size, not from zero.
        ExpectRisingReports(progress, kept.size(), kSize, kSize);
    }
}

TEST(DownloadFile, SendsTheRequestTheServerExpects) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    const struct {
        const wchar_t* name;
        std::optional<std::string> part;  // the ".part" file before the call
        std::wstring options;
    } cases[] = {
        {L"fresh download asks no range", std::nullopt, L"expect_range=none"},
        {L"empty part file asks no range", "", L"expect_range=none"},
        {L"user agent", std::nullopt, L"agent=VELMORAN%20Launcher/1.0"},
        {L"range in plain decimal", Pattern(0, 300000), L"expect_range=300000"},
    };
    // An empty ".part" file counts as nothing kept, so no range is asked for. The expected user
    // agent has its space escaped as %20 in the query.
    for (const auto& item : cases) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"game.zip";
        if (item.part) {
            WriteBytes(Part(destination), *item.part);
        }
        std::wstring error;
        EXPECT_TRUE(dist::DownloadFile(FaultUrl(*servers, kSize, item.options), destination, kTimeoutMs, {}, error))
            << item.name << L": " << error;
        EXPECT_TRUE(dist::ReadFileText(destination) == Pattern(0, kSize)) << item.name;
    }
}

TEST(DownloadFile, AnOkAnswerToARangeStartsAgainFromTheFirstByte) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    TempFolder staging;
    const std::filesystem::path destination = staging / L"game.zip";
    // The ".part" file holds 'x' bytes, so the result matches the pattern only if the 200 answer
    // replaced them from the first byte rather than being appended.
    WriteBytes(Part(destination), std::string(300000, 'x'));
    ProgressLog progress;
    std::wstring error;
    ASSERT_TRUE(dist::DownloadFile(FaultUrl(*servers, kSize, L"expect_range=300000&ignore_range=1"), destination,
                                   kTimeoutMs, progress.callback(), error))
        << error;
    EXPECT_TRUE(dist::ReadFileText(destination) == Pattern(0, kSize));
    // After the restart, progress is counted from 0.
    ExpectRisingReports(progress, 0, kSize, kSize);
}

// Without a Content-Length nothing tells a cut from the end: the transfer
// counts as complete, and the installer's size and SHA-256 checks decide.
TEST(DownloadFile, WithoutContentLengthTheTotalIsUnknown) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    const struct {
        const wchar_t* name;
        std::uint64_t kept;
        std::wstring options;
        std::uint64_t expectedSize;
    } cases[] = {
        {L"fresh", 0, L"nolength=1", kSize},
        {L"resumed", 300000, L"nolength=1&expect_range=300000", kSize},
        {L"ended early", 0, L"nolength=1&cut=5000", 5000},
    };
    for (const auto& item : cases) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"game.zip";
        if (item.kept > 0) {
            WriteBytes(Part(destination), Pattern(0, item.kept));
        }
        ProgressLog progress;
        std::wstring error;
        ASSERT_TRUE(dist::DownloadFile(FaultUrl(*servers, kSize, item.options), destination, kTimeoutMs,
                                       progress.callback(), error))
            << item.name << L": " << error;
        EXPECT_TRUE(dist::ReadFileText(destination) == Pattern(0, item.expectedSize)) << item.name;
        // With no Content-Length the reported total is the byte count kept before the call, 0 for
        // a fresh download, not the final size. So the resumed case reports totals of 300000 while
        // done climbs to 1000000, and the 5000-byte early end still succeeds.
        ExpectRisingReports(progress, item.kept, item.expectedSize, item.kept);
    }
}

TEST(DownloadFile, ReportsConnectionFailuresAndTimeOuts) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    const struct {
        std::wstring location;
        std::wstring errorStart;
    } cases[] = {
        {L"https://", L"Invalid update URL."},
        {L"http://127.0.0.1:99999/x", L"Invalid update URL."},
        {FaultUrl(*servers, kSize, L"stall=1"), L"Update service unavailable: "},
        // Nothing listens on port 1.
        {L"http://127.0.0.1:1/game.zip", L"Update service unavailable: "},
    };
    for (const auto& item : cases) {
        TempFolder staging;
        const std::filesystem::path destination = staging / L"game.zip";
        WriteBytes(Part(destination), "kept");
        const auto start = std::chrono::steady_clock::now();
        std::wstring error;
        EXPECT_FALSE(dist::DownloadFile(item.location, destination, 1500, {}, error)) << item.location;
        EXPECT_EQ(error.rfind(item.errorStart, 0), 0u) << item.location << L": " << error;
        // Twenty seconds bounds the whole call, so a timeout that is not honoured shows up as a
        // failure.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << item.location;
        // Connection failures leave the ".part" bytes exactly as they were and create no
        // destination.
        EXPECT_EQ(dist::ReadFileText(Part(destination)), "kept") << item.location;
        EXPECT_FALSE(Exists(destination)) << item.location;
    }
}
