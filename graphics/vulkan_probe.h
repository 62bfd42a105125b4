#pragma once

#include "graphics/graphics_records.h"

namespace velmo::graphics {

// Loads the Vulkan loader "vulkan-1.dll" by name, creates one test instance
// and looks for a GPU with a graphics queue and VK_KHR_swapchain. Every
// failure is part of the result (`status`, `message`); nothing is thrown for
// one. The loader is freed and the instance destroyed before it returns.
// VELMO_VULKAN_QA_FAULT ("loader_missing", "incompatible_driver",
// "create_instance_failed") forces one of three failures for tests.
VulkanProbeResult ProbeVulkan();

}  // namespace velmo::graphics
