#pragma once

#include <windows.h>

#include <utility>

namespace velmo::distribution {

// Owns one handle of type `Handle` and closes it with `Close` on every path.
// `Invalid` gives the value that means "no handle" for this kind; a null
// handle is never closed either. Each kind of handle gets its own alias, so
// the invalid value and the close function are part of the type.
template <typename Handle, Handle (*Invalid)(), void (*Close)(Handle)>
class UniqueOwner {
public:
    UniqueOwner() = default;
    explicit UniqueOwner(Handle handle) : handle_(handle) {}
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    UniqueOwner(UniqueOwner&& other) noexcept : handle_(other.release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~UniqueOwner() { reset(); }

    Handle get() const { return handle_; }
    bool valid() const { return handle_ != Invalid() && handle_ != Handle{}; }
    Handle release() { return std::exchange(handle_, Invalid()); }
    void reset(Handle handle = Invalid()) {
        if (valid()) {
            Close(handle_);
        }
        handle_ = handle;
    }

private:
    Handle handle_ = Invalid();
};

inline HANDLE InvalidFileHandle() { return INVALID_HANDLE_VALUE; }
inline HANDLE NullHandle() { return nullptr; }
inline void CloseKernelHandle(HANDLE handle) { ::CloseHandle(handle); }

// Kernel handles: files use INVALID_HANDLE_VALUE, processes and threads nullptr.
using UniqueFileHandle = UniqueOwner<HANDLE, &InvalidFileHandle, &CloseKernelHandle>;
using UniqueHandle = UniqueOwner<HANDLE, &NullHandle, &CloseKernelHandle>;

}  // namespace velmo::distribution
