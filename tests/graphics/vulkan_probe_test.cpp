/*
 * Runs the real Vulkan probe against a fake "vulkan-1.dll" that the test loads first, so that the
 * probe's own load of that name gets the same module. A `Scenario` set through the fake's export
 * decides what each Vulkan call returns; a `Record` read back afterwards shows which calls the
 * probe made and with what data. `RunProbe` runs this sequence once and also checks that the probe
 * released the module and passed no foreign handles. The tables then go through each exit of the
 * probe, the instance it creates, version negotiation, GPU choice, fault values that must be
 * ignored, and the naming helpers.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/display_adapter.h"
#include "graphics/vulkan_names.h"
#include "graphics/vulkan_probe.h"
#include "tests/graphics/fake_vulkan/fake_vulkan_scenario.h"
#include "tests/support/test_support.h"

namespace gfx = velmo::graphics;
namespace fake = velmo::test::fake_vulkan;
using gfx::VulkanProbeStatus;

namespace {

// (1 << 22) | (3 << 12) | 280 = 0x403118: major 1, minor 3, patch 280, which `FormatVulkanVersion`
// writes as "1.3.280".
constexpr std::uint32_t kVersion13280 = (1u << 22) | (3u << 12) | 280u;
constexpr std::int32_t kIncomplete = 5;  // VK_INCOMPLETE
// Fallback texts that the probe leaves in fields it never filled; they must match the record
// defaults exactly.
const std::wstring kUndefined = L"НЕ ВИЗНАЧЕНО";
const std::wstring kUnavailable = L"НЕДОСТУПНО";
// Wine lists one display device, "Wine Adapter" (hardware id
// PCI\VEN_0000&DEV_0000&...), with a display and without one. A probe that
// never read it would show the fallback "НЕ ВИЗНАЧЕНО" instead.
const std::wstring kWineAdapter = L"Wine Adapter";

// Both DLLs are named "vulkan-1.dll" so that either one, once loaded, is what the probe's load by
// name returns. The one in the "no-entry" folder does not export vkGetInstanceProcAddr.
std::filesystem::path FakeLoaderPath() {
    return velmo::test::ProgramFolder() / L"graphics-fakes" / L"vulkan-1.dll";
}
std::filesystem::path NoEntryLoaderPath() {
    return velmo::test::ProgramFolder() / L"graphics-fakes" / L"no-entry" / L"vulkan-1.dll";
}

// Clears the list and then copies each name, cut to `kNameSize - 1` characters.
// `string_view::copy` writes no terminating zero, so the zero must come from the cleared list.
void SetNames(fake::NameList& list, std::initializer_list<const char*> names) {
    list = fake::NameList{};
    for (const char* name : names) {
        std::string_view(name).copy(list.names[list.count++], fake::kNameSize - 1);
    }
}

// Two queue families, the first of which is transfer-only, so a probe that looked only at family 0
// would find no graphics queue. When requested, the swapchain extension comes second, so the probe
// must search the list.
fake::Gpu MakeGpu(const char* name, std::uint32_t vendorId, std::uint32_t deviceId, bool graphics,
                  bool swapchain) {
    fake::Gpu gpu;
    std::string_view(name).copy(gpu.name, fake::kNameSize - 1);
    gpu.vendorId = vendorId;
    gpu.deviceId = deviceId;
    // 0x5A4000 is 5914624 in decimal, the number `ExitsFieldByField` expects in the driver text.
    gpu.driverVersion = 0x5A4000;
    gpu.queueFamilyCount = 2;
    gpu.queueFlags[0] = 0x4;                   // transfer only
    gpu.queueFlags[1] = graphics ? 0x3 : 0x2;  // graphics | compute, or compute only
    if (swapchain) {
        SetNames(gpu.extensions, {"VK_KHR_maintenance1", "VK_KHR_swapchain"});
    } else {
        SetNames(gpu.extensions, {"VK_KHR_maintenance1"});
    }
    return gpu;
}

// A Vulkan 1.3.280 loader with both surface extensions and one suitable GPU.
fake::Scenario HealthyScenario() {
    fake::Scenario scenario;
    scenario.instanceVersion = kVersion13280;
    SetNames(scenario.instanceExtensions, {"VK_KHR_surface", "VK_KHR_win32_surface", "VK_EXT_debug_utils"});
    SetNames(scenario.layers, {"VK_LAYER_KHRONOS_validation"});
    scenario.gpuCount = 1;
    // A vendor id above 16 bits, 0x10005, checks that the probe passes the full value through.
    scenario.gpus[0] = MakeGpu("llvmpipe (LLVM 15.0.6, 256 bits)", 0x10005, 0x0, true, true);
    return scenario;
}

// Sets VELMO_VULKAN_QA_FAULT for one scope and removes it afterwards.
class ScopedQaFault {
public:
    // With no value, the variable is deleted, so a fault left in the environment cannot affect a
    // run that expects none.
    explicit ScopedQaFault(const std::optional<std::wstring>& value) {
        ::SetEnvironmentVariableW(L"VELMO_VULKAN_QA_FAULT", value ? value->c_str() : nullptr);
    }
    ScopedQaFault(const ScopedQaFault&) = delete;
    ScopedQaFault& operator=(const ScopedQaFault&) = delete;
    ~ScopedQaFault() { ::SetEnvironmentVariableW(L"VELMO_VULKAN_QA_FAULT", nullptr); }
};

// Holds the test's own reference to a fake "vulkan-1.dll". While it is
// loaded, the probe's LoadLibraryW("vulkan-1.dll") finds this module: Windows
// hands out an already loaded module of the same name before searching.
class FakeLoader {
public:
    // A Vulkan loader that was already loaded would be handed to the probe instead of this fake,
    // so that case is reported before loading.
    explicit FakeLoader(const std::filesystem::path& dll) {
        EXPECT_EQ(::GetModuleHandleW(L"vulkan-1.dll"), nullptr) << "a Vulkan loader is already loaded";
        module_ = ::LoadLibraryW(dll.c_str());
        EXPECT_NE(module_, nullptr) << "cannot load " << dll.string();
        if (module_ != nullptr) {
            // 32768 wide characters covers the longest path Windows allows; the resize trims to
            // the length returned, which is 0 if the call fails.
            std::wstring path(32768, L'\0');
            path.resize(::GetModuleFileNameW(module_, path.data(), static_cast<DWORD>(path.size())));
            path_ = path;
            // Only the fake exports these functions, so on the no-entry DLL both stay null.
            setScenario_ = reinterpret_cast<fake::SetScenarioFunction>(
                reinterpret_cast<void (*)()>(::GetProcAddress(module_, "FakeVulkanSetScenario")));
            getRecord_ = reinterpret_cast<fake::GetRecordFunction>(
                reinterpret_cast<void (*)()>(::GetProcAddress(module_, "FakeVulkanGetRecord")));
        }
    }
    FakeLoader(const FakeLoader&) = delete;
    FakeLoader& operator=(const FakeLoader&) = delete;
    ~FakeLoader() {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }

    // ASSERT returns only from this helper, so a missing export fails the test while the caller
    // goes on running the probe.
    void setScenario(const fake::Scenario& scenario) {
        ASSERT_NE(setScenario_, nullptr);
        setScenario_(&scenario);
    }
    // If the export is missing, a default `Record` is returned.
    fake::Record record() const {
        fake::Record record;
        if (getRecord_ != nullptr) {
            getRecord_(&record);
        }
        return record;
    }
    const std::wstring& path() const { return path_; }

    // Gives back the test's reference: when the probe freed every reference
    // it took, the module is gone then.
    bool releaseAndCheckUnloaded() {
        ::FreeLibrary(module_);
        // Cleared so the destructor does not release the module a second time.
        module_ = nullptr;
        return ::GetModuleHandleW(L"vulkan-1.dll") == nullptr;
    }

private:
    // The test's own reference, released by the destructor or by `releaseAndCheckUnloaded`.
    HMODULE module_ = nullptr;
    std::wstring path_;
    fake::SetScenarioFunction setScenario_ = nullptr;
    fake::GetRecordFunction getRecord_ = nullptr;
};

// Results collected for one probe run; `loaderPath` is the module file that Windows reports for
// the fake.
struct ProbeRun {
    gfx::VulkanProbeResult result;
    fake::Record record;
    std::wstring loaderPath;
};

// The steps must run in this order: load the fake, set its scenario, run the probe with the fault
// set, read the record, then release the module. `getRecord_` points into the module, so it cannot
// be read after the release.
ProbeRun RunProbe(const fake::Scenario& scenario, const std::optional<std::wstring>& fault = std::nullopt,
                  const std::filesystem::path& dll = FakeLoaderPath()) {
    ProbeRun run;
    FakeLoader loader(dll);
    // Only the fake exports `FakeVulkanSetScenario`; with the no-entry DLL, `setScenario` would
    // fail its ASSERT.
    if (dll == FakeLoaderPath()) {
        loader.setScenario(scenario);
    }
    {
        // The fault is removed as soon as the probe returns, before anything else in the test
        // runs.
        ScopedQaFault qaFault(fault);
        run.result = gfx::ProbeVulkan();
    }
    run.record = loader.record();
    run.loaderPath = loader.path();
    // The test's reference is the last one only if the probe released every reference it took.
    EXPECT_TRUE(loader.releaseAndCheckUnloaded()) << "the probe did not free the loader";
    // A count kept by the fake of handles that it did not create itself but that reached its
    // functions.
    EXPECT_EQ(run.record.foreignHandleUses, 0u) << "a handle the driver never gave reached it";
    return run;
}

// What steps 1 to 3 fill on every exit.
void ExpectCommonFields(const gfx::VulkanProbeResult& result) {
    // A starts-with check: `rfind` at position 0 matches only a prefix.
    EXPECT_EQ(result.windowsVersion.rfind(L"Windows ", 0), 0u);
    // The display adapter is read on every exit, including before any Vulkan step.
    EXPECT_EQ(result.displayAdapter, kWineAdapter);
    EXPECT_EQ(result.mandatoryExtensions,
              (std::vector<std::wstring>{L"VK_KHR_surface", L"VK_KHR_win32_surface"}));
    // The optional extension is always listed with its note, whether or not the loader offers it.
    EXPECT_EQ(result.optionalExtensions,
              std::vector<std::wstring>{L"VK_EXT_debug_utils (optional, disabled in Release)"});
    // Layers are listed, but none are ever requested; `DescribesTheTestInstance` also confirms
    // that zero are enabled.
    EXPECT_TRUE(result.requestedLayers.empty());
    EXPECT_EQ(result.requestedVulkan, L"1.1.0");
    EXPECT_EQ(result.ready, result.status == VulkanProbeStatus::Ready);
}

}  // namespace

// Each row starts from `HealthyScenario` with a single change and then checks every field of the
// result. `display` provides the ids the probe must fall back to when no GPU was chosen.
TEST(VulkanProbe, ExitsFieldByField) {
    const gfx::DisplayAdapterFacts display = gfx::FindDisplayAdapter();
    enum class Dll { Fake, NoEntry };
    struct Row {
        const char* name;
        std::function<void(fake::Scenario&)> change;
        std::optional<std::wstring> fault;
        Dll dll;
        VulkanProbeStatus status;
        std::wstring message;
        std::wstring createInstanceResult;
        bool loaderLoaded;
        // When set, the table expects "1.3.280" as supported and "1.1.0" as negotiated; otherwise
        // both are the unavailable placeholder.
        bool versionQueried;  // supported and negotiated filled
        std::vector<std::wstring> extensions;
        bool layers;
        // Counts of calls as recorded by the fake driver; a call replaced by a QA fault is not
        // counted.
        std::uint32_t createCalls;
        std::uint32_t destroyCalls;
        bool gpuFound;
    };
    const auto none = [](fake::Scenario&) {};
    const std::vector<std::wstring> allExtensions = {L"VK_KHR_surface", L"VK_KHR_win32_surface",
                                                     L"VK_EXT_debug_utils"};
    // The messages are compared character for character, so any change to the probe's wording must
    // be made here too.
    const std::wstring loaderMissing = L"vulkan-1.dll не знайдено. Встановіть офіційний драйвер GPU.";
    const std::wstring extensionMissing = L"Відсутнє обов'язкове Vulkan instance extension: ";
    const std::wstring noGpu =
        L"GPU/driver does not provide the Vulkan graphics queue and swapchain capability required by the "
        L"current "
        L"renderer.";
    const std::wstring ready = L"Графічний модуль VELMORAN 3D готовий.";
    // Keeps the other two extensions, so only the Win32 surface extension is missing.
    const auto withoutWin32Surface = [](fake::Scenario& s) {
        SetNames(s.instanceExtensions, {"VK_KHR_surface", "VK_EXT_debug_utils"});
    };
    const auto noGraphicsQueue = [](fake::Scenario& s) { s.gpus[0] = MakeGpu("compute", 1, 2, false, true); };
    // A mandatory extension is missing: the loader and its version were read,
    // the layers listed, and no instance was asked for.
    const auto missingExtensionRow = [&](const char* name, std::function<void(fake::Scenario&)> change,
                                         std::optional<std::wstring> fault, const std::wstring& missing,
                                         std::vector<std::wstring> extensions) {
        // Unlike the other rows, the result code here has no number in parentheses, and the probe
        // never calls the driver to create or destroy an instance.
        return Row{name,
                   std::move(change),
                   std::move(fault),
                   Dll::Fake,
                   VulkanProbeStatus::MandatoryExtensionMissing,
                   extensionMissing + missing,
                   L"VK_ERROR_EXTENSION_NOT_PRESENT",
                   true,
                   true,
                   std::move(extensions),
                   true,
                   0,
                   0,
                   false};
    };

    // Notable rows: a layer list that cannot be read still reaches Ready with no layers; a refused
    // instance is created once and never destroyed; a QA fault fails creation without calling the
    // driver; a missing extension is reported even when a QA fault is set; a code without a name
    // appears as "VK_RESULT(-4) (-4)".
    const Row rows[] = {
        {"QA fault loader_missing",
         none,
         L"loader_missing",
         Dll::Fake,
         VulkanProbeStatus::LoaderMissing,
         loaderMissing,
         L"NOT_CALLED",
         false,
         false,
         {},
         false,
         0,
         0,
         false},
        {"no vkGetInstanceProcAddr",
         none,
         std::nullopt,
         Dll::NoEntry,
         VulkanProbeStatus::LoaderIncomplete,
         L"Vulkan loader не надає vkGetInstanceProcAddr.",
         L"NOT_CALLED",
         true,
         false,
         {},
         false,
         0,
         0,
         false},
        {"no base functions",
         [](fake::Scenario& s) { s.offerBaseFunctions = false; },
         std::nullopt,
         Dll::Fake,
         VulkanProbeStatus::LoaderIncomplete,
         L"Vulkan loader не надає базові instance functions.",
         L"NOT_CALLED",
         true,
         true,
         {},
         false,
         0,
         0,
         false},
        missingExtensionRow("VK_KHR_win32_surface missing", withoutWin32Surface, std::nullopt,
                            L"VK_KHR_win32_surface", {L"VK_KHR_surface", L"VK_EXT_debug_utils"}),
        // An extension list that cannot be read counts as one without any.
        missingExtensionRow("extension count failing", [](fake::Scenario& s) { s.extensionCountResult = -1; },
                            std::nullopt, L"VK_KHR_surface", {}),
        missingExtensionRow("extension fill incomplete",
                            [](fake::Scenario& s) { s.extensionFillResult = kIncomplete; }, std::nullopt,
                            L"VK_KHR_surface", {}),
        {"layer enumeration failing", [](fake::Scenario& s) { s.layerCountResult = -1; }, std::nullopt,
         Dll::Fake, VulkanProbeStatus::Ready, ready, L"VK_SUCCESS (0)", true, true, allExtensions, false, 1,
         1, true},
        {"driver refuses the instance", [](fake::Scenario& s) { s.createInstanceResult = -3; }, std::nullopt,
         Dll::Fake, VulkanProbeStatus::InstanceCreationFailed,
         L"vkCreateInstance завершився з VK_ERROR_INITIALIZATION_FAILED.",
         L"VK_ERROR_INITIALIZATION_FAILED (-3)", true, true, allExtensions, true, 1, 0, false},
        {"driver fails with an unnamed code", [](fake::Scenario& s) { s.createInstanceResult = -4; },
         std::nullopt, Dll::Fake, VulkanProbeStatus::InstanceCreationFailed,
         L"vkCreateInstance завершився з VK_RESULT(-4).", L"VK_RESULT(-4) (-4)", true, true, allExtensions,
         true, 1, 0, false},
        {"QA fault incompatible_driver", none, L"incompatible_driver", Dll::Fake,
         VulkanProbeStatus::InstanceCreationFailed,
         L"vkCreateInstance завершився з VK_ERROR_INCOMPATIBLE_DRIVER.", L"VK_ERROR_INCOMPATIBLE_DRIVER (-9)",
         true, true, allExtensions, true, 0, 0, false},
        {"QA fault create_instance_failed", none, L"create_instance_failed", Dll::Fake,
         VulkanProbeStatus::InstanceCreationFailed,
         L"vkCreateInstance завершився з VK_ERROR_INITIALIZATION_FAILED.",
         L"VK_ERROR_INITIALIZATION_FAILED (-3)", true, true, allExtensions, true, 0, 0, false},
        missingExtensionRow("missing extension wins over a QA fault", withoutWin32Surface,
                            L"incompatible_driver", L"VK_KHR_win32_surface",
                            {L"VK_KHR_surface", L"VK_EXT_debug_utils"}),
        {"GPU without graphics queue", noGraphicsQueue, std::nullopt, Dll::Fake,
         VulkanProbeStatus::NoSuitableDevice, noGpu, L"VK_SUCCESS (0)", true, true, allExtensions, true, 1, 1,
         false},
        {"device functions missing", [](fake::Scenario& s) { s.offerDeviceFunctions = false; }, std::nullopt,
         Dll::Fake, VulkanProbeStatus::NoSuitableDevice, noGpu, L"VK_SUCCESS (0)", true, true, allExtensions,
         true, 1, 1, false},
        {"GPU count failing", [](fake::Scenario& s) { s.deviceCountResult = -3; }, std::nullopt, Dll::Fake,
         VulkanProbeStatus::NoSuitableDevice, noGpu, L"VK_SUCCESS (0)", true, true, allExtensions, true, 1, 1,
         false},
        {"no GPU", [](fake::Scenario& s) { s.gpuCount = 0; }, std::nullopt, Dll::Fake,
         VulkanProbeStatus::NoSuitableDevice, noGpu, L"VK_SUCCESS (0)", true, true, allExtensions, true, 1, 1,
         false},
        {"suitable GPU", none, std::nullopt, Dll::Fake, VulkanProbeStatus::Ready, ready, L"VK_SUCCESS (0)",
         true, true, allExtensions, true, 1, 1, true},
        {"suitable GPU, driver without vkDestroyInstance",
         [](fake::Scenario& s) { s.offerDestroyInstance = false; }, std::nullopt, Dll::Fake,
         VulkanProbeStatus::Ready, ready, L"VK_SUCCESS (0)", true, true, allExtensions, true, 1, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh scenario, so no row's change carries over to the next.
        fake::Scenario scenario = HealthyScenario();
        row.change(scenario);
        const ProbeRun run =
            RunProbe(scenario, row.fault, row.dll == Dll::Fake ? FakeLoaderPath() : NoEntryLoaderPath());
        const gfx::VulkanProbeResult& result = run.result;
        ExpectCommonFields(result);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.vkCreateInstanceResult, row.createInstanceResult);
        EXPECT_EQ(result.loaderLoaded, row.loaderLoaded);
        // The probe must report the path of the module it actually got, which is the one the test
        // loaded.
        EXPECT_EQ(result.loaderPath, row.loaderLoaded ? run.loaderPath : L"НЕ ЗНАЙДЕНО");
        EXPECT_EQ(result.instanceVersionQueried, row.versionQueried);
        EXPECT_EQ(result.supportedVulkan, row.versionQueried ? L"1.3.280" : kUnavailable);
        EXPECT_EQ(result.negotiatedVulkan, row.versionQueried ? L"1.1.0" : kUnavailable);
        EXPECT_EQ(result.availableInstanceExtensions, row.extensions);
        EXPECT_EQ(result.availableLayers, row.layers
                                              ? std::vector<std::wstring>{L"VK_LAYER_KHRONOS_validation"}
                                              : std::vector<std::wstring>{});
        EXPECT_EQ(run.record.createInstanceCalls, row.createCalls);
        EXPECT_EQ(run.record.destroyInstanceCalls, row.destroyCalls);
        // A missing fault compares unequal to the string, so only the loader_missing row is
        // checked here.
        if (row.dll == Dll::Fake && row.fault == std::wstring(L"loader_missing")) {
            EXPECT_EQ(run.record.getInstanceProcAddrCalls, 0u) << "nothing is loaded under loader_missing";
        }
        if (row.gpuFound) {
            EXPECT_EQ(result.gpuName, L"llvmpipe (LLVM 15.0.6, 256 bits)");
            // The raw 0x5A4000 appears in decimal as 5914624, followed by a note, with no decoding
            // into parts.
            EXPECT_EQ(result.driverVersion, L"5914624 (Vulkan driver value)");
            EXPECT_EQ(result.vendorId, 0x10005u);
            EXPECT_EQ(result.deviceId, 0u);
        } else {
            EXPECT_EQ(result.gpuName, kUndefined);
            EXPECT_EQ(result.driverVersion, kUndefined);
            // Without a chosen GPU, the ids come from the display adapter and the names keep their
            // placeholders.
            EXPECT_EQ(result.vendorId, display.vendorId);
            EXPECT_EQ(result.deviceId, display.deviceId);
        }
    }
}

// Checks the instance request against the healthy 1.3.280 loader: version 0x401000 ("1.1.0", the
// negotiated value), exactly the two mandatory extensions and no layers, although a debug
// extension and a validation layer are both offered. The instance must be destroyed without an
// allocator and none may be left alive.
TEST(VulkanProbe, DescribesTheTestInstance) {
    const ProbeRun run = RunProbe(HealthyScenario());
    const fake::Record& record = run.record;
    EXPECT_TRUE(record.createInfoPlain);
    EXPECT_STREQ(record.applicationName, "VELMORAN SUMMIT");
    EXPECT_STREQ(record.engineName, "VELM PLAYABLE ENGINE");
    EXPECT_EQ(record.applicationVersion, 0x3003u);
    EXPECT_EQ(record.engineVersion, 0x3003u);
    EXPECT_EQ(record.apiVersion, 0x401000u);
    EXPECT_EQ(record.enabledLayerCount, 0u);
    ASSERT_EQ(record.enabledExtensions.count, 2u);
    EXPECT_STREQ(record.enabledExtensions.names[0], "VK_KHR_surface");
    EXPECT_STREQ(record.enabledExtensions.names[1], "VK_KHR_win32_surface");
    EXPECT_TRUE(record.destroyWithoutAllocator);
    EXPECT_EQ(record.liveInstances, 0u) << "the test instance was destroyed";
}

// The table expects the negotiated version to be the lower of the reported version and "1.1.0".
// When the query is not offered or fails, both versions read "1.0.0" and the instance asks for
// 0x400000.
TEST(VulkanProbe, LoaderVersions) {
    struct Case {
        const char* name;
        bool offered;
        std::uint32_t reported;
        std::int32_t callResult;
        std::wstring supported;
        std::wstring negotiated;
        std::uint32_t apiVersion;
    };
    const Case cases[] = {
        {"Vulkan 1.0 loader", false, 0, 0, L"1.0.0", L"1.0.0", 0x400000},
        {"Vulkan 1.3.280 loader", true, kVersion13280, 0, L"1.3.280", L"1.1.0", 0x401000},
        {"version query failing", true, kVersion13280, -1, L"1.0.0", L"1.0.0", 0x400000},
        {"Vulkan 1.0.68 loader", true, 0x400044, 0, L"1.0.68", L"1.0.68", 0x400044},
        // The variant bits count in the comparison but are not shown.
        {"variant bits set", true, 0xE0401000, 0, L"1.1.0", L"1.1.0", 0x401000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Scenario scenario = HealthyScenario();
        scenario.offerInstanceVersion = c.offered;
        scenario.instanceVersion = c.reported;
        scenario.instanceVersionResult = c.callResult;
        const ProbeRun run = RunProbe(scenario);
        // `instanceVersionQueried` follows whether the function was offered, even when the call
        // itself failed.
        EXPECT_EQ(run.result.instanceVersionQueried, c.offered);
        EXPECT_EQ(run.result.supportedVulkan, c.supported);
        EXPECT_EQ(run.result.negotiatedVulkan, c.negotiated);
        EXPECT_EQ(run.result.requestedVulkan, L"1.1.0");
        EXPECT_EQ(run.record.apiVersion, c.apiVersion);
        EXPECT_EQ(run.result.status, VulkanProbeStatus::Ready);
    }
}

// `examined` lists the GPU indices whose properties were read, in order, so scanning must stop at
// the first suitable GPU. A GPU needs a graphics queue and an extension named exactly
// "VK_KHR_swapchain"; names that only share its prefix do not count.
TEST(VulkanProbe, GpuSuitability) {
    struct Case {
        const char* name;
        std::function<void(fake::Scenario&)> change;
        int reported;  // index of the GPU reported, -1 for none
        std::vector<std::uint32_t> examined;
    };
    const Case cases[] = {
        {"graphics without swapchain",
         [](fake::Scenario& s) { s.gpus[0] = MakeGpu("a", 1, 2, true, false); },
         -1,
         {0}},
        {"swapchain without graphics",
         [](fake::Scenario& s) { s.gpus[0] = MakeGpu("a", 1, 2, false, true); },
         -1,
         {0}},
        {"only a longer swapchain name",
         [](fake::Scenario& s) {
             // Neither name equals "VK_KHR_swapchain": one is longer, the other one character
             // shorter.
             s.gpus[0] = MakeGpu("a", 1, 2, true, false);
             SetNames(s.gpus[0].extensions, {"VK_KHR_swapchain_mutable_format", "VK_KHR_swapchai"});
         },
         -1,
         {0}},
        {"device extensions cannot be counted",
         [](fake::Scenario& s) { s.gpus[0].extensionCountResult = -1; },
         -1,
         {0}},
        {"second of two GPUs suitable",
         [](fake::Scenario& s) {
             s.gpuCount = 2;
             s.gpus[0] = MakeGpu("weak", 1, 2, true, false);
             s.gpus[1] = MakeGpu("strong", 3, 4, true, true);
         },
         1,
         {0, 1}},
        {"first of two suitable GPUs wins",
         [](fake::Scenario& s) {
             s.gpuCount = 2;
             s.gpus[0] = MakeGpu("first", 1, 2, true, true);
             s.gpus[1] = MakeGpu("second", 3, 4, true, true);
         },
         0,
         {0}},
        {"fewer handles on the second enumeration",
         [](fake::Scenario& s) {
             s.gpuCount = 2;
             // The second enumeration fills only one handle, so the probe must use the count from
             // that call and never reach the suitable GPU at index 1.
             s.gpusFilledOnSecondCall = 1;
             s.gpus[0] = MakeGpu("remaining", 1, 2, false, true);
             s.gpus[1] = MakeGpu("gone", 3, 4, true, true);
         },
         -1,
         {0}},
        {"driver value needing 32 bits",
         [](fake::Scenario& s) {
             s.gpus[0] = MakeGpu("big", 0xFFFFFFFF, 0x12345678, true, true);
             // 0xFFFFFFFF must print as 4294967295, which shows the value is treated as unsigned
             // 32-bit.
             s.gpus[0].driverVersion = 0xFFFFFFFF;
         },
         0,
         {0}},
    };
    const gfx::DisplayAdapterFacts display = gfx::FindDisplayAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Scenario scenario = HealthyScenario();
        c.change(scenario);
        const ProbeRun run = RunProbe(scenario);
        EXPECT_EQ(std::vector<std::uint32_t>(run.record.propertiesRead,
                                             run.record.propertiesRead + run.record.propertiesReadCount),
                  c.examined);
        // One destroy call in every case, whether a GPU was found or not.
        EXPECT_EQ(run.record.destroyInstanceCalls, 1u);
        if (c.reported < 0) {
            EXPECT_EQ(run.result.status, VulkanProbeStatus::NoSuitableDevice);
            EXPECT_FALSE(run.result.ready);
            EXPECT_EQ(run.result.gpuName, kUndefined);
            EXPECT_EQ(run.result.driverVersion, kUndefined);
            EXPECT_EQ(run.result.vendorId, display.vendorId);
            EXPECT_EQ(run.result.deviceId, display.deviceId);
            continue;
        }
        // `reported` is known to be non-negative here, since the negative case continued above.
        const fake::Gpu& gpu = scenario.gpus[c.reported];
        EXPECT_EQ(run.result.status, VulkanProbeStatus::Ready);
        EXPECT_TRUE(run.result.ready);
        EXPECT_EQ(run.result.gpuName, gfx::VulkanNameToWide(gpu.name));
        EXPECT_EQ(run.result.vendorId, gpu.vendorId);
        EXPECT_EQ(run.result.deviceId, gpu.deviceId);
        EXPECT_EQ(run.result.driverVersion, std::to_wstring(gpu.driverVersion) + L" (Vulkan driver value)");
    }
}

// A fault takes effect only when the value exactly matches a known name: different case, a
// trailing space, an empty value, padding to 64 characters or extra letters all leave the probe
// running normally, with one create call.
TEST(VulkanProbe, QaFaultValuesThatDoNothing) {
    const std::wstring values[] = {
        L"INCOMPATIBLE_DRIVER",
        L"incompatible_driver ",
        L"Loader_Missing",
        L"",
        std::wstring(L"create_instance_failed") + std::wstring(42, L' '),  // 64 characters
        std::wstring(L"loader_missing") + std::wstring(100, L'x'),
    };
    for (const std::wstring& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        const ProbeRun run = RunProbe(HealthyScenario(), value);
        EXPECT_EQ(run.result.status, VulkanProbeStatus::Ready);
        EXPECT_EQ(run.record.createInstanceCalls, 1u);
    }
}

// Major comes from bits 22 to 28, minor from 12 to 21 and patch from 0 to 11, so 0xFFFFFFFF gives
// "127.1023.4095". The variant bits 29 to 31 are dropped, as the 0x80000000 case shows.
TEST(VulkanNames, FormatVulkanVersion) {
    EXPECT_EQ(gfx::FormatVulkanVersion(0x401000), L"1.1.0");
    EXPECT_EQ(gfx::FormatVulkanVersion(0x401000 | 0x80000000u), L"1.1.0");
    EXPECT_EQ(gfx::FormatVulkanVersion(kVersion13280), L"1.3.280");
    EXPECT_EQ(gfx::FormatVulkanVersion(0x400000), L"1.0.0");
    EXPECT_EQ(gfx::FormatVulkanVersion(0xFFFFFFFF), L"127.1023.4095");
}

// Only the listed error codes and success have names; every other code, positive or negative,
// including 5 (`kIncomplete`), becomes "VK_RESULT(n)".
TEST(VulkanNames, VkResultName) {
    const std::pair<std::int32_t, std::wstring> cases[] = {
        {0, L"VK_SUCCESS"},
        {-1, L"VK_ERROR_OUT_OF_HOST_MEMORY"},
        {-2, L"VK_ERROR_OUT_OF_DEVICE_MEMORY"},
        {-3, L"VK_ERROR_INITIALIZATION_FAILED"},
        {-6, L"VK_ERROR_LAYER_NOT_PRESENT"},
        {-7, L"VK_ERROR_EXTENSION_NOT_PRESENT"},
        {-9, L"VK_ERROR_INCOMPATIBLE_DRIVER"},
        {-4, L"VK_RESULT(-4)"},
        {-5, L"VK_RESULT(-5)"},
        {-8, L"VK_RESULT(-8)"},
        {1, L"VK_RESULT(1)"},
        {5, L"VK_RESULT(5)"},
        {-1000001004, L"VK_RESULT(-1000001004)"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(gfx::VkResultName(code), name) << code;
    }
}

TEST(VulkanNames, VulkanNameToWide) {
    EXPECT_EQ(gfx::VulkanNameToWide(""), L"");
    EXPECT_EQ(gfx::VulkanNameToWide("VK_KHR_surface"), L"VK_KHR_surface");
    // UTF-8 input becomes the matching wide letters, not one character per byte.
    EXPECT_EQ(gfx::VulkanNameToWide("\xD0\x93\xD0\x9F"), L"ГП");
    // Bytes that are not valid UTF-8 must still give a non-empty result that keeps the valid
    // prefix.
    const std::wstring invalid = gfx::VulkanNameToWide("GPU \xFF\xFE");
    EXPECT_FALSE(invalid.empty());
    EXPECT_EQ(invalid.rfind(L"GPU ", 0), 0u);
}
