#include <windows.h>

#include <string>

#include "bootstrap/bootstrap.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring executable(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, executable.data(),
                                              static_cast<DWORD>(executable.size()));
    executable.resize(length);
    return RunBootstrap(executable, ::GetCommandLineW());
}
