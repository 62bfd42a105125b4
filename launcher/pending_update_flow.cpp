// PLACEHOLDER until the update flow lands; replaced by update_flow.cpp.
#include "launcher/update_flow.h"

namespace velmo::launcher {
void RunUpdateCheckFlow() {}
void RunRepairFlow() {}
bool RunUpdater(std::wstring_view) { return false; }
void RefreshInstalledState(std::wstring&) {}
void StartupWorker() {}
void CheckUpdatesWorker() {}
std::wstring BuildUpdaterCommandLine(const std::filesystem::path&, const std::filesystem::path&, std::wstring_view,
                                     std::wstring_view) {
    return {};
}
}  // namespace velmo::launcher
