#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace velmo::test {

// Sets (or, with no value, removes) an environment variable of this process
// for one scope and puts the old value back at its end.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::wstring name, const std::optional<std::wstring>& value)
        : name_(std::move(name)) {
        std::wstring buffer(32768, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name_.c_str(), buffer.data(), 32768);
        if (length > 0 && length < 32768) {
            previous_ = buffer.substr(0, length);
        }
        Set(value);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable() { Set(previous_); }

    bool Set(const std::optional<std::wstring>& value) const {
        return ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr) != FALSE;
    }

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

}  // namespace velmo::test
