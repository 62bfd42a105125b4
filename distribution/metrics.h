#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::distribution {

// The tester metrics endpoint's counters.
struct MetricsSummary {
    std::uint64_t setupDownloads = 0;
    std::uint64_t uniqueInstallations = 0;
    std::uint64_t localAccounts = 0;
    std::uint64_t installationsLast24Hours = 0;
    std::uint64_t accountsLast24Hours = 0;
    std::uint64_t launcherUpdateChecks = 0;  // 0 when the endpoint does not report it
    std::wstring generatedAt;                // empty when the endpoint does not report it
};

// The built-in endpoint: "https://", the update host, "/api/test-metrics.php".
std::wstring MetricsEndpoint();

// The event body: one line of UTF-8 JSON without spaces between its fixed
// pieces and without a line end. The four texts have backslashes and double
// quotes escaped; the revision is unsigned decimal without quotes.
std::string BuildMetricsEventBody(std::wstring_view event, std::wstring_view installationId,
                                  std::wstring_view version, std::uint32_t packageRevision,
                                  std::wstring_view timestamp);

// Posts one event ("install_completed", "local_account_created" or
// "launcher_update_check") stamped with the current UTC time to the endpoint.
// Returns false with `error` replaced when the event name is not one of those
// or the identifier is empty (nothing is sent), or when the request fails.
bool SendMetricsEvent(std::wstring_view event, std::wstring_view installationId, std::wstring_view version,
                      std::uint32_t packageRevision, std::wstring& error);

// Reads the endpoint's summary with GET. Returns false with `error` replaced
// when the request fails or one of the five required counters is missing or
// beyond 64 bits; `summary` is written only on success.
bool FetchMetricsSummary(MetricsSummary& summary, std::wstring& error);

// One HTTPS request through WinHTTP with 2500 ms time-outs and no retry; the
// response body is appended to `response`. Returns false with `error`
// replaced when `address` is not an "https" address (nothing goes to the
// network), when WinHTTP cannot start, when the exchange fails, when the
// status is outside 200 to 299 or when the body cannot be read; bytes
// appended before a failure stay in `response`.
bool SendHttpsRequest(std::wstring_view method, std::wstring_view address, std::string_view body,
                      std::string& response, std::wstring& error);

// The two operations above against another endpoint, so that tests can reach
// their own servers; the operations above call these with MetricsEndpoint().
bool SendMetricsEventTo(std::wstring_view endpoint, std::wstring_view event, std::wstring_view installationId,
                        std::wstring_view version, std::uint32_t packageRevision, std::wstring& error);
bool FetchMetricsSummaryFrom(std::wstring_view endpoint, MetricsSummary& summary, std::wstring& error);

}  // namespace velmo::distribution
