/*
 * Sends tester metrics events and reads back the endpoint's counters. A send checks the event name
 * and identifier, builds a JSON body stamped with the current UTC time, and posts it with
 * SendHttpsRequest. A fetch issues a GET and pulls the counters out of the response with the
 * json_fields readers. The plain functions target MetricsEndpoint, and the From variants take any
 * endpoint.
 */
#include "distribution/metrics.h"

#include <optional>

#include "distribution/build_config.h"
#include "distribution/json_fields.h"
#include "distribution/log.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

// These are the only accepted event names. The comparison is exact, so a name that differs only in
// case or spacing is refused before anything is sent.
bool IsAcceptedEvent(std::wstring_view event) {
    return event == L"install_completed" || event == L"local_account_created" ||
           event == L"launcher_update_check";
}

// The text is converted to UTF-8 first and escaped afterwards, so the escaping works on the bytes
// that go into the body.
std::string JsonText(std::wstring_view text) { return EscapeJsonString(WideToUtf8(text)); }

}  // namespace

std::wstring MetricsEndpoint() { return std::wstring(L"https://") + kUpdateHost + L"/api/test-metrics.php"; }

std::string BuildMetricsEventBody(std::wstring_view event, std::wstring_view installationId,
                                  std::wstring_view version, std::uint32_t packageRevision,
                                  std::wstring_view timestamp) {
    // For event install_completed, id abc, version 1.2, revision 7 and timestamp T, the body is
    // {"event":"install_completed","id":"abc","version":"1.2","packageRevision":7,"timestamp":"T"}.
    std::string body = "{\"event\":\"";
    body += JsonText(event);
    body += "\",\"id\":\"";
    body += JsonText(installationId);
    body += "\",\"version\":\"";
    body += JsonText(version);
    body += "\",\"packageRevision\":";
    body += std::to_string(packageRevision);
    body += ",\"timestamp\":\"";
    body += JsonText(timestamp);
    body += "\"}";
    return body;
}

bool SendMetricsEventTo(std::wstring_view endpoint, std::wstring_view event, std::wstring_view installationId,
                        std::wstring_view version, std::uint32_t packageRevision, std::wstring& error) {
    // This is checked before the timestamp is taken or any connection is made. The version is not
    // checked and may be empty.
    if (!IsAcceptedEvent(event) || installationId.empty()) {
        error = L"Invalid privacy-first metrics event.";
        return false;
    }
    const std::string body =
        BuildMetricsEventBody(event, installationId, version, packageRevision, FormatUtcTimestamp());
    // The returned body is collected but never looked at; success means only that the status was
    // 2xx.
    std::string response;
    return SendHttpsRequest(L"POST", endpoint, body, response, error);
}

bool SendMetricsEvent(std::wstring_view event, std::wstring_view installationId, std::wstring_view version,
                      std::uint32_t packageRevision, std::wstring& error) {
    return SendMetricsEventTo(MetricsEndpoint(), event, installationId, version, packageRevision, error);
}

bool FetchMetricsSummaryFrom(std::wstring_view endpoint, MetricsSummary& summary, std::wstring& error) {
    std::string response;
    if (!SendHttpsRequest(L"GET", endpoint, {}, response, error)) {
        return false;
    }
    const auto setupDownloads = ReadJsonUnsigned(response, "setupDownloads");
    const auto uniqueInstallations = ReadJsonUnsigned(response, "uniqueInstallations");
    const auto localAccounts = ReadJsonUnsigned(response, "localAccounts");
    const auto installationsLast24Hours = ReadJsonUnsigned(response, "installationsLast24Hours");
    const auto accountsLast24Hours = ReadJsonUnsigned(response, "accountsLast24Hours");
    // All five counters are required, and `summary` stays untouched when any of them is missing.
    if (!setupDownloads || !uniqueInstallations || !localAccounts || !installationsLast24Hours ||
        !accountsLast24Hours) {
        error = L"Metrics response is incomplete.";
        return false;
    }
    const auto generatedAt = ReadJsonString(response, "generatedAt");
    summary.setupDownloads = *setupDownloads;
    summary.uniqueInstallations = *uniqueInstallations;
    summary.localAccounts = *localAccounts;
    summary.installationsLast24Hours = *installationsLast24Hours;
    summary.accountsLast24Hours = *accountsLast24Hours;
    // An absent counter becomes 0 and an absent generatedAt becomes empty, overwriting whatever
    // the summary held before.
    summary.launcherUpdateChecks = ReadJsonUnsigned(response, "launcherUpdateChecks").value_or(0);
    summary.generatedAt = generatedAt ? Utf8ToWide(*generatedAt) : std::wstring();
    return true;
}

bool FetchMetricsSummary(MetricsSummary& summary, std::wstring& error) {
    return FetchMetricsSummaryFrom(MetricsEndpoint(), summary, error);
}

}  // namespace velmo::distribution
