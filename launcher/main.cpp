/*
 * Windows entry point: passes the instance, the full command line including the program name, and
 * the show command to RunLauncher, whose result becomes the exit code.
 */
#include <windows.h>

#include "launcher/launcher_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return velmo::launcher::RunLauncher(instance, ::GetCommandLineW(), showCommand);
}
