// PLACEHOLDER until the game launch and the small flows land; replaced by
// game_launch.cpp and launcher_flows.cpp.
#include "launcher/game_launch.h"
#include "launcher/launcher_flows.h"

namespace velmo::launcher {
void RunGameLaunchFlow() {}
std::wstring BuildGameCommandLine(const std::filesystem::path&) { return {}; }
distribution::ShortcutRepairResult RunShortcutRepair() { return {}; }
void RunGraphicsCheckFlow() {}
void CopyGraphicsCheckLine() {}
std::wstring BuildGraphicsDetailLine(const graphics::GraphicsSystemCheckResult&) { return {}; }
}  // namespace velmo::launcher
