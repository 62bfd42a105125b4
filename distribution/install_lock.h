#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "distribution/unique_handle.h"

namespace velmo::distribution {

// The message of an operation refused because another one is changing the
// same install root.
inline constexpr wchar_t kInstallRootBusyMessage[] =
    L"Another operation is already changing this installation.";

// Held by the one operation that may change an install root's folders and
// pointer files (versions, staging, rollback, current.json, launcher\...).
// The lock is an open handle on <root>\install.lock that shares nothing, so
// it spans processes and Windows drops it when the holder ends, however it
// ends: a crashed or killed updater never leaves the root locked.
class InstallRootLock {
public:
    InstallRootLock(InstallRootLock&&) noexcept = default;
    InstallRootLock& operator=(InstallRootLock&&) noexcept = default;

private:
    friend std::optional<InstallRootLock> TryLockInstallRoot(const std::filesystem::path&, std::wstring&);
    explicit InstallRootLock(UniqueFileHandle file) : file_(std::move(file)) {}

    UniqueFileHandle file_;
};

// Takes the lock of `installRoot` without waiting, creating the root when it
// is missing. Returns an empty optional with `error` replaced by
// kInstallRootBusyMessage when another operation (in this or another
// process) holds it, or by "Cannot lock the installation: " and the system's
// text when the lock file cannot be opened at all. Only the holder's writes
// are protected: readers never take it.
std::optional<InstallRootLock> TryLockInstallRoot(const std::filesystem::path& installRoot,
                                                  std::wstring& error);

}  // namespace velmo::distribution
