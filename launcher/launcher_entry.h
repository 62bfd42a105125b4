#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::launcher {

// The headless modes, in the order in which they take precedence.
enum class HeadlessMode { None, RepairShortcuts, QaCheckOnly, QaSystemCheck };

// The arguments of a whole process command line, program name dropped; empty
// when the line cannot be split.
std::vector<std::wstring> SplitLauncherArguments(const wchar_t* commandLine);

// The value of the first "--install-root" that has an argument after it, or
// an empty text; exact, case-sensitive match.
std::wstring FindInstallRootArgument(const std::vector<std::wstring>& arguments);

// The install root: the --install-root value when it is not empty, else the
// parent of the folder that holds `executable` (root\launcher\X.exe → root).
std::filesystem::path ResolveLauncherInstallRoot(const std::vector<std::wstring>& arguments,
                                                 const std::filesystem::path& executable);

// The first headless mode given anywhere among the arguments, in precedence
// order; None when there is none.
HeadlessMode FindHeadlessMode(const std::vector<std::wstring>& arguments);

// Outer window size: the work area, at most 1190 by 770.
SIZE LauncherWindowSize(const RECT& workArea);

// The whole launcher: DPI awareness, arguments, install root, settings,
// start-up log lines, the silent shortcut check, then a headless mode or the
// window and its message loop. Returns the process exit code.
int RunLauncher(HINSTANCE instance, const wchar_t* commandLine, int showCommand);

}  // namespace velmo::launcher
