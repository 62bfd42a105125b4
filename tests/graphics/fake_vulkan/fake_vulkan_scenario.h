#pragma once

// What the test's own "vulkan-1.dll" does, chosen by each test through the
// DLL's exported FakeVulkanSetScenario, and what it saw, read back through
// FakeVulkanGetRecord. Plain fixed-size records: they cross a DLL boundary.

#include <cstdint>

namespace velmo::test::fake_vulkan {

constexpr std::uint32_t kMaxNames = 8;
constexpr std::uint32_t kMaxGpus = 4;
constexpr std::uint32_t kMaxQueueFamilies = 4;
constexpr std::uint32_t kNameSize = 256;

struct NameList {
    std::uint32_t count = 0;
    char names[kMaxNames][kNameSize] = {};
};

struct Gpu {
    char name[kNameSize] = {};
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t driverVersion = 0;
    std::uint32_t queueFamilyCount = 0;
    std::uint32_t queueFlags[kMaxQueueFamilies] = {};
    std::int32_t extensionCountResult = 0;  // VK_SUCCESS
    NameList extensions;
};

struct Scenario {
    // vkEnumerateInstanceVersion is offered by loaders of Vulkan 1.1 and later.
    bool offerInstanceVersion = true;
    std::uint32_t instanceVersion = 0;
    std::int32_t instanceVersionResult = 0;
    // vkEnumerateInstanceExtensionProperties, vkEnumerateInstanceLayerProperties
    // and vkCreateInstance.
    bool offerBaseFunctions = true;
    std::int32_t extensionCountResult = 0;
    std::int32_t extensionFillResult = 0;
    NameList instanceExtensions;
    std::int32_t layerCountResult = 0;
    NameList layers;
    std::int32_t createInstanceResult = 0;
    bool offerDestroyInstance = true;
    // vkEnumeratePhysicalDevices and the three device queries.
    bool offerDeviceFunctions = true;
    std::int32_t deviceCountResult = 0;
    std::uint32_t gpuCount = 0;
    // GPUs that the second vkEnumeratePhysicalDevices call still fills, as
    // when one goes away between the two calls.
    std::uint32_t gpusFilledOnSecondCall = kMaxGpus;
    Gpu gpus[kMaxGpus];
};

struct Record {
    std::uint32_t getInstanceProcAddrCalls = 0;
    std::uint32_t createInstanceCalls = 0;
    std::uint32_t destroyInstanceCalls = 0;
    std::uint32_t liveInstances = 0;
    // A handle that the fake never gave out reached it.
    std::uint32_t foreignHandleUses = 0;
    // GPUs whose properties were read, in order (indexes into Scenario::gpus).
    std::uint32_t propertiesReadCount = 0;
    std::uint32_t propertiesRead[kMaxGpus * 2] = {};
    // The test instance as the probe described it.
    bool createInfoPlain = false;  // right sTypes, no pNext, flags 0, no allocator
    bool destroyWithoutAllocator = false;
    std::uint32_t apiVersion = 0;
    std::uint32_t applicationVersion = 0;
    std::uint32_t engineVersion = 0;
    char applicationName[64] = {};
    char engineName[64] = {};
    std::uint32_t enabledLayerCount = 0;
    NameList enabledExtensions;
};

using SetScenarioFunction = void (*)(const Scenario* scenario);
using GetRecordFunction = void (*)(Record* record);

}  // namespace velmo::test::fake_vulkan
