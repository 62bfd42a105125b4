#include "distribution/atomic_file.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "distribution/text.h"
#include "distribution/unique_handle.h"

namespace velmo::distribution {
namespace {

// Write-back caches may still hold what WriteFile accepted, while the
// write-through rename that follows reaches the disk at once: unflushed, a
// power loss could leave the final name on a file whose bytes never did.
bool FlushToDisk(HANDLE file) { return ::FlushFileBuffers(file) != FALSE; }

}  // namespace

std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::wstring& error) {
    std::error_code ignored;
    std::filesystem::create_directories(target.parent_path(), ignored);

    const std::filesystem::path temporary = target.native() + L".tmp";
    UniqueFileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD lastError = ::GetLastError();
        error = L"Cannot create atomic temporary file: " + FormatWindowsError(lastError);
        return false;
    }

    // One write call for the whole content: 4 GiB or more cannot be written.
    bool written = false;
    if (content.size() <= std::numeric_limits<DWORD>::max()) {
        const DWORD length = static_cast<DWORD>(content.size());
        DWORD count = 0;
        written = ::WriteFile(file.get(), content.data(), length, &count, nullptr) != FALSE &&
                  count == length && FlushToDisk(file.get());
    }
    file.reset();
    if (!written) {
        ::DeleteFileW(temporary.c_str());
        error = L"Cannot flush atomic temporary file.";
        return false;
    }
    return ReplaceFileAtomically(temporary, target, error);
}

bool FlushFileToDisk(const std::filesystem::path& path, std::wstring& error) {
    // Others may read the file or move it meanwhile, but not write to it.
    const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !FlushToDisk(file.get())) {
        const DWORD lastError = ::GetLastError();
        error = FormatWindowsError(lastError);
        return false;
    }
    return true;
}

bool RenameWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool ReplaceFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::wstring& error) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        FALSE) {
        return true;
    }
    const DWORD lastError = ::GetLastError();
    error = L"Atomic rename failed: " + FormatWindowsError(lastError);
    return false;
}

}  // namespace velmo::distribution
