#pragma once

#include <string>

#include "graphics/graphics_records.h"

namespace velmo::graphics {

// Runs the Vulkan probe, then the Direct3D 11 probe whatever the first found,
// and selects a backend. Every failure of the platform is part of the result;
// nothing is thrown for one. Probes anew on every call.
GraphicsSystemCheckResult RunGraphicsSystemCheck(GraphicsBackend requested);

// Takes both probe results over and chooses a backend: the requested one when
// it is ready, otherwise Vulkan before Direct3D 11, otherwise Auto (nothing
// usable). Cannot fail.
GraphicsSystemCheckResult SelectGraphicsBackend(VulkanProbeResult vulkan, Direct3D11ProbeResult direct3d11,
                                                GraphicsBackend requested);

// "AUTO", "VULKAN" or "DIRECT3D 11"; "AUTO" for any value outside the
// enumeration.
const wchar_t* GraphicsBackendName(GraphicsBackend backend);

// One line on the Direct3D 11 probe; texts are written unchanged.
std::wstring FormatDirect3D11StatusLine(const Direct3D11ProbeResult& result);

// The one line that testers copy into a bug report; texts are written
// unchanged.
std::wstring FormatGraphicsSystemCheckLine(const GraphicsSystemCheckResult& result);

}  // namespace velmo::graphics
