// The tests' own Vulkan loader. Its behaviour is set by each test; it records
// what the probe asked of it, so a test can check the probe's calls as well
// as its result.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tests/graphics/fake_vulkan/fake_vulkan_scenario.h"

namespace {

using namespace velmo::test::fake_vulkan;

// Set whole by FakeVulkanSetScenario and read by every entry point. g_record is reset at the same
// time and copied out by FakeVulkanGetRecord.
Scenario g_scenario;
Record g_record;

// Dispatchable handles are pointers; these objects give them addresses.
char g_instanceObject;
// GPU index i is identified by the address of g_gpuObjects[i], and FindGpu maps such an address
// back to the index.
char g_gpuObjects[kMaxGpus];

// There is only one instance address, so liveInstances counts creates minus destroys rather than
// distinct objects.
VkInstance TheInstance() { return reinterpret_cast<VkInstance>(&g_instanceObject); }

// The search is bounded by both gpuCount and kMaxGpus, so it never reads past the arrays. A handle
// that matches no GPU is counted as foreign and gives null.
const Gpu* FindGpu(VkPhysicalDevice device) {
    for (std::uint32_t i = 0; i < g_scenario.gpuCount && i < kMaxGpus; ++i) {
        if (reinterpret_cast<VkPhysicalDevice>(&g_gpuObjects[i]) == device) {
            return &g_scenario.gpus[i];
        }
    }
    ++g_record.foreignHandleUses;
    return nullptr;
}

void CopyName(char* target, std::size_t size, const char* source) {
    // A null source counts as empty. At most size - 1 characters are copied, and a terminator
    // always follows. For example, with size 64 a 100-character name keeps 63 characters plus the
    // terminator.
    const std::size_t length = std::string_view(source == nullptr ? "" : source).copy(target, size - 1);
    target[length] = '\0';
}

// The Vulkan two-call contract: a null array asks for the count; otherwise at
// most *count records are written, *count is set to the number written, and
// VK_INCOMPLETE tells that not all fitted.
template <typename Record_, typename Fill>
VkResult TwoCall(std::uint32_t available, std::uint32_t* count, Record_* records, Fill fill) {
    // A count query reports everything available and succeeds.
    if (records == nullptr) {
        *count = available;
        return VK_SUCCESS;
    }
    // Example: with 3 available and *count 2, two records are written, *count becomes 2 and
    // VK_INCOMPLETE is returned. With *count 5, three are written and the result is VK_SUCCESS.
    const std::uint32_t written = std::min(*count, available);
    for (std::uint32_t i = 0; i < written; ++i) {
        fill(records[i], i);
    }
    *count = written;
    return written < available ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceVersion(std::uint32_t* version) {
    // On failure the caller's version variable is left untouched.
    if (g_scenario.instanceVersionResult == VK_SUCCESS) {
        *version = g_scenario.instanceVersion;
    }
    return static_cast<VkResult>(g_scenario.instanceVersionResult);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char* layer, std::uint32_t* count,
                                                                    VkExtensionProperties* records) {
    // Only the implicit layer is served, so any named layer is rejected.
    if (layer != nullptr) {
        return VK_ERROR_LAYER_NOT_PRESENT;
    }
    // Count and fill failures are set apart, so a test can let the count call succeed and fail the
    // call that follows it.
    if (records == nullptr && g_scenario.extensionCountResult != VK_SUCCESS) {
        return static_cast<VkResult>(g_scenario.extensionCountResult);
    }
    if (records != nullptr && g_scenario.extensionFillResult != VK_SUCCESS) {
        return static_cast<VkResult>(g_scenario.extensionFillResult);
    }
    const NameList& names = g_scenario.instanceExtensions;
    return TwoCall(names.count, count, records, [&](VkExtensionProperties& record, std::uint32_t i) {
        CopyName(record.extensionName, sizeof(record.extensionName), names.names[i]);
        record.specVersion = 1;
    });
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceLayerProperties(std::uint32_t* count,
                                                                VkLayerProperties* records) {
    // Unlike the extension query, this one failure applies to the count call and the fill call
    // alike.
    if (g_scenario.layerCountResult != VK_SUCCESS) {
        return static_cast<VkResult>(g_scenario.layerCountResult);
    }
    const NameList& names = g_scenario.layers;
    return TwoCall(names.count, count, records, [&](VkLayerProperties& record, std::uint32_t i) {
        CopyName(record.layerName, sizeof(record.layerName), names.names[i]);
    });
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
    // Everything is recorded before the configured result is checked, so a failing create still
    // leaves its arguments in the record for the test.
    ++g_record.createInstanceCalls;
    const VkApplicationInfo* application = info->pApplicationInfo;
    g_record.createInfoPlain =
        info->sType == VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO && info->pNext == nullptr && info->flags == 0 &&
        allocator == nullptr && application != nullptr &&
        application->sType == VK_STRUCTURE_TYPE_APPLICATION_INFO && application->pNext == nullptr;
    if (application != nullptr) {
        g_record.apiVersion = application->apiVersion;
        g_record.applicationVersion = application->applicationVersion;
        g_record.engineVersion = application->engineVersion;
        CopyName(g_record.applicationName, sizeof(g_record.applicationName), application->pApplicationName);
        CopyName(g_record.engineName, sizeof(g_record.engineName), application->pEngineName);
    }
    // Only the number of layers is kept; their names are not copied.
    g_record.enabledLayerCount = info->enabledLayerCount;
    // Clamped to kMaxNames, so names beyond the eighth are dropped rather than overrunning the
    // record.
    g_record.enabledExtensions.count = std::min(info->enabledExtensionCount, kMaxNames);
    for (std::uint32_t i = 0; i < g_record.enabledExtensions.count; ++i) {
        CopyName(g_record.enabledExtensions.names[i], kNameSize, info->ppEnabledExtensionNames[i]);
    }
    // A failed create neither writes *instance nor counts a live instance.
    if (g_scenario.createInstanceResult != VK_SUCCESS) {
        return static_cast<VkResult>(g_scenario.createInstanceResult);
    }
    ++g_record.liveInstances;
    *instance = TheInstance();
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
    // Every call is counted, foreign ones too. destroyWithoutAllocator reflects only the latest
    // call.
    ++g_record.destroyInstanceCalls;
    g_record.destroyWithoutAllocator = allocator == nullptr;
    if (instance != TheInstance()) {
        ++g_record.foreignHandleUses;
        return;
    }
    --g_record.liveInstances;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance instance, std::uint32_t* count,
                                                        VkPhysicalDevice* devices) {
    if (instance != TheInstance()) {
        ++g_record.foreignHandleUses;
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if (devices == nullptr) {
        if (g_scenario.deviceCountResult != VK_SUCCESS) {
            return static_cast<VkResult>(g_scenario.deviceCountResult);
        }
        *count = g_scenario.gpuCount;
        return VK_SUCCESS;
    }
    // A GPU that went away since the count: fewer written, and not an error.
    const std::uint32_t present = std::min(g_scenario.gpuCount, g_scenario.gpusFilledOnSecondCall);
    return TwoCall(present, count, devices, [](VkPhysicalDevice& device, std::uint32_t i) {
        device = reinterpret_cast<VkPhysicalDevice>(&g_gpuObjects[i]);
    });
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice device,
                                                       VkPhysicalDeviceProperties* properties) {
    const Gpu* gpu = FindGpu(device);
    if (gpu == nullptr) {
        return;
    }
    // At most eight reads are listed. Later reads are still answered but not recorded. The index
    // comes from pointer difference within Scenario::gpus.
    if (g_record.propertiesReadCount < kMaxGpus * 2) {
        g_record.propertiesRead[g_record.propertiesReadCount++] =
            static_cast<std::uint32_t>(gpu - g_scenario.gpus);
    }
    // The API version and device type are fixed for every GPU.
    properties->apiVersion = VK_API_VERSION_1_1;
    properties->driverVersion = gpu->driverVersion;
    properties->vendorID = gpu->vendorId;
    properties->deviceID = gpu->deviceId;
    properties->deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    // The whole array is copied as it stands, so a scenario name must carry its own terminator
    // within kNameSize.
    std::memcpy(properties->deviceName, gpu->name, sizeof(properties->deviceName));
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice device,
                                                                  std::uint32_t* count,
                                                                  VkQueueFamilyProperties* families) {
    const Gpu* gpu = FindGpu(device);
    if (gpu == nullptr) {
        *count = 0;
        return;
    }
    // Clamped to kMaxQueueFamilies so that queueFlags is never read past its end. Each family
    // reports one queue.
    TwoCall(std::min(gpu->queueFamilyCount, kMaxQueueFamilies), count, families,
            [&](VkQueueFamilyProperties& family, std::uint32_t i) {
                family.queueFlags = gpu->queueFlags[i];
                family.queueCount = 1;
            });
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice device, const char* layer,
                                                                  std::uint32_t* count,
                                                                  VkExtensionProperties* records) {
    const Gpu* gpu = FindGpu(device);
    if (gpu == nullptr || layer != nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // The configured failure hits only the count call. A fill call still succeeds.
    if (records == nullptr && gpu->extensionCountResult != VK_SUCCESS) {
        return static_cast<VkResult>(gpu->extensionCountResult);
    }
    return TwoCall(gpu->extensions.count, count, records,
                   [&](VkExtensionProperties& record, std::uint32_t i) {
                       CopyName(record.extensionName, sizeof(record.extensionName), gpu->extensions.names[i]);
                   });
}

template <typename Function>
PFN_vkVoidFunction Entry(Function function) {
    // The caller casts the result back to the function's real type before calling it.
    return reinterpret_cast<PFN_vkVoidFunction>(function);
}

}  // namespace

extern "C" {

__declspec(dllexport) VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
    vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    // Counts every lookup. Names are resolved in tiers: this function itself for any handle, then
    // global functions for a null instance, then instance-level functions for the fake's own
    // instance. An unknown name gives null.
    ++g_record.getInstanceProcAddrCalls;
    const auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
    if (is("vkGetInstanceProcAddr")) {
        return Entry(&vkGetInstanceProcAddr);
    }
    if (instance == VK_NULL_HANDLE) {
        // Checked before offerBaseFunctions, so this function can be offered or withheld
        // independently of the base set.
        if (is("vkEnumerateInstanceVersion")) {
            return g_scenario.offerInstanceVersion ? Entry(&EnumerateInstanceVersion) : nullptr;
        }
        if (!g_scenario.offerBaseFunctions) {
            return nullptr;
        }
        if (is("vkEnumerateInstanceExtensionProperties")) {
            return Entry(&EnumerateInstanceExtensionProperties);
        }
        if (is("vkEnumerateInstanceLayerProperties")) {
            return Entry(&EnumerateInstanceLayerProperties);
        }
        if (is("vkCreateInstance")) {
            return Entry(&CreateInstance);
        }
        return nullptr;
    }
    // Any non-null instance the fake did not hand out is counted as foreign and resolves nothing,
    // not even vkDestroyInstance.
    if (instance != TheInstance()) {
        ++g_record.foreignHandleUses;
        return nullptr;
    }
    if (is("vkDestroyInstance")) {
        // The destroy function has its own flag and is checked before offerDeviceFunctions, so a
        // test can offer it without the device queries.
        return g_scenario.offerDestroyInstance ? Entry(&DestroyInstance) : nullptr;
    }
    if (!g_scenario.offerDeviceFunctions) {
        return nullptr;
    }
    if (is("vkEnumeratePhysicalDevices")) {
        return Entry(&EnumeratePhysicalDevices);
    }
    if (is("vkGetPhysicalDeviceProperties")) {
        return Entry(&GetPhysicalDeviceProperties);
    }
    if (is("vkGetPhysicalDeviceQueueFamilyProperties")) {
        return Entry(&GetPhysicalDeviceQueueFamilyProperties);
    }
    if (is("vkEnumerateDeviceExtensionProperties")) {
        return Entry(&EnumerateDeviceExtensionProperties);
    }
    return nullptr;
}

__declspec(dllexport) void FakeVulkanSetScenario(const Scenario* scenario) {
    // The scenario is copied in, and the record is cleared each time so that counts start from
    // zero for every scenario.
    g_scenario = *scenario;
    g_record = Record{};
}

__declspec(dllexport) void FakeVulkanGetRecord(Record* record) { *record = g_record; }

}  // extern "C"
