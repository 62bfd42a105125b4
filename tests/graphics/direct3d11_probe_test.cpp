/*
 * Tests ProbeDirect3D11 through the Direct3D11Platform seam. Its createFactory and createDevice
 * callbacks are replaced by fakes that play a Scene: a fake DXGI factory with a list of fake
 * adapters, one canned answer per device creation call, and fake device and context objects. Every
 * fake counts references through a FakeComObject and logs each Release into g_events. The tests
 * can therefore check both the probe's result (ready, status, hresult, adapter name and ids,
 * feature level) and that every reference the probe took was given back, in a fixed release order.
 * The fixture holds the test's own factory reference, and Probe() checks the counts after each
 * run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/direct3d11_probe.h"

namespace gfx = velmo::graphics;

namespace {

// Every Release call that reached a fake, in order, as "release <name>".
std::vector<std::string> g_events;

// Counts references like a COM object; the test keeps the object alive and
// checks that the probe gave back every reference it took.
class FakeComObject {
public:
    explicit FakeComObject(std::string name) : name_(std::move(name)) {}
    // Returns the new count, as a COM AddRef does.
    ULONG addRef() { return ++references_; }
    // Logs before decrementing. Reaching zero never destroys anything, because the test owns each
    // fake's lifetime.
    ULONG release() {
        g_events.push_back("release " + name_);
        return --references_;
    }
    ULONG references() const { return references_; }

private:
    std::string name_;
    ULONG references_ = 0;
};

// The IUnknown part of every fake: QueryInterface finds nothing, and the
// references are counted by a FakeComObject.
template <typename Interface>
class FakeCom : public Interface {
public:
    explicit FakeCom(std::string name) : object_(std::move(name)) {}
    // Clears the out pointer and refuses every interface, so a probe asking for another interface
    // sees a failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return object_.addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return object_.release(); }
    // Public so that tests can read the reference count after a probe.
    FakeComObject object_;
};

// Stands in for the device and the immediate context, which the probe only
// releases: only the IUnknown part of their vtables is ever called.
using FakeUnknown = FakeCom<IUnknown>;

// The IDXGIObject part of the adapter and factory fakes, never called.
template <typename Interface>
class FakeDxgiObject : public FakeCom<Interface> {
public:
    using FakeCom<Interface>::FakeCom;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
};

class FakeAdapter : public FakeDxgiObject<IDXGIAdapter1> {
public:
    FakeAdapter(std::string name, const wchar_t* description, UINT vendorId, UINT deviceId, UINT flags)
        : FakeDxgiObject(std::move(name)) {
        // Description is a 128-character array already zeroed by description_{}. Copying at most
        // 127 characters keeps the final null terminator.
        std::wstring_view(description).substr(0, 127).copy(description_.Description, 127);
        description_.VendorId = vendorId;
        description_.DeviceId = deviceId;
        description_.Flags = flags;
    }
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT, IDXGIOutput**) override { return E_NOTIMPL; }
    // Only GetDesc1 answers, so the adapter details in the results can only have come through
    // GetDesc1.
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* description) override {
        *description = description_;
        return S_OK;
    }
    DXGI_ADAPTER_DESC1 description_{};
};

class FakeFactory : public FakeDxgiObject<IDXGIFactory1> {
public:
    // The name "factory" is what its Release calls log.
    FakeFactory() : FakeDxgiObject("factory") {}
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT, IDXGIAdapter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE, IDXGIAdapter**) override { return E_NOTIMPL; }
    // Past the end of the list it returns enumerationEnd_, DXGI_ERROR_NOT_FOUND unless a test
    // changes it. A handed-out adapter gets one more reference, as real enumeration does, which
    // the probe must release.
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        *adapter = nullptr;
        if (index >= adapters_.size()) {
            return enumerationEnd_;
        }
        if (!adapters_[index]) {
            return S_OK;  // a broken platform: success without an adapter
        }
        adapters_[index]->AddRef();
        *adapter = adapters_[index].get();
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }

    // A null entry answers S_OK without an adapter.
    std::vector<std::unique_ptr<FakeAdapter>> adapters_;
    HRESULT enumerationEnd_ = DXGI_ERROR_NOT_FOUND;
};

// The arguments of one createDevice call. The feature levels are copied because the probe's array
// is only known to be valid during the call.
struct CreationCall {
    IDXGIAdapter* adapter;
    D3D_DRIVER_TYPE driverType;
    HMODULE software;
    UINT flags;
    std::vector<D3D_FEATURE_LEVEL> levels;
    UINT sdkVersion;
};

// The scene the seam's fakes play, one per test.
struct Scene {
    // A failing value makes FakeCreateFactory return it without a factory.
    HRESULT factoryResult = S_OK;
    FakeFactory factory;
    // One answer per device creation call: result and level obtained.
    std::vector<std::pair<HRESULT, D3D_FEATURE_LEVEL>> answers;
    // Every createDevice call in order, compared against the canned answers.
    std::vector<CreationCall> calls;
    // Both start at zero references. Each successful creation adds one to each, and the probe must
    // release both.
    FakeUnknown device{"device"};
    FakeUnknown context{"context"};

    // The adapter starts with one reference held by the test, so after a probe each adapter must
    // be back at 1. The returned reference stays valid because unique_ptr keeps the object at a
    // fixed address.
    FakeAdapter& addAdapter(const std::string& name, const wchar_t* description, UINT vendorId, UINT deviceId,
                            UINT flags = 0) {
        factory.adapters_.push_back(
            std::make_unique<FakeAdapter>(name, description, vendorId, deviceId, flags));
        factory.adapters_.back()->AddRef();  // the test's own reference
        return *factory.adapters_.back();
    }
};
HRESULT FakeCreateFactory(Scene& scene, REFIID riid, void** factory) {
    *factory = nullptr;
    // Checks that the probe asks for IDXGIFactory1.
    EXPECT_TRUE(IsEqualIID(riid, __uuidof(IDXGIFactory1)));
    if (FAILED(scene.factoryResult)) {
        return scene.factoryResult;
    }
    // Hands out a reference, as a real factory creator does; the probe must release it.
    scene.factory.AddRef();
    *factory = static_cast<IDXGIFactory1*>(&scene.factory);
    return S_OK;
}

HRESULT FakeCreateDevice(Scene& scene, IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                         UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                         ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    // The call is recorded before it is answered, so even an unexpected extra call shows in
    // scene.calls.
    scene.calls.push_back({adapter, driverType, software, flags,
                           std::vector<D3D_FEATURE_LEVEL>(levels, levels + levelCount), sdkVersion});
    // More calls than answers fail the test and return E_FAIL.
    if (scene.calls.size() > scene.answers.size()) {
        ADD_FAILURE() << "unexpected device creation call " << scene.calls.size();
        return E_FAIL;
    }
    // The n-th call takes the n-th answer; for example, the second call uses answers[1].
    const auto [result, obtained] = scene.answers[scene.calls.size() - 1];
    // Outputs are written only on success. A failed call leaves the device, context and level as
    // the probe passed them.
    if (SUCCEEDED(result)) {
        *level = obtained;
        scene.device.AddRef();
        scene.context.AddRef();
        // Only Release is ever called through these two.
        *device = reinterpret_cast<ID3D11Device*>(static_cast<IUnknown*>(&scene.device));
        *context = reinterpret_cast<ID3D11DeviceContext*>(static_cast<IUnknown*>(&scene.context));
    }
    return result;
}

// The seam with both calls played by `scene`, which must outlive the probe.
gfx::Direct3D11Platform PlatformFor(Scene& scene) {
    gfx::Direct3D11Platform platform;
    // The lambdas capture the scene by reference.
    platform.createFactory = [&scene](REFIID riid, void** factory) {
        return FakeCreateFactory(scene, riid, factory);
    };
    platform.createDevice = [&scene](IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                     UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                     UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                     ID3D11DeviceContext** context) {
        return FakeCreateDevice(scene, adapter, driverType, software, flags, levels, levelCount, sdkVersion,
                                device, level, context);
    };
    return platform;
}

class Direct3D11ProbeTest : public testing::Test {
protected:
    // g_events is global, so it is cleared before each test. The factory reference added here is
    // the one Probe() expects to find still held afterwards.
    void SetUp() override {
        g_events.clear();
        scene_.factory.AddRef();  // the test's own reference
    }

    gfx::Direct3D11ProbeResult Probe() {
        gfx::Direct3D11ProbeResult result = gfx::ProbeDirect3D11(PlatformFor(scene_));
        // Every reference the probe took was given back.
        EXPECT_EQ(scene_.factory.object_.references(), 1u);
        for (const auto& adapter : scene_.factory.adapters_) {
            if (adapter) {
                EXPECT_EQ(adapter->object_.references(), 1u);
            }
        }
        // The probe held the only references to the device and context, so both must be back at
        // zero.
        EXPECT_EQ(scene_.device.object_.references(), 0u);
        EXPECT_EQ(scene_.context.object_.references(), 0u);
        return result;
    }

    Scene scene_;
};

// Highest level first, as the first creation call must pass them.
const std::vector<D3D_FEATURE_LEVEL> kAllLevels = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                   D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
// The same list without 11.1, which the probe passes on its single retry.
const std::vector<D3D_FEATURE_LEVEL> kWithout111 = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                    D3D_FEATURE_LEVEL_10_0};

}  // namespace

TEST_F(Direct3D11ProbeTest, FactoryFailureIsReportedWithItsCode) {
    scene_.factoryResult = DXGI_ERROR_UNSUPPORTED;
    const gfx::Direct3D11ProbeResult result = Probe();
    EXPECT_FALSE(result.ready);
    // The factory's failure code becomes hresult, and the status adds its text from
    // DescribeGraphicsHresult.
    EXPECT_EQ(result.hresult, static_cast<std::int32_t>(DXGI_ERROR_UNSUPPORTED));
    EXPECT_EQ(result.status,
              L"DXGI factory unavailable: " + gfx::DescribeGraphicsHresult(DXGI_ERROR_UNSUPPORTED));
    // The fixed texts reported whenever no adapter or level was obtained.
    EXPECT_EQ(result.adapterName, L"НЕ ВИЗНАЧЕНО");
    EXPECT_EQ(result.featureLevel, L"НЕДОСТУПНО");
    // No device creation is attempted without a factory.
    EXPECT_TRUE(scene_.calls.empty());
}

TEST_F(Direct3D11ProbeTest, NoHardwareAdapter) {
    struct Case {
        const char* name;
        bool softwareAdapter;
        HRESULT enumerationEnd;
    };
    const Case cases[] = {
        {"only the software rasteriser", true, DXGI_ERROR_NOT_FOUND},
        {"no adapter at all", false, DXGI_ERROR_NOT_FOUND},
        {"enumeration failing with another error", true, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene per case, with its own test reference on the factory, so one case's
        // adapters and counts cannot leak into the next.
        Scene scene;
        scene.factory.AddRef();
        if (c.softwareAdapter) {
            scene.addAdapter("basic", L"Microsoft Basic Render Driver", 0x1414, 0x8C,
                             DXGI_ADAPTER_FLAG_SOFTWARE);
        }
        // E_FAIL from enumeration ends the search just as DXGI_ERROR_NOT_FOUND does, and hresult
        // stays 0.
        scene.factory.enumerationEnd_ = c.enumerationEnd;
        const gfx::Direct3D11ProbeResult result = gfx::ProbeDirect3D11(PlatformFor(scene));
        EXPECT_FALSE(result.ready);
        EXPECT_EQ(result.status, L"No hardware DXGI adapter was found.");
        EXPECT_EQ(result.hresult, 0);
        EXPECT_EQ(result.featureLevel, L"НЕДОСТУПНО");
        EXPECT_EQ(result.adapterName, L"НЕ ВИЗНАЧЕНО");
        EXPECT_EQ(result.vendorId, 0u);
        EXPECT_TRUE(scene.calls.empty());
        EXPECT_EQ(scene.factory.object_.references(), 1u);
        for (const auto& adapter : scene.factory.adapters_) {
            EXPECT_EQ(adapter->object_.references(), 1u);
        }
    }
}

// A platform call that reports success but hands back no interface ends the
// probe as the matching failure would, and nothing is called through the
// missing interface.
TEST_F(Direct3D11ProbeTest, SuccessWithoutAnInterface) {
    struct Case {
        const char* name;
        std::function<void(Scene&, gfx::Direct3D11Platform&)> arrange;
        std::int32_t hresult;
        std::wstring status;
    };
    const Case cases[] = {
        {"factory creation gives a null factory",
         [](Scene&, gfx::Direct3D11Platform& platform) {
             // Replaces the callback after PlatformFor, so this factory call reaches no scene at
             // all.
             platform.createFactory = [](REFIID, void** factory) {
                 *factory = nullptr;
                 return S_OK;
             };
         },
         static_cast<std::int32_t>(E_POINTER),
         L"DXGI factory unavailable: " + gfx::DescribeGraphicsHresult(E_POINTER)},
        // The hardware adapter after the null one is never reached: the
        // enumeration ends as on a failing call.
        {"adapter enumeration gives a null adapter",
         [](Scene& scene, gfx::Direct3D11Platform&) {
             scene.factory.adapters_.push_back(nullptr);
             scene.addAdapter("later", L"NVIDIA GeForce GTX 470", 0x10DE, 0x06CD);
         },
         0, L"No hardware DXGI adapter was found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.factory.AddRef();
        // The platform is built before arrange runs, so a case can replace one of its callbacks.
        gfx::Direct3D11Platform platform = PlatformFor(scene);
        c.arrange(scene, platform);
        const gfx::Direct3D11ProbeResult result = gfx::ProbeDirect3D11(platform);
        EXPECT_FALSE(result.ready);
        EXPECT_EQ(result.hresult, c.hresult);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.adapterName, L"НЕ ВИЗНАЧЕНО");
        EXPECT_EQ(result.vendorId, 0u);
        EXPECT_EQ(result.deviceId, 0u);
        EXPECT_EQ(result.featureLevel, L"НЕДОСТУПНО");
        EXPECT_TRUE(scene.calls.empty());
        EXPECT_EQ(scene.factory.object_.references(), 1u);
        for (const auto& adapter : scene.factory.adapters_) {
            if (adapter) {
                EXPECT_EQ(adapter->object_.references(), 1u);
            }
        }
    }
}

TEST_F(Direct3D11ProbeTest, SoftwareAdapterIsSkippedAndFirstHardwareAdapterWins) {
    scene_.addAdapter("basic", L"Microsoft Basic Render Driver", 0x1414, 0x8C, DXGI_ADAPTER_FLAG_SOFTWARE);
    // Integrated wins over discrete only because it is enumerated first; the probe stops at the
    // first hardware adapter.
    FakeAdapter& integrated = scene_.addAdapter("integrated", L"Intel UHD Graphics 630", 0x8086, 0x3E92);
    scene_.addAdapter("discrete", L"NVIDIA GeForce RTX 4090", 0x10DE, 0x2684);
    scene_.answers = {{S_OK, D3D_FEATURE_LEVEL_11_1}};

    const gfx::Direct3D11ProbeResult result = Probe();
    EXPECT_TRUE(result.ready);
    EXPECT_EQ(result.adapterName, L"Intel UHD Graphics 630");
    EXPECT_EQ(result.vendorId, 0x8086u);
    EXPECT_EQ(result.deviceId, 0x3E92u);
    EXPECT_EQ(result.featureLevel, L"11.1");
    EXPECT_EQ(result.hresult, S_OK);
    EXPECT_EQ(result.status, L"Direct3D 11 rendering path is available.");

    ASSERT_EQ(scene_.calls.size(), 1u);
    const CreationCall& call = scene_.calls[0];
    // The chosen adapter is passed to device creation. D3D_DRIVER_TYPE_UNKNOWN is the driver type
    // Direct3D 11 requires when an adapter is given.
    EXPECT_EQ(call.adapter, static_cast<IDXGIAdapter*>(&integrated));
    EXPECT_EQ(call.driverType, D3D_DRIVER_TYPE_UNKNOWN);
    EXPECT_EQ(call.software, nullptr);
    EXPECT_EQ(call.flags, static_cast<UINT>(D3D11_CREATE_DEVICE_BGRA_SUPPORT));
    EXPECT_EQ(call.levels, kAllLevels);
    // 7 is the value of D3D11_SDK_VERSION.
    EXPECT_EQ(call.sdkVersion, 7u);
    // The software adapter goes back during the enumeration; the rest in the
    // order context, device, adapter, factory.
    const std::vector<std::string> releases = {"release basic", "release context", "release device",
                                               "release integrated", "release factory"};
    EXPECT_EQ(g_events, releases);
}

TEST_F(Direct3D11ProbeTest, RuntimeWithout111IsAskedOnceMoreWithoutIt) {
    scene_.addAdapter("gpu", L"GPU", 0x1002, 0x67DF);
    // A runtime without 11.1 rejects a level list containing it with E_INVALIDARG. S_FALSE still
    // counts as success, so the retried creation makes the probe ready.
    scene_.answers = {{E_INVALIDARG, D3D_FEATURE_LEVEL_11_1}, {S_FALSE, D3D_FEATURE_LEVEL_11_0}};
    const gfx::Direct3D11ProbeResult result = Probe();
    ASSERT_EQ(scene_.calls.size(), 2u);
    EXPECT_EQ(scene_.calls[0].levels, kAllLevels);
    EXPECT_EQ(scene_.calls[1].levels, kWithout111);
    EXPECT_EQ(scene_.calls[1].driverType, D3D_DRIVER_TYPE_UNKNOWN);
    EXPECT_TRUE(result.ready);
    EXPECT_EQ(result.hresult, S_FALSE) << "the code of the second call";
    EXPECT_EQ(result.featureLevel, L"11.0");
}

TEST_F(Direct3D11ProbeTest, CreationOutcomes) {
    struct Case {
        const char* name;
        std::vector<std::pair<HRESULT, D3D_FEATURE_LEVEL>> answers;
        bool ready;
        std::wstring featureLevel;
        HRESULT hresult;
    };
    // A code the system has no message for, as the final assertion shows.
    const HRESULT noText = static_cast<HRESULT>(0xA0F01234);
    // A level below 10.0 counts as not ready even though creation succeeded. Its hresult stays
    // S_OK, so the status carries S_OK's description. A second E_INVALIDARG is not retried again.
    const Case cases[] = {
        {"level 10.0", {{S_OK, D3D_FEATURE_LEVEL_10_0}}, true, L"10.0", S_OK},
        {"level 10.1", {{S_OK, D3D_FEATURE_LEVEL_10_1}}, true, L"10.1", S_OK},
        {"level below 10.0", {{S_OK, D3D_FEATURE_LEVEL_9_3}}, false, L"UNSUPPORTED", S_OK},
        {"failure without system text", {{noText, D3D_FEATURE_LEVEL_11_0}}, false, L"UNSUPPORTED", noText},
        {"E_INVALIDARG twice: no third try",
         {{E_INVALIDARG, D3D_FEATURE_LEVEL_11_0}, {E_INVALIDARG, D3D_FEATURE_LEVEL_11_0}},
         false,
         L"UNSUPPORTED",
         E_INVALIDARG},
        {"another failure: no retry",
         {{DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL_11_0}},
         false,
         L"UNSUPPORTED",
         DXGI_ERROR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.factory.AddRef();
        scene.addAdapter("gpu", L"Radeon", 0x1002, 0x73BF);
        scene.answers = c.answers;
        const gfx::Direct3D11ProbeResult result = gfx::ProbeDirect3D11(PlatformFor(scene));
        // As many calls as answers: every retry the answers allow happens, and none beyond.
        EXPECT_EQ(scene.calls.size(), c.answers.size());
        EXPECT_EQ(result.ready, c.ready);
        EXPECT_EQ(result.featureLevel, c.featureLevel);
        EXPECT_EQ(result.hresult, c.hresult);
        // The adapter's details are reported on every outcome, failed or not.
        EXPECT_EQ(result.adapterName, L"Radeon");
        EXPECT_EQ(result.vendorId, 0x1002u);
        EXPECT_EQ(result.deviceId, 0x73BFu);
        if (c.ready) {
            EXPECT_EQ(result.status, L"Direct3D 11 rendering path is available.");
        } else {
            EXPECT_EQ(result.status,
                      L"Direct3D 11 device creation failed: " + gfx::DescribeGraphicsHresult(c.hresult));
        }
        // References are given back on every outcome, including the level-9.3 case, where a device
        // and context were created and then judged too low.
        EXPECT_EQ(scene.factory.object_.references(), 1u);
        EXPECT_EQ(scene.factory.adapters_[0]->object_.references(), 1u);
        EXPECT_EQ(scene.device.object_.references(), 0u);
        EXPECT_EQ(scene.context.object_.references(), 0u);
    }
    EXPECT_EQ(gfx::DescribeGraphicsHresult(noText), L"Unknown Windows graphics error");
}

TEST(DescribeGraphicsHresult, SystemTextWithoutTrailingLineBreaks) {
    // ERROR_FILE_NOT_FOUND is used as a code the system does have text for, so trailing CR/LF must
    // have been stripped from that text.
    const std::wstring text = gfx::DescribeGraphicsHresult(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, L"Unknown Windows graphics error");
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
    EXPECT_EQ(gfx::DescribeGraphicsHresult(static_cast<std::int32_t>(0xA0F01234)),
              L"Unknown Windows graphics error");
}
