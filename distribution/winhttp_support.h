#pragma once

#include <windows.h>
// windows.h first: winhttp.h needs its types. Never include the WinINet
// headers beside this one.
#include <winhttp.h>

#include <optional>
#include <string>
#include <string_view>

#include "distribution/unique_handle.h"

namespace velmo::distribution {

inline HINTERNET NullInternetHandle() { return nullptr; }
inline void CloseInternetHandle(HINTERNET handle) { ::WinHttpCloseHandle(handle); }

// Owns a WinHTTP session, connection or request handle.
using UniqueInternetHandle = UniqueOwner<HINTERNET, &NullInternetHandle, &CloseInternetHandle>;

// A web address split for WinHttpConnect and WinHttpOpenRequest.
struct WebAddress {
    INTERNET_SCHEME scheme = INTERNET_SCHEME_HTTP;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // the path with its query, as the request names it
};

// Empty when WinHTTP cannot read `url` as a web address.
inline std::optional<WebAddress> CrackWebAddress(std::wstring_view url) {
    const std::wstring text(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (::WinHttpCrackUrl(text.c_str(), 0, 0, &parts) == FALSE) {
        return std::nullopt;
    }
    WebAddress address;
    address.scheme = parts.nScheme;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.port = parts.nPort;
    if (parts.lpszUrlPath != nullptr) {
        address.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    }
    if (parts.lpszExtraInfo != nullptr) {
        address.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    }
    return address;
}

}  // namespace velmo::distribution
