#pragma once

#include <filesystem>
#include <string_view>

#include "distribution/process_platform.h"

using BootstrapPlatform = velmo::distribution::ProcessPlatform;

// Resolves the active launcher under the grandparent folder of
// `executablePath` (falling back to the previous launcher version), and
// starts it with the install root and the arguments of `commandLine`
// (a whole process command line, program name first). Returns the exit
// code: 0, 20 when no launcher version is usable, or the Windows error of a
// failed start (1067 when that error is 0).
int RunBootstrap(const std::filesystem::path& executablePath, std::wstring_view commandLine,
                 const BootstrapPlatform& platform = {});
