// InstallDriver.exe: one InstallGameUpdate in its own process, so a test can
// cut it off at any point with TerminateProcess.
//   InstallDriver.exe <install root> <feed location> [--force]
// Prints the outcome's message; ends with 0 when the outcome succeeded,
// 20 when it did not and 2 on a wrong command line.
#include <cstdio>
#include <string>

#include "distribution/game_install.h"
#include "distribution/text.h"

namespace dist = velmo::distribution;

int wmain(int argc, wchar_t** argv) {
    const bool force = argc == 4 && std::wstring(argv[3]) == L"--force";
    if (argc != 3 && !force) {
        std::fputs("usage: InstallDriver <install root> <feed location> [--force]\n", stderr);
        return 2;
    }
    const dist::UpdateOutcome outcome = dist::InstallGameUpdate(argv[2], argv[1], force, {});
    std::printf("%s\n", dist::WideToUtf8(outcome.message).c_str());
    return outcome.succeeded ? 0 : 20;
}
