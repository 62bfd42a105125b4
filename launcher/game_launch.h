#pragma once

#include <filesystem>
#include <string>

namespace velmo::launcher {

// Starts the installed game, waits briefly for it to come up and then marks
// the version healthy or rolls the installation back. PLAY worker threads.
void RunGameLaunchFlow();

// The game's command line: its quoted path and "--distribution-launch".
std::wstring BuildGameCommandLine(const std::filesystem::path& executable);

}  // namespace velmo::launcher
