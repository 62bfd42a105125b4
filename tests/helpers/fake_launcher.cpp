// Stands in for the versioned launcher: records the folder it was started in
// and the arguments that CommandLineToArgvW gives it, then exits.
#include <windows.h>

#include "tests/helpers/run_record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t current[32768] = {};
    ::GetCurrentDirectoryW(32768, current);
    velmo::test::WriteRunRecord(velmo::test::ThisProgramFolder() + L"\\launcher-run.txt", current);
    return 0;
}
