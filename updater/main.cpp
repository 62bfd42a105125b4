#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "updater/updater.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::wstring> arguments;
    int count = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count); argv != nullptr) {
        for (int index = 1; index < count; ++index) {
            arguments.emplace_back(argv[index]);
        }
        ::LocalFree(argv);
    }  // without a split command line every default applies

    std::wstring executable(32768, L'\0');
    executable.resize(::GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    return RunUpdater(arguments, executable);
}
