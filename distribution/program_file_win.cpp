#include "distribution/program_file.h"

#include <windows.h>

#include <string>

namespace velmo::distribution {

std::filesystem::path RunningExecutablePath() {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

}  // namespace velmo::distribution
