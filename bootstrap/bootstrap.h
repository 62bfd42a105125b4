#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string_view>

// The platform calls the bootstrap makes that a test may need to replace
// (a start refused by Application Control cannot be produced otherwise).
// Each defaults to the real Windows call.
struct BootstrapPlatform {
    std::function<BOOL(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                       LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                       LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                       LPPROCESS_INFORMATION processInformation)>
        createProcess = ::CreateProcessW;
    std::function<int(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)> messageBox = ::MessageBoxW;
};

// Resolves the active launcher under the grandparent folder of
// `executablePath` (falling back to the previous launcher version), and
// starts it with the install root and the arguments of `commandLine`
// (a whole process command line, program name first). Returns the exit
// code: 0, 20 when no launcher version is usable, or the Windows error of a
// failed start (1067 when that error is 0).
int RunBootstrap(const std::filesystem::path& executablePath, std::wstring_view commandLine,
                 const BootstrapPlatform& platform = {});
