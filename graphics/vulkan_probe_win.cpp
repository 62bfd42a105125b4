/*
 * Probes Vulkan on Windows by loading the loader library, asking it for its global functions and
 * version, checking its instance extensions, creating one test instance and searching that
 * instance's GPUs. ProbeVulkan drives the whole path in a fixed order; each stage can stop it
 * through Exit, which sets status, ready and message together, so fields of later stages keep
 * their defaults. UniqueModule and UniqueInstance release the loader and the instance on every
 * return, the instance first. EnumerateTwice serves every list query, and an environment variable
 * read once per call can replace the loader load or the instance creation by a fixed failure.
 */
#include "graphics/vulkan_probe.h"

#include <windows.h>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/display_adapter.h"
#include "graphics/vulkan_names.h"

namespace velmo::graphics {
namespace {

constexpr wchar_t kLoaderName[] = L"vulkan-1.dll";
// Version 1.0.0 in Vulkan's packing (major 1 at bit 22); assumed when the loader cannot report its
// own version.
constexpr std::uint32_t kVulkan10 = 0x400000;
constexpr std::uint32_t kHighestRequestedVersion = 0x401000;  // 1.1.0
constexpr char kApplicationName[] = "VELMORAN SUMMIT";
constexpr char kEngineName[] = "VELM PLAYABLE ENGINE";
constexpr std::uint32_t kApplicationVersion = 0x3003;  // 0.3.3
// Passed unchanged as the enabled extension names of the test instance, and converted to wide text
// for the availability check and the report, so adding a name here both enables and checks it.
constexpr const char* kMandatoryExtensions[] = {"VK_KHR_surface", "VK_KHR_win32_surface"};
constexpr std::string_view kSwapchainExtension = "VK_KHR_swapchain";
constexpr DWORD kFaultBufferLength = 64;
constexpr DWORD kPathBufferLength = 32768;

// The forced failure read from VELMO_VULKAN_QA_FAULT; None when the variable is unset or
// unrecognised.
enum class QaFault { None, LoaderMissing, IncompatibleDriver, CreateInstanceFailed };

// Frees the loader on every exit of the probe.
class UniqueModule {
public:
    // Takes over the handle as it is; a null handle is held and never freed.
    explicit UniqueModule(HMODULE module) : module_(module) {}
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;
    ~UniqueModule() {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// Destroys the test instance, when the driver offers vkDestroyInstance, before
// the loader that holds the driver is freed.
class UniqueInstance {
public:
    UniqueInstance() = default;
    UniqueInstance(const UniqueInstance&) = delete;
    UniqueInstance& operator=(const UniqueInstance&) = delete;
    ~UniqueInstance() {
        // Nothing is destroyed when creation left the handle null or the driver gave no
        // vkDestroyInstance.
        if (instance_ != VK_NULL_HANDLE && destroy_ != nullptr) {
            destroy_(instance_, nullptr);
        }
    }
    VkInstance* put() { return &instance_; }
    VkInstance get() const { return instance_; }
    void setDestroy(PFN_vkDestroyInstance destroy) { destroy_ = destroy; }

private:
    VkInstance instance_ = VK_NULL_HANDLE;
    PFN_vkDestroyInstance destroy_ = nullptr;
};

template <typename Function>
Function Lookup(PFN_vkGetInstanceProcAddr getProcAddress, VkInstance instance, const char* name) {
    // A name the loader does not know comes back null and stays null, which every caller tests
    // before use.
    return reinterpret_cast<Function>(getProcAddress(instance, name));
}

QaFault ReadQaFault() {
    wchar_t value[kFaultBufferLength] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"VELMO_VULKAN_QA_FAULT", value, kFaultBufferLength);
    // When the buffer is too small, GetEnvironmentVariableW returns the size needed including the
    // terminator, so any length above 63 means the value did not fit and is ignored; 0 means
    // unset.
    if (length == 0 || length > kFaultBufferLength - 1) {
        return QaFault::None;
    }
    // Compared whole and case-sensitively against the three names.
    const std::wstring_view fault(value, length);
    if (fault == L"loader_missing") {
        return QaFault::LoaderMissing;
    }
    if (fault == L"incompatible_driver") {
        return QaFault::IncompatibleDriver;
    }
    if (fault == L"create_instance_failed") {
        return QaFault::CreateInstanceFailed;
    }
    return QaFault::None;
}

// A fixed-size name from the API, up to its terminator and never past the
// array, should a driver leave it unterminated.
template <std::size_t Size>
std::string_view FixedName(const char (&name)[Size]) {
    return std::string_view(name, strnlen(name, Size));
}

// How the second call of the Vulkan two-call pattern is taken.
enum class FillCall {
    // The loader's lists are all or nothing: the second call is made even
    // for an empty list, and a list whose second call fails stays empty.
    MustSucceed,
    // The GPU queries: the records are zeroed, so whatever the second call did
    // not fill holds no name, flag or handle, and its result is not examined.
    // With nothing to fill it is not made.
    Unexamined,
};

// The Vulkan two-call pattern: count with a null array, then fill a zeroed
// array of that many records. Only records that the second call reports as
// written are kept (the count may shrink between the calls); a failing count
// gives an empty list.
template <typename Record, typename Enumerate>
std::vector<Record> EnumerateTwice(Enumerate enumerate, FillCall fillCall) {
    std::uint32_t count = 0;
    if (enumerate(&count, nullptr) != VK_SUCCESS) {
        return {};
    }
    std::vector<Record> records(count);
    // Starts at the array's size, which the second call reads as its room and overwrites with the
    // number written.
    std::uint32_t filled = count;
    if (fillCall == FillCall::MustSucceed) {
        // Under MustSucceed a list that grew between the calls reports VK_INCOMPLETE rather than
        // VK_SUCCESS, and so gives an empty list.
        if (enumerate(&filled, records.empty() ? nullptr : records.data()) != VK_SUCCESS) {
            return {};
        }
    } else if (count > 0) {
        enumerate(&filled, records.data());
    }
    // Guards against a count above the room: for example 3 counted and 2 written keeps 2 records,
    // never more than 3.
    records.resize(std::min(filled, count));
    return records;
}

// Per-instance GPU functions, looked up after the instance exists; the GPU search runs only when
// all four are present.
struct DeviceFunctions {
    PFN_vkEnumeratePhysicalDevices enumerateDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties properties = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties queueFamilies = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties deviceExtensions = nullptr;
};

bool HasGraphicsQueue(const DeviceFunctions& functions, VkPhysicalDevice device) {
    const std::vector<VkQueueFamilyProperties> families = EnumerateTwice<VkQueueFamilyProperties>(
        [&](std::uint32_t* count, VkQueueFamilyProperties* records) {
            functions.queueFamilies(device, count, records);
            return VK_SUCCESS;  // the query has no result of its own
        },
        FillCall::Unexamined);
    // A device qualifies when any one of its families offers graphics.
    return std::any_of(families.begin(), families.end(), [](const VkQueueFamilyProperties& family) {
        return (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    });
}

bool HasSwapchain(const DeviceFunctions& functions, VkPhysicalDevice device) {
    const std::vector<VkExtensionProperties> extensions = EnumerateTwice<VkExtensionProperties>(
        [&](std::uint32_t* count, VkExtensionProperties* records) {
            // No layer name: the extensions of the implementation itself.
            return functions.deviceExtensions(device, nullptr, count, records);
        },
        FillCall::Unexamined);
    return std::any_of(extensions.begin(), extensions.end(), [](const VkExtensionProperties& extension) {
        return FixedName(extension.extensionName) == kSwapchainExtension;
    });
}

// Fills the GPU fields from the first suitable device. Returns whether one
// was found.
bool FindSuitableGpu(const DeviceFunctions& functions, VkInstance instance, VulkanProbeResult& result) {
    // A GPU that went away between the two calls leaves its entry unfilled
    // (a null handle); such an entry must never reach the driver.
    const std::vector<VkPhysicalDevice> devices = EnumerateTwice<VkPhysicalDevice>(
        [&](std::uint32_t* count, VkPhysicalDevice* records) {
            return functions.enumerateDevices(instance, count, records);
        },
        FillCall::Unexamined);
    for (VkPhysicalDevice device : devices) {
        if (device == VK_NULL_HANDLE) {
            continue;
        }
        VkPhysicalDeviceProperties properties{};
        // Read before the checks, though only used for a matching device.
        functions.properties(device, &properties);
        const bool graphics = HasGraphicsQueue(functions, device);
        const bool swapchain = HasSwapchain(functions, device);
        // The first device, in the order the driver lists them, that has both wins; later ones are
        // not examined.
        if (graphics && swapchain) {
            result.gpuName = VulkanNameToWide(FixedName(properties.deviceName));
            result.vendorId = properties.vendorID;
            result.deviceId = properties.deviceID;
            // The driver's raw number in decimal; its layout is left undecoded.
            result.driverVersion = std::to_wstring(properties.driverVersion) + L" (Vulkan driver value)";
            return true;
        }
    }
    return false;
}

VulkanProbeResult Exit(VulkanProbeResult&& result, VulkanProbeStatus status, std::wstring message) {
    result.status = status;
    // Every return of ProbeVulkan goes through here, so ready is true exactly when status is
    // Ready.
    result.ready = status == VulkanProbeStatus::Ready;
    result.message = std::move(message);
    return std::move(result);
}

}  // namespace

VulkanProbeResult ProbeVulkan() {
    VulkanProbeResult result;
    result.windowsVersion = ReadWindowsVersionText();
    // The Windows adapter facts come first and fill the ids; a suitable Vulkan GPU found later
    // overwrites vendorId and deviceId.
    DisplayAdapterFacts adapter = FindDisplayAdapter();
    result.displayAdapter = std::move(adapter.description);
    result.vendorId = adapter.vendorId;
    result.deviceId = adapter.deviceId;

    result.mandatoryExtensions.clear();
    for (const char* name : kMandatoryExtensions) {
        result.mandatoryExtensions.push_back(VulkanNameToWide(name));
    }
    result.optionalExtensions.assign({L"VK_EXT_debug_utils (optional, disabled in Release)"});
    result.requestedLayers.clear();

    const QaFault fault = ReadQaFault();
    // The file name alone: the system's ordinary search finds the loader that
    // the GPU driver installed. Under the QA fault nothing is loaded and the
    // probe takes the same exit as on a PC without the loader.
    const UniqueModule loader(fault == QaFault::LoaderMissing ? nullptr : ::LoadLibraryW(kLoaderName));
    if (loader.get() == nullptr) {
        return Exit(std::move(result), VulkanProbeStatus::LoaderMissing,
                    L"vulkan-1.dll не знайдено. Встановіть офіційний драйвер GPU.");
    }
    result.loaderLoaded = true;
    {
        std::wstring path(kPathBufferLength, L'\0');
        // On failure (0) loaderPath keeps its default text; a truncated path fills the whole
        // buffer.
        const DWORD length = ::GetModuleFileNameW(loader.get(), path.data(), kPathBufferLength);
        if (length > 0) {
            path.resize(std::min(length, kPathBufferLength));
            result.loaderPath = std::move(path);
        }
    }

    const auto getProcAddress = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        reinterpret_cast<void (*)()>(::GetProcAddress(loader.get(), "vkGetInstanceProcAddr")));
    // Without this entry no other Vulkan function can be reached.
    if (getProcAddress == nullptr) {
        return Exit(std::move(result), VulkanProbeStatus::LoaderIncomplete,
                    L"Vulkan loader не надає vkGetInstanceProcAddr.");
    }

    std::uint32_t version = kVulkan10;
    // When the query is missing, version stays 1.0.0 and instanceVersionQueried stays false; when
    // it fails, the version falls back to 1.0.0 as well.
    if (const auto enumerateVersion = Lookup<PFN_vkEnumerateInstanceVersion>(getProcAddress, VK_NULL_HANDLE,
                                                                             "vkEnumerateInstanceVersion")) {
        result.instanceVersionQueried = true;
        std::uint32_t reported = 0;
        version = enumerateVersion(&reported) == VK_SUCCESS ? reported : kVulkan10;
    }
    // Never above 1.1.0: a loader reporting 1.3.0 (0x403000) is shown as supported 1.3.0 and
    // negotiated 1.1.0.
    const std::uint32_t negotiated = std::min(version, kHighestRequestedVersion);
    result.supportedVulkan = FormatVulkanVersion(version);
    result.negotiatedVulkan = FormatVulkanVersion(negotiated);

    const auto enumerateExtensions = Lookup<PFN_vkEnumerateInstanceExtensionProperties>(
        getProcAddress, VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties");
    const auto enumerateLayers = Lookup<PFN_vkEnumerateInstanceLayerProperties>(
        getProcAddress, VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties");
    const auto createInstance =
        Lookup<PFN_vkCreateInstance>(getProcAddress, VK_NULL_HANDLE, "vkCreateInstance");
    // Any one of the three missing stops the probe before any list is read.
    if (enumerateExtensions == nullptr || enumerateLayers == nullptr || createInstance == nullptr) {
        return Exit(std::move(result), VulkanProbeStatus::LoaderIncomplete,
                    L"Vulkan loader не надає базові instance functions.");
    }

    const std::vector<VkExtensionProperties> extensions = EnumerateTwice<VkExtensionProperties>(
        [&](std::uint32_t* count, VkExtensionProperties* records) {
            // No layer name: the instance extensions available without naming a layer.
            return enumerateExtensions(nullptr, count, records);
        },
        FillCall::MustSucceed);
    // Each name is bounded by FixedName, then converted; an empty list means the loader's list
    // call failed or the list was empty.
    for (const VkExtensionProperties& extension : extensions) {
        result.availableInstanceExtensions.push_back(VulkanNameToWide(FixedName(extension.extensionName)));
    }
    const std::vector<VkLayerProperties> layers = EnumerateTwice<VkLayerProperties>(
        [&](std::uint32_t* count, VkLayerProperties* records) { return enumerateLayers(count, records); },
        FillCall::MustSucceed);
    for (const VkLayerProperties& layer : layers) {
        result.availableLayers.push_back(VulkanNameToWide(FixedName(layer.layerName)));
    }

    // Each mandatory name must appear exactly, case included, among the converted available names;
    // the first missing one stops the probe with vkCreateInstance never called and its result
    // field set to the name of the result a missing extension brings.
    for (const std::wstring& mandatory : result.mandatoryExtensions) {
        const auto& available = result.availableInstanceExtensions;
        if (std::find(available.begin(), available.end(), mandatory) == available.end()) {
            result.vkCreateInstanceResult = L"VK_ERROR_EXTENSION_NOT_PRESENT";
            return Exit(std::move(result), VulkanProbeStatus::MandatoryExtensionMissing,
                        L"Відсутнє обов'язкове Vulkan instance extension: " + mandatory);
        }
    }

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = kApplicationName;
    application.applicationVersion = kApplicationVersion;
    application.pEngineName = kEngineName;
    application.engineVersion = kApplicationVersion;
    // The instance asks for the negotiated version, never more than 1.1.0.
    application.apiVersion = negotiated;
    VkInstanceCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &application;
    createInfo.enabledExtensionCount = static_cast<std::uint32_t>(std::size(kMandatoryExtensions));
    createInfo.ppEnabledExtensionNames = kMandatoryExtensions;

    // Declared after the loader so that it is destroyed before the loader is freed.
    UniqueInstance instance;
    std::int32_t created = 0;
    // A QA fault replaces the call with a fixed failure code, so no instance exists and the
    // destructor does nothing.
    switch (fault) {
        case QaFault::IncompatibleDriver:
            created = VK_ERROR_INCOMPATIBLE_DRIVER;
            break;
        case QaFault::CreateInstanceFailed:
            created = VK_ERROR_INITIALIZATION_FAILED;
            break;
        default:
            created = createInstance(&createInfo, nullptr, instance.put());
            break;
    }
    // For example "VK_ERROR_INCOMPATIBLE_DRIVER (-9)" for the incompatible-driver fault.
    result.vkCreateInstanceResult = VkResultName(created) + L" (" + std::to_wstring(created) + L")";
    if (created != VK_SUCCESS) {
        return Exit(std::move(result), VulkanProbeStatus::InstanceCreationFailed,
                    L"vkCreateInstance завершився з " + VkResultName(created) + L".");
    }

    // Looked up through the new instance; a null result leaves the instance undestroyed on return.
    instance.setDestroy(Lookup<PFN_vkDestroyInstance>(getProcAddress, instance.get(), "vkDestroyInstance"));
    DeviceFunctions functions;
    functions.enumerateDevices =
        Lookup<PFN_vkEnumeratePhysicalDevices>(getProcAddress, instance.get(), "vkEnumeratePhysicalDevices");
    functions.properties = Lookup<PFN_vkGetPhysicalDeviceProperties>(getProcAddress, instance.get(),
                                                                     "vkGetPhysicalDeviceProperties");
    functions.queueFamilies = Lookup<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
        getProcAddress, instance.get(), "vkGetPhysicalDeviceQueueFamilyProperties");
    functions.deviceExtensions = Lookup<PFN_vkEnumerateDeviceExtensionProperties>(
        getProcAddress, instance.get(), "vkEnumerateDeviceExtensionProperties");
    const bool complete = functions.enumerateDevices != nullptr && functions.properties != nullptr &&
                          functions.queueFamilies != nullptr && functions.deviceExtensions != nullptr;
    // Missing GPU functions and no matching GPU both end as NoSuitableDevice; the GPU fields then
    // keep the Windows ids and their defaults.
    if (complete && FindSuitableGpu(functions, instance.get(), result)) {
        return Exit(std::move(result), VulkanProbeStatus::Ready, L"Графічний модуль VELMORAN 3D готовий.");
    }
    return Exit(std::move(result), VulkanProbeStatus::NoSuitableDevice,
                L"GPU/driver does not provide the Vulkan graphics queue and swapchain capability required by "
                L"the current renderer.");
}

}  // namespace velmo::graphics
