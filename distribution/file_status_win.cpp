#include "distribution/file_status.h"

#include <windows.h>

#include "distribution/text.h"
#include "distribution/unique_handle.h"

namespace velmo::distribution {
namespace {

bool IsMissingError(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH ||
           code == ERROR_BAD_PATHNAME || code == ERROR_INVALID_DRIVE ||
           code == ERROR_DIRECTORY || code == ERROR_NOT_READY;
}

PathKind KindFromAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return PathKind::Directory;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return PathKind::Other;
    }
    return PathKind::RegularFile;
}

}  // namespace

std::optional<PathKind> QueryPathKind(const std::filesystem::path& path, std::wstring& error) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD lastError = ::GetLastError();
        if (IsMissingError(lastError)) {
            return PathKind::Missing;
        }
        error = FormatWindowsError(lastError);
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return KindFromAttributes(attributes);
    }

    // A link: ask about what it points to.
    UniqueFileHandle target(::CreateFileW(path.c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.valid()) {
        const DWORD lastError = ::GetLastError();
        if (IsMissingError(lastError)) {
            return PathKind::Missing;
        }
        error = FormatWindowsError(lastError);
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(target.get(), &information) == FALSE) {
        const DWORD lastError = ::GetLastError();
        error = FormatWindowsError(lastError);
        return std::nullopt;
    }
    return KindFromAttributes(information.dwFileAttributes);
}

}  // namespace velmo::distribution
