/*
 * Pins the default values of the probe and check records, which the report and status-line tests
 * depend on. It also checks that copying a probe record duplicates its lists and strings, so a
 * copy can be changed without affecting its source.
 */
#include <gtest/gtest.h>

#include "graphics/graphics_records.h"

namespace gfx = velmo::graphics;

TEST(GraphicsRecords, VulkanResultDefaults) {
    const gfx::VulkanProbeResult result;
    // The numeric value of the default status is pinned, so reordering `VulkanProbeStatus` breaks
    // this test.
    EXPECT_EQ(static_cast<std::uint32_t>(result.status), 6u);
    EXPECT_FALSE(result.ready);
    EXPECT_EQ(result.windowsVersion, L"");
    EXPECT_EQ(result.displayAdapter, L"");
    // Unset name, driver, loader and version fields hold placeholder texts, not empty strings. The
    // report shows these texts as they are.
    EXPECT_EQ(result.gpuName, L"НЕ ВИЗНАЧЕНО");
    EXPECT_EQ(result.vendorId, 0u);
    EXPECT_EQ(result.deviceId, 0u);
    EXPECT_EQ(result.driverVersion, L"НЕ ВИЗНАЧЕНО");
    EXPECT_FALSE(result.loaderLoaded);
    EXPECT_EQ(result.loaderPath, L"НЕ ЗНАЙДЕНО");
    EXPECT_FALSE(result.instanceVersionQueried);
    EXPECT_EQ(result.supportedVulkan, L"НЕДОСТУПНО");
    // The requested version is "1.1.0" before any probe runs, which is why the default report
    // already shows it.
    EXPECT_EQ(result.requestedVulkan, L"1.1.0");
    EXPECT_EQ(result.negotiatedVulkan, L"НЕДОСТУПНО");
    EXPECT_TRUE(result.availableInstanceExtensions.empty());
    EXPECT_TRUE(result.mandatoryExtensions.empty());
    EXPECT_TRUE(result.optionalExtensions.empty());
    EXPECT_TRUE(result.availableLayers.empty());
    EXPECT_TRUE(result.requestedLayers.empty());
    // "NOT_CALLED" marks that `vkCreateInstance` was never reached, as in the default status line.
    EXPECT_EQ(result.vkCreateInstanceResult, L"NOT_CALLED");
    EXPECT_EQ(result.message, L"");
}

TEST(GraphicsRecords, Direct3D11AndCheckResultDefaults) {
    const gfx::GraphicsSystemCheckResult check;
    // The Direct3D 11 defaults are read through the check record, which also covers how that
    // record initialises its members.
    const gfx::Direct3D11ProbeResult& result = check.direct3d11;
    EXPECT_FALSE(result.ready);
    EXPECT_EQ(result.adapterName, L"НЕ ВИЗНАЧЕНО");
    EXPECT_EQ(result.vendorId, 0u);
    EXPECT_EQ(result.deviceId, 0u);
    EXPECT_EQ(result.featureLevel, L"НЕДОСТУПНО");
    EXPECT_EQ(result.hresult, 0);
    EXPECT_EQ(result.status, L"");
    EXPECT_EQ(check.vulkan.gpuName, L"НЕ ВИЗНАЧЕНО");
    EXPECT_EQ(check.requestedBackend, gfx::GraphicsBackend::Auto);
    EXPECT_EQ(check.selectedBackend, gfx::GraphicsBackend::Auto);
    EXPECT_FALSE(check.engineReady);
    EXPECT_FALSE(check.forcedBackendReverted);
    EXPECT_EQ(check.summary, L"");
    // The numeric values are pinned; the selection test builds an out-of-range request as 7, which
    // depends on these values.
    EXPECT_EQ(static_cast<std::uint32_t>(gfx::GraphicsBackend::Vulkan), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(gfx::GraphicsBackend::Direct3D11), 2u);
}

// The assignment must copy whole: after the copy is changed, the source keeps its three
// extensions, one layer and its name.
TEST(GraphicsRecords, CopyHoldsEqualListsAndIsIndependent) {
    gfx::VulkanProbeResult source;
    source.availableInstanceExtensions = {L"VK_KHR_surface", L"VK_KHR_win32_surface", L"VK_EXT_debug_utils"};
    source.availableLayers = {L"VK_LAYER_KHRONOS_validation"};
    source.gpuName = L"GPU";

    gfx::VulkanProbeResult copy;
    copy = source;
    EXPECT_EQ(copy.availableInstanceExtensions, source.availableInstanceExtensions);
    EXPECT_EQ(copy.availableLayers, source.availableLayers);

    copy.availableInstanceExtensions.push_back(L"extra");
    copy.availableLayers.clear();
    copy.gpuName = L"changed";
    EXPECT_EQ(source.availableInstanceExtensions.size(), 3u);
    EXPECT_EQ(source.availableLayers.size(), 1u);
    EXPECT_EQ(source.gpuName, L"GPU");
}
