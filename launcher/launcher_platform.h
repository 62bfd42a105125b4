#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "distribution/process_platform.h"
#include "graphics/graphics_records.h"

namespace velmo::launcher {

// The calls of the launcher that a test must be able to replace: a start that
// Application Control refuses (error 4551) and a failed allocation for the
// clipboard cannot be produced under test otherwise, the graphics result of a
// test machine is whatever its drivers say, and metrics would go to the real
// endpoint. Each defaults to the real call; the program never changes them.
struct LauncherPlatform {
    decltype(distribution::ProcessPlatform::createProcess) createProcess = ::CreateProcessW;
    std::function<graphics::GraphicsSystemCheckResult(graphics::GraphicsBackend requested)> runGraphicsCheck;
    std::function<bool(std::wstring_view event, std::wstring_view installationId, std::wstring_view version,
                       std::uint32_t packageRevision, std::wstring& error)>
        sendMetricsEvent;
    std::function<HGLOBAL(UINT flags, SIZE_T bytes)> allocateGlobal = ::GlobalAlloc;
};

// The seam every flow uses. Filled with the real calls at start; tests replace
// members and restore them with ResetLauncherPlatform.
LauncherPlatform& Platform();
void ResetLauncherPlatform();

}  // namespace velmo::launcher
