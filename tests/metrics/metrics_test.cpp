/*
 * Tests the metrics client: the built-in endpoint address, how event bodies are built, which
 * events are sent, the raw HTTPS request helper, and how summaries are read. Most tests load the
 * test servers and make a ServedFolder. Requests then go over HTTPS through nginx to the fault
 * server, which writes what it received into that folder. The test reads that file back with
 * ReadRecord. Each error output starts as kUntouched, so the test can see whether a call wrote an
 * error at all, and a missing record file proves that nothing was sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "distribution/build_config.h"
#include "distribution/metrics.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_support.h"

namespace dist = velmo::distribution;
using velmo::test::ServedFolder;
using velmo::test::WriteBytes;

namespace {

// Sentinel written into error outputs before a call; on success the test expects it unchanged,
// which shows the function writes an error only when it fails.
constexpr wchar_t kUntouched[] = L"untouched";

// What the fault server's record mode saw: method, Content-Type, body.
struct Recorded {
    std::string method;
    std::string contentType;
    std::string body;
};

// Returns nullopt when the file cannot be opened, which here means the fault server never recorded
// a request under that name.
std::optional<Recorded> ReadRecord(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    Recorded record;
    // The first two lines are read with getline, which drops their newline; the method and
    // Content-Type therefore compare without line endings.
    std::getline(stream, record.method);
    std::getline(stream, record.contentType);
    // The rest of the file is copied byte for byte, with newlines included, so the body compares
    // exactly as sent.
    record.body.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return record;
}

// An address under /fault/record/ that nginx passes over HTTPS to the fault
// server, which writes what it receives to `served`/`name`.
std::wstring RecordUrl(const velmo::test::TestServers& servers, const ServedFolder& served,
                       std::wstring_view name, std::wstring_view base = {}) {
    // An empty base selects the HTTPS address; the SendHttpsRequest table passes servers->fault
    // instead to try plain HTTP. The folder's last path component routes the record into this
    // test's own folder.
    return std::wstring(base.empty() ? servers.https : base) + L"/fault/record/" +
           served.path().filename().native() + L"/" + std::wstring(name);
}

// The tail is 14 characters for `,"timestamp":"`, 24 for the millisecond UTC time, and 2 for `"}`,
// 40 in all; the `$` anchors it at the end of the body.
const std::regex kTimestampEnd(R"(,"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}$)");

}  // namespace

TEST(MetricsEndpoint, IsTheUpdateHostOverHttps) {
    // The address written out, not rebuilt from the host constant: a wrong
    // scheme, host or path must show here.
    if (std::wstring_view(dist::kUpdateHost) != L"updates.velmoran.invalid") {
        GTEST_SKIP() << "built with another update host than the default";
    }
    EXPECT_EQ(dist::MetricsEndpoint(), L"https://updates.velmoran.invalid/api/test-metrics.php");
}

TEST(BuildMetricsEventBody, WritesEachPieceInOrderWithOnlyQuotesAndBackslashesEscaped) {
    const struct {
        std::wstring event, id, version;
        std::uint32_t revision;
        std::string body;
    } cases[] = {
        {L"install_completed", L"ABC", L"0.0.03.4", 1,
         R"({"event":"install_completed","id":"ABC","version":"0.0.03.4","packageRevision":1,"timestamp":"T"})"},
        {L"launcher_update_check", L"a\"b\\c", L"1\\\"2", 4294967295u,
         R"({"event":"launcher_update_check","id":"a\"b\\c","version":"1\\\"2","packageRevision":4294967295,"timestamp":"T"})"},
        // Control characters and letters beyond ASCII pass unchanged as UTF-8.
        {L"local_account_created", L"id\t\n\x0001", L"\x0432\x0435\x0440\x0441\x0456\x044f", 0,
         "{\"event\":\"local_account_created\",\"id\":\"id\t\n\x01\",\"version\":\""
         "\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD1\x96\xD1\x8F\",\"packageRevision\":0,\"timestamp\":\"T\"}"},
    };
    // Passing "T" as the timestamp makes each body fixed. The second case shows the escaping:
    // a"b\c becomes a\"b\\c. The revision is printed in plain decimal up to the uint32 maximum,
    // 4294967295.
    for (const auto& item : cases) {
        EXPECT_EQ(dist::BuildMetricsEventBody(item.event, item.id, item.version, item.revision, L"T"),
                  item.body);
    }
}

// Event names are matched exactly. Case, a trailing space, an embedded NUL (18 characters, so the
// NUL is kept) and unknown or empty names are all refused, as is an empty id.
TEST(SendMetricsEvent, RefusesUnknownEventsAndEmptyIdentifiersWithoutSending) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const struct {
        std::wstring event, id;
    } cases[] = {
        {L"launcher_update_check", L""},
        {L"Launcher_update_check", L"ABC"},
        {L"launcher_update_check ", L"ABC"},
        {std::wstring(L"install_completed\0", 18), L"ABC"},
        {L"", L"ABC"},
        {L"crash_report", L"ABC"},
    };
    for (const auto& item : cases) {
        std::wstring error = kUntouched;
        EXPECT_FALSE(dist::SendMetricsEventTo(RecordUrl(*servers, served, L"event"), item.event, item.id,
                                              L"1.0", 1, error))
            << item.event;
        EXPECT_EQ(error, L"Invalid privacy-first metrics event.");
    }
    // No record file means no refused case reached the server.
    EXPECT_FALSE(std::filesystem::exists(served / L"event"));
}

// The whole road over HTTPS: nginx with the trusted test CA passes the
// request on to the fault server, which records what arrived.
TEST(SendMetricsEvent, PostsTheBodyOverHttpsForEveryAcceptedEvent) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    for (const std::wstring event :
         {L"install_completed", L"local_account_created", L"launcher_update_check"}) {
        std::wstring error = kUntouched;
        // ASSERT stops the loop on the first failed send, so later record reads never show stale
        // or missing files from that failure.
        ASSERT_TRUE(dist::SendMetricsEventTo(RecordUrl(*servers, served, event), event, L"{0A1B}",
                                             L"0.0.03.4", 7, error))
            << event << L": " << error;
        EXPECT_EQ(error, kUntouched);
        const auto record = ReadRecord(served / event);
        ASSERT_TRUE(record) << event;
        EXPECT_EQ(record->method, "POST");
        EXPECT_EQ(record->contentType, "application/json; charset=utf-8");
        // Narrowing wide characters to char one by one works because the accepted event names are
        // ASCII.
        const std::string start = "{\"event\":\"" + std::string(event.begin(), event.end()) +
                                  R"(","id":"{0A1B}","version":"0.0.03.4","packageRevision":7)";
        EXPECT_EQ(record->body.substr(0, start.size()), start);
        EXPECT_TRUE(std::regex_search(record->body, kTimestampEnd)) << record->body;
        // The body is the fixed start plus exactly the 40-character timestamp tail, so no extra
        // field can sit between them.
        EXPECT_EQ(record->body.size(), start.size() + 40) << record->body;
    }
}

// The default build's update host ends in ".invalid" and never resolves, so
// both operations reach the built-in address and fail there.
TEST(MetricsEndpoint, BothOperationsUseTheBuiltInAddress) {
    const std::wstring host = dist::kUpdateHost;
    // The size check keeps substr in range for hosts shorter than ".invalid".
    if (host.size() < 8 || host.substr(host.size() - 8) != L".invalid") {
        GTEST_SKIP() << "built with a real update host";
    }
    std::wstring error = kUntouched;
    EXPECT_FALSE(dist::SendMetricsEvent(L"launcher_update_check", L"ABC", L"1.0", 1, error));
    // HTTP 0 is the code reported when no status arrived at all, as with a name that cannot
    // resolve.
    EXPECT_EQ(error, L"Metrics endpoint unavailable (HTTP 0).");
    dist::MetricsSummary summary;
    error = kUntouched;
    EXPECT_FALSE(dist::FetchMetricsSummary(summary, error));
    EXPECT_EQ(error, L"Metrics endpoint unavailable (HTTP 0).");
}

// Each case checks the result, the error text and the response buffer together.
TEST(SendHttpsRequest, AnswersAndFailuresTable) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    WriteBytes(served / L"static.json", "static bytes");
    const std::wstring needsHttps = L"Tester metrics require a valid HTTPS endpoint.";
    const struct {
        std::wstring method;
        std::wstring address;
        std::string body;
        bool ok;
        std::string response;  // after "prefix|"
        std::wstring error;
    } cases[] = {
        {L"GET", served.Url(servers->https, L"static.json"), "", true, "static bytes", kUntouched},
        {L"POST", RecordUrl(*servers, served, L"posted"), "{}", true, "", kUntouched},  // 204, no body
        {L"GET", RecordUrl(*servers, served, L"got?status=500"), "", false, "",
         L"Metrics endpoint unavailable (HTTP 500)."},
        {L"POST", served.Url(servers->https, L"static.json"), "{}", false, "",
         L"Metrics endpoint unavailable (HTTP 405)."},
        {L"GET", served.Url(servers->https, L"missing.json"), "", false, "",
         L"Metrics endpoint unavailable (HTTP 404)."},
        // A certificate nobody trusts never gets as far as a status.
        {L"GET", served.Url(servers->untrusted, L"static.json"), "", false, "",
         L"Metrics endpoint unavailable (HTTP 0)."},
        {L"GET", L"https://localhost:1/api/test-metrics.php", "", false, "",
         L"Metrics endpoint unavailable (HTTP 0)."},
        // Plain HTTP, even to a server that would answer, goes nowhere.
        {L"POST", RecordUrl(*servers, served, L"plain", servers->fault), "{}", false, "", needsHttps},
        {L"GET", served.Url(servers->http, L"static.json"), "", false, "", needsHttps},
        {L"GET", L"ftp://localhost/x", "", false, "", needsHttps},
        {L"GET", L"not an address", "", false, "", needsHttps},
        {L"GET", L"", "", false, "", needsHttps},
    };
    for (const auto& item : cases) {
        // Starting with "prefix|" shows that a success appends the answer to the buffer and a
        // failure leaves it as it was.
        std::string response = "prefix|";
        std::wstring error = kUntouched;
        EXPECT_EQ(dist::SendHttpsRequest(item.method, item.address, item.body, response, error), item.ok)
            << item.method << L" " << item.address << L": " << error;
        EXPECT_EQ(error, item.error) << item.address;
        EXPECT_EQ(response, "prefix|" + item.response) << item.address;
    }
    const auto posted = ReadRecord(served / L"posted");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->method, "POST");
    EXPECT_EQ(posted->body, "{}");
    // The plain-HTTP POST was refused before any connection, so the fault server never wrote
    // "plain".
    EXPECT_FALSE(std::filesystem::exists(served / L"plain"));
}

// The stall query keeps the server from answering; the 8-second bound checks that the request's
// timeouts end the wait instead of it hanging.
TEST(SendHttpsRequest, AServerThatNeverAnswersFailsWithinTheTimeouts) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    std::string response;
    std::wstring error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        dist::SendHttpsRequest(L"GET", servers->https + L"/fault/data/10?stall=1", {}, response, error));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, L"Metrics endpoint unavailable (HTTP 0).");
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

// The first five counters are required, while launcherUpdateChecks and generatedAt fall back to 0
// and empty. A failed parse must leave every field as it was, which the all-9 summary makes
// visible.
TEST(FetchMetricsSummary, ReadsCountersAndRefusesIncompleteAnswers) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    const std::string required =
        R"("setupDownloads":1,"uniqueInstallations":2,"localAccounts":3,"installationsLast24Hours":4,"accountsLast24Hours":5)";
    const dist::MetricsSummary untouched{9, 9, 9, 9, 9, 9, L"untouched"};
    const struct {
        std::string json;
        bool ok;
        dist::MetricsSummary summary;
    } cases[] = {
        {"{" + required + R"(,"launcherUpdateChecks":6,"generatedAt":"2026-01-02T03:04:05Z"})",
         true,
         {1, 2, 3, 4, 5, 6, L"2026-01-02T03:04:05Z"}},
        {"{" + required + "}", true, {1, 2, 3, 4, 5, 0, L""}},
        // "generatedAt" is taken as it stands, without unescaping.
        {R"({"setupDownloads":18446744073709551615,"uniqueInstallations":0,"localAccounts":0,)"
         R"("installationsLast24Hours":0,"accountsLast24Hours":0,"generatedAt":"\u00e9 )"
         "\xC3\xA9\"}",
         true,
         {18446744073709551615u, 0, 0, 0, 0, 0, L"\\u00e9 \x00e9"}},
        {R"({"setupDownloads":1,"uniqueInstallations":2,"installationsLast24Hours":4,"accountsLast24Hours":5})",
         false, untouched},
        {R"({"setupDownloads":"1","uniqueInstallations":2,"localAccounts":3,"installationsLast24Hours":4,"accountsLast24Hours":5})",
         false, untouched},
        {R"({"setupDownloads":18446744073709551616,"uniqueInstallations":2,"localAccounts":3,"installationsLast24Hours":4,"accountsLast24Hours":5})",
         false, untouched},
        {"", false, untouched},
    };
    // A separate file per case keeps one case from reading another's answer.
    int index = 0;
    for (const auto& item : cases) {
        const std::wstring name = L"summary" + std::to_wstring(index++) + L".json";
        WriteBytes(served / name, item.json);
        // The summary is reset each pass so that a failed case is compared against untouched
        // values, not the previous case's result.
        dist::MetricsSummary summary = untouched;
        std::wstring error = kUntouched;
        EXPECT_EQ(dist::FetchMetricsSummaryFrom(served.Url(servers->https, name), summary, error), item.ok)
            << name;
        EXPECT_EQ(error, item.ok ? kUntouched : L"Metrics response is incomplete.") << name;
        EXPECT_EQ(summary.setupDownloads, item.summary.setupDownloads) << name;
        EXPECT_EQ(summary.uniqueInstallations, item.summary.uniqueInstallations) << name;
        EXPECT_EQ(summary.localAccounts, item.summary.localAccounts) << name;
        EXPECT_EQ(summary.installationsLast24Hours, item.summary.installationsLast24Hours) << name;
        EXPECT_EQ(summary.accountsLast24Hours, item.summary.accountsLast24Hours) << name;
        EXPECT_EQ(summary.launcherUpdateChecks, item.summary.launcherUpdateChecks) << name;
        EXPECT_EQ(summary.generatedAt, item.summary.generatedAt) << name;
    }
}

TEST(FetchMetricsSummary, AsksWithGetAndPassesRequestFailuresOn) {
    const auto servers = velmo::test::LoadTestServers();
    ASSERT_TRUE(servers);
    ServedFolder served(*servers);
    dist::MetricsSummary summary;
    std::wstring error = kUntouched;
    // The record-mode answer is itself a summary; its values show up as 13 checks and the fixed
    // generatedAt below.
    ASSERT_TRUE(dist::FetchMetricsSummaryFrom(RecordUrl(*servers, served, L"get"), summary, error)) << error;
    EXPECT_EQ(summary.launcherUpdateChecks, 13u);
    EXPECT_EQ(summary.generatedAt, L"2026-01-02T03:04:05Z");
    const auto record = ReadRecord(served / L"get");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->method, "GET");
    // A GET carries no body, so the recorded body is empty.
    EXPECT_EQ(record->body, "");

    const struct {
        std::wstring address, error;
    } failures[] = {
        {RecordUrl(*servers, served, L"failed?status=503"), L"Metrics endpoint unavailable (HTTP 503)."},
        {served.Url(servers->http, L"summary.json"), L"Tester metrics require a valid HTTPS endpoint."},
    };
    // Request failures pass their own error text on instead of "incomplete", and the caller's
    // summary keeps its earlier contents.
    for (const auto& item : failures) {
        dist::MetricsSummary kept{1, 1, 1, 1, 1, 1, L"kept"};
        // The error variable is reused from the successful fetch, so each case must overwrite it
        // with its own message.
        EXPECT_FALSE(dist::FetchMetricsSummaryFrom(item.address, kept, error));
        EXPECT_EQ(error, item.error);
        EXPECT_EQ(kept.generatedAt, L"kept");
    }
}
