#include "distribution/install_lock.h"

#include <windows.h>

#include <system_error>

#include "distribution/text.h"

namespace velmo::distribution {

std::optional<InstallRootLock> TryLockInstallRoot(const std::filesystem::path& installRoot,
                                                  std::wstring& error) {
    std::error_code ignored;  // the open below reports a root that cannot be made
    std::filesystem::create_directories(installRoot, ignored);

    // No sharing at all: a second open anywhere fails at once with a sharing
    // violation instead of waiting. The file is kept, not deleted on close, so
    // no other opener ever meets it in a half-deleted state.
    UniqueFileHandle file(::CreateFileW((installRoot / L"install.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD lastError = ::GetLastError();
        error = lastError == ERROR_SHARING_VIOLATION
                    ? std::wstring(kInstallRootBusyMessage)
                    : L"Cannot lock the installation: " + FormatWindowsError(lastError);
        return std::nullopt;
    }
    return InstallRootLock(std::move(file));
}

}  // namespace velmo::distribution
