// Stands in for the versioned launcher: records the folder it was started in
// and the arguments that CommandLineToArgvW gives it, then exits.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "distribution/atomic_file.h"
#include "distribution/text.h"

namespace dist = velmo::distribution;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring executable(32768, L'\0');
    executable.resize(::GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    const std::wstring folder = executable.substr(0, executable.find_last_of(L'\\'));

    wchar_t current[32768] = {};
    ::GetCurrentDirectoryW(32768, current);
    std::string record = dist::WideToUtf8(current) + "\n";

    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int index = 1; argv != nullptr && index < count; ++index) {
        record += dist::WideToUtf8(argv[index]) + "\n";
    }
    if (argv != nullptr) {
        ::LocalFree(argv);
    }
    // Written atomically so a test that sees the file sees all of it.
    std::wstring error;
    dist::WriteFileAtomically(folder + L"\\launcher-run.txt", record, error);
    return 0;
}
