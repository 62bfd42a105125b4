#include "distribution/program_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "distribution/atomic_file.h"
#include "distribution/text.h"

namespace velmo::distribution {
namespace {

constexpr wchar_t kMovedAsideMarker[] = L".old-";

// "<name>.old-" followed by the decimal tick count, and nothing else: other
// files beside the destination are never touched.
bool IsMovedAsideName(const std::wstring& name, const std::wstring& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool IsSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::error_code code;  // a missing file or an empty path is no match
    return !first.empty() && !second.empty() && std::filesystem::equivalent(first, second, code) && !code;
}

}  // namespace

std::filesystem::path RunningExecutablePath() {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

bool PlaceStagedProgramFile(const std::filesystem::path& staged, const std::filesystem::path& destination,
                            const std::filesystem::path& runningProgram, std::wstring& error) {
    std::wstring flushError;
    if (!FlushFileToDisk(staged, flushError)) {
        error = L"Cannot flush staged program file: " + destination.native() + L": " + flushError;
        return false;
    }
    if (!IsSameFile(destination, runningProgram)) {
        return ReplaceFileAtomically(staged, destination, error);
    }

    // The running program's file can be renamed but not replaced. A name
    // beside it stays on the same volume, where such a rename is allowed.
    const std::filesystem::path aside =
        destination.native() + kMovedAsideMarker + std::to_wstring(::GetTickCount64());
    if (!RenameWithoutReplacing(destination, aside)) {
        const DWORD lastError = ::GetLastError();
        error = L"Cannot move running program aside: " + FormatWindowsError(lastError);
        return false;
    }
    if (ReplaceFileAtomically(staged, destination, error)) {
        return true;  // the moved-aside file goes once nothing runs from it
    }
    if (!RenameWithoutReplacing(aside, destination)) {
        error += L" The previous program is kept as " + aside.native() + L".";
    }
    return false;
}

void RemoveMovedAsideProgramFiles(const std::filesystem::path& destination) {
    const std::wstring prefix = destination.filename().native() + kMovedAsideMarker;
    std::vector<std::filesystem::path> leftovers;
    std::error_code code;
    for (std::filesystem::directory_iterator entry(destination.parent_path(), code), end;
         !code && entry != end; entry.increment(code)) {
        if (IsMovedAsideName(entry->path().filename().native(), prefix)) {
            leftovers.push_back(entry->path());
        }
    }
    for (const std::filesystem::path& leftover : leftovers) {
        std::error_code ignored;  // still in use: a later call tries again
        std::filesystem::remove(leftover, ignored);
    }
}

}  // namespace velmo::distribution
