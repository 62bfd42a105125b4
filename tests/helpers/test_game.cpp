// Stands in for VelmoranSummit.exe: records its folder and arguments in
// game-run.txt beside itself, then behaves as game-behaviour.txt beside it
// says: "exit <code>" ends at once with that code, "run <ms>" keeps a message
// queue (so it becomes input-idle) for that long and ends with 0. Without the
// file it runs for 4000 ms.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "distribution/atomic_file.h"
#include "tests/helpers/run_record.h"

namespace dist = velmo::distribution;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = velmo::test::ThisProgramFolder();
    velmo::test::WriteRunRecord(folder + L"\\game-run.txt", folder);

    const std::string behaviour = dist::ReadFileText(folder + L"\\game-behaviour.txt");
    if (behaviour.rfind("exit ", 0) == 0) {
        return static_cast<int>(std::strtol(behaviour.c_str() + 5, nullptr, 10));
    }
    const DWORD runFor = behaviour.rfind("run ", 0) == 0
                             ? static_cast<DWORD>(std::strtoul(behaviour.c_str() + 4, nullptr, 10))
                             : 4000;

    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // creates the queue
    const ULONGLONG deadline = ::GetTickCount64() + runFor;
    for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
    }
    return 0;
}
