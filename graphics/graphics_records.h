#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::graphics {

// The rendering backend of the game's 3D engine. Stored as an unsigned 32-bit
// value; values outside the enumeration can reach the formatters and are
// shown as "AUTO".
enum class GraphicsBackend : std::uint32_t {
    Auto = 0,
    Vulkan = 1,
    Direct3D11 = 2,
};

// Outcome class of the Vulkan probe. The value 4 is not assigned.
enum class VulkanProbeStatus : std::uint32_t {
    Ready = 0,
    LoaderMissing = 1,
    MandatoryExtensionMissing = 2,
    InstanceCreationFailed = 3,
    NoSuitableDevice = 5,
    LoaderIncomplete = 6,
};

// What the Vulkan probe found. The defaults are what a field shows when no
// step of the probe reached it; the report and the launcher show them as they
// are.
struct VulkanProbeResult {
    VulkanProbeStatus status = VulkanProbeStatus::LoaderIncomplete;
    bool ready = false;
    std::wstring windowsVersion;
    std::wstring displayAdapter;
    std::wstring gpuName = L"НЕ ВИЗНАЧЕНО";
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::wstring driverVersion = L"НЕ ВИЗНАЧЕНО";
    bool loaderLoaded = false;
    std::wstring loaderPath = L"НЕ ЗНАЙДЕНО";
    bool instanceVersionQueried = false;
    std::wstring supportedVulkan = L"НЕДОСТУПНО";
    std::wstring requestedVulkan = L"1.1.0";
    std::wstring negotiatedVulkan = L"НЕДОСТУПНО";
    std::vector<std::wstring> availableInstanceExtensions;
    std::vector<std::wstring> mandatoryExtensions;
    std::vector<std::wstring> optionalExtensions;
    std::vector<std::wstring> availableLayers;
    std::vector<std::wstring> requestedLayers;
    std::wstring vkCreateInstanceResult = L"NOT_CALLED";
    std::wstring message;
};

// What the Direct3D 11 probe found.
struct Direct3D11ProbeResult {
    bool ready = false;
    std::wstring adapterName = L"НЕ ВИЗНАЧЕНО";
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::wstring featureLevel = L"НЕДОСТУПНО";
    std::int32_t hresult = 0;
    std::wstring status;
};

// Both probe results, the backend asked for and the one chosen.
struct GraphicsSystemCheckResult {
    VulkanProbeResult vulkan;
    Direct3D11ProbeResult direct3d11;
    GraphicsBackend requestedBackend = GraphicsBackend::Auto;
    // Auto when no backend is usable.
    GraphicsBackend selectedBackend = GraphicsBackend::Auto;
    bool engineReady = false;
    // A request other than Auto was not honoured.
    bool forcedBackendReverted = false;
    std::wstring summary;
};

}  // namespace velmo::graphics
