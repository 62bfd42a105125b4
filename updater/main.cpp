/*
 * Windows entry of the updater: splits the process command line, drops the program path and hands
 * the rest, with the running executable's path, to RunUpdater, whose result becomes the exit code.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "distribution/program_file.h"
#include "updater/updater.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::wstring> arguments;
    int count = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count); argv != nullptr) {
        // Index 0 is the program path, which RunUpdater does not take.
        for (int index = 1; index < count; ++index) {
            arguments.emplace_back(argv[index]);
        }
        ::LocalFree(argv);
    }  // without a split command line every default applies

    return RunUpdater(arguments, velmo::distribution::RunningExecutablePath());
}
