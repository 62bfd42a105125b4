#include "distribution/metrics.h"

#include <limits>
#include <memory>

#include "distribution/winhttp_support.h"

namespace velmo::distribution {
namespace {

constexpr wchar_t kUserAgent[] = L"VELMORAN Test Metrics/1.0";
constexpr wchar_t kJsonHeader[] = L"Content-Type: application/json; charset=utf-8\r\n";
constexpr int kTimeoutMs = 2500;

std::wstring Unavailable(DWORD status) {
    return L"Metrics endpoint unavailable (HTTP " + std::to_wstring(status) + L").";
}

// Appends the response body to `response`. WinHttpReadData waits to fill
// what it is given and loses the bytes of a read that fails, so each read
// asks only for what WinHttpQueryDataAvailable reports.
bool ReadBody(HINTERNET request, std::string& response) {
    for (;;) {
        DWORD available = 0;
        if (::WinHttpQueryDataAvailable(request, &available) == FALSE) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        const auto buffer = std::make_unique<char[]>(available);
        DWORD read = 0;
        if (::WinHttpReadData(request, buffer.get(), available, &read) == FALSE) {
            return false;
        }
        response.append(buffer.get(), read);
    }
}

}  // namespace

bool SendHttpsRequest(std::wstring_view method, std::wstring_view address, std::string_view body,
                      std::string& response, std::wstring& error) {
    const std::optional<WebAddress> target = CrackWebAddress(address);
    if (!target || target->scheme != INTERNET_SCHEME_HTTPS) {
        error = L"Tester metrics require a valid HTTPS endpoint.";
        return false;
    }
    const std::wstring verb(method);

    UniqueInternetHandle session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.valid()) {
        error = L"Cannot initialize metrics HTTPS client.";
        return false;
    }
    ::WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);

    // WinHTTP takes the body's length as a 32-bit count.
    if (body.size() > std::numeric_limits<DWORD>::max()) {
        error = Unavailable(0);
        return false;
    }
    UniqueInternetHandle connection(::WinHttpConnect(session.get(), target->host.c_str(), target->port, 0));
    if (!connection.valid()) {
        error = Unavailable(0);
        return false;
    }
    // Certificate checks stay at the platform's defaults: no security flag is
    // relaxed here, whatever a test server or a proxy presents.
    UniqueInternetHandle request(::WinHttpOpenRequest(connection.get(), verb.c_str(), target->object.c_str(), nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                      WINHTTP_FLAG_SECURE));
    if (!request.valid()) {
        error = Unavailable(0);
        return false;
    }
    // Windows counts the wait for the response headers against the receive
    // time-out, Wine only against this option: without it a server that
    // accepts and never answers would hold the caller far longer.
    DWORD responseTimeout = kTimeoutMs;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof(responseTimeout));

    const DWORD length = static_cast<DWORD>(body.size());
    void* data = length == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
    if (::WinHttpSendRequest(request.get(), kJsonHeader, static_cast<DWORD>(-1), data, length, length, 0) ==
            FALSE ||
        ::WinHttpReceiveResponse(request.get(), nullptr) == FALSE) {
        error = Unavailable(0);
        return false;
    }
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX);
    if (status < 200 || status > 299 || !ReadBody(request.get(), response)) {
        error = Unavailable(status);
        return false;
    }
    return true;
}

}  // namespace velmo::distribution
