#pragma once

#include <windows.h>
// windows.h first: winhttp.h needs its types. Never include the WinINet
// headers beside this one.
#include <winhttp.h>

namespace velmo::distribution {

// Owns a WinHTTP session, connection or request handle.
class UniqueInternetHandle {
public:
    UniqueInternetHandle() = default;
    explicit UniqueInternetHandle(HINTERNET handle) : handle_(handle) {}
    UniqueInternetHandle(const UniqueInternetHandle&) = delete;
    UniqueInternetHandle& operator=(const UniqueInternetHandle&) = delete;
    ~UniqueInternetHandle() {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
    }
    HINTERNET get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }

private:
    HINTERNET handle_ = nullptr;
};

}  // namespace velmo::distribution
