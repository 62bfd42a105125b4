#pragma once

#include <windows.h>

#include <functional>

namespace velmo::distribution {

// The platform calls a program makes that a test must be able to replace: a
// start refused by Application Control cannot be produced otherwise, and a
// message box would wait for a user. Each defaults to the real Windows call.
struct ProcessPlatform {
    std::function<BOOL(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                       LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                       LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                       LPPROCESS_INFORMATION processInformation)>
        createProcess = ::CreateProcessW;
    std::function<int(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)> messageBox = ::MessageBoxW;
};

}  // namespace velmo::distribution
