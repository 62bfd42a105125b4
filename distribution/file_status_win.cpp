#include "distribution/file_status.h"

#include <windows.h>

#include "distribution/text.h"
#include "distribution/unique_handle.h"

namespace velmo::distribution {
namespace {

// Absence only: a missing file, a missing folder on the way, or a file where
// a folder on the way should be. An invalid name, a drive without media or an
// unreachable share is a failure of the query and keeps its own text.
bool IsMissingError(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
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
