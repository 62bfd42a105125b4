/*
 * Runs the bootstrap with this process's path and command line and returns its exit code.
 */
#include <windows.h>

#include "bootstrap/bootstrap.h"
#include "distribution/program_file.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return RunBootstrap(velmo::distribution::RunningExecutablePath(), ::GetCommandLineW());
}
