#pragma once

#include <windows.h>

#include <utility>

namespace velmo::distribution {

// Owns a kernel handle whose invalid value is `Invalid` (INVALID_HANDLE_VALUE
// for files, nullptr for processes and threads) and closes it on every path.
template <HANDLE (*Invalid)()>
class BasicUniqueHandle {
public:
    BasicUniqueHandle() = default;
    explicit BasicUniqueHandle(HANDLE handle) : handle_(handle) {}
    BasicUniqueHandle(const BasicUniqueHandle&) = delete;
    BasicUniqueHandle& operator=(const BasicUniqueHandle&) = delete;
    BasicUniqueHandle(BasicUniqueHandle&& other) noexcept : handle_(other.release()) {}
    BasicUniqueHandle& operator=(BasicUniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~BasicUniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != Invalid() && handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, Invalid()); }
    void reset(HANDLE handle = Invalid()) {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HANDLE handle_ = Invalid();
};

inline HANDLE InvalidFileHandle() { return INVALID_HANDLE_VALUE; }
inline HANDLE NullHandle() { return nullptr; }

using UniqueFileHandle = BasicUniqueHandle<&InvalidFileHandle>;
using UniqueHandle = BasicUniqueHandle<&NullHandle>;

}  // namespace velmo::distribution
