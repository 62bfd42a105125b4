#pragma once

#include <filesystem>

namespace velmo::distribution {

// The running program's own executable (GetModuleFileNameW); empty when
// Windows cannot say.
std::filesystem::path RunningExecutablePath();

}  // namespace velmo::distribution
