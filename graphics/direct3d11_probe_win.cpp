#include "graphics/direct3d11_probe.h"

#include <cwchar>
#include <iterator>
#include <span>

#include "graphics/com_ptr.h"

namespace velmo::graphics {
namespace {

constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {
    D3D_FEATURE_LEVEL_11_1,
    D3D_FEATURE_LEVEL_11_0,
    D3D_FEATURE_LEVEL_10_1,
    D3D_FEATURE_LEVEL_10_0,
};

const wchar_t* FeatureLevelText(D3D_FEATURE_LEVEL level) {
    switch (level) {
        case D3D_FEATURE_LEVEL_10_0:
            return L"10.0";
        case D3D_FEATURE_LEVEL_10_1:
            return L"10.1";
        case D3D_FEATURE_LEVEL_11_0:
            return L"11.0";
        case D3D_FEATURE_LEVEL_11_1:
            return L"11.1";
        default:
            return L"UNSUPPORTED";
    }
}

// A description that cannot be read stays zero-filled: the adapter then
// counts as hardware with an empty name and ids 0.
DXGI_ADAPTER_DESC1 ReadDescription(IDXGIAdapter1* adapter) {
    DXGI_ADAPTER_DESC1 description{};
    adapter->GetDesc1(&description);
    return description;
}

// The first hardware adapter in the platform's order, or none. Any failing
// enumeration call (DXGI_ERROR_NOT_FOUND at the end of the list, or another
// error) ends the search.
UniqueComPtr<IDXGIAdapter1> FindHardwareAdapter(IDXGIFactory1* factory) {
    for (UINT index = 0;; ++index) {
        UniqueComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(index, adapter.put())) || !adapter) {
            return {};
        }
        if ((ReadDescription(adapter.get()).Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0) {
            return adapter;
        }
    }
}

// One device creation with the probe's fixed settings; the two attempts
// differ only in the levels asked for. `obtained` is 0 unless the platform
// reports a level.
HRESULT CreateDevice(const Direct3D11Platform& platform, IDXGIAdapter1* adapter,
                     std::span<const D3D_FEATURE_LEVEL> levels, UniqueComPtr<ID3D11Device>& device,
                     UniqueComPtr<ID3D11DeviceContext>& context, D3D_FEATURE_LEVEL& obtained) {
    obtained = static_cast<D3D_FEATURE_LEVEL>(0);
    return platform.createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                 levels.data(), static_cast<UINT>(levels.size()), D3D11_SDK_VERSION,
                                 device.put(), &obtained, context.put());
}

}  // namespace

Direct3D11ProbeResult ProbeDirect3D11() { return ProbeDirect3D11(Direct3D11Platform{}); }

Direct3D11ProbeResult ProbeDirect3D11(const Direct3D11Platform& platform) {
    Direct3D11ProbeResult result;

    // Declared in this order so that they are released in the reverse one:
    // context, device, adapter, factory.
    UniqueComPtr<IDXGIFactory1> factory;
    UniqueComPtr<IDXGIAdapter1> adapter;
    UniqueComPtr<ID3D11Device> device;
    UniqueComPtr<ID3D11DeviceContext> context;

    const HRESULT factoryResult =
        platform.createFactory(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.put()));
    if (FAILED(factoryResult) || !factory) {
        result.hresult = FAILED(factoryResult) ? factoryResult : E_POINTER;
        result.status = L"DXGI factory unavailable: " + DescribeGraphicsHresult(result.hresult);
        return result;
    }

    adapter = FindHardwareAdapter(factory.get());
    if (!adapter) {
        result.status = L"No hardware DXGI adapter was found.";
        return result;
    }

    const DXGI_ADAPTER_DESC1 description = ReadDescription(adapter.get());
    result.adapterName.assign(description.Description,
                              wcsnlen(description.Description, std::size(description.Description)));
    result.vendorId = description.VendorId;
    result.deviceId = description.DeviceId;

    D3D_FEATURE_LEVEL obtained = static_cast<D3D_FEATURE_LEVEL>(0);
    HRESULT created = CreateDevice(platform, adapter.get(), kFeatureLevels, device, context, obtained);
    if (created == E_INVALIDARG) {
        // Runtimes older than Direct3D 11.1 refuse the whole list when it
        // names 11_1; ask again without it.
        created = CreateDevice(platform, adapter.get(), std::span(kFeatureLevels).subspan(1), device, context,
                               obtained);
    }

    result.hresult = created;
    result.featureLevel = FeatureLevelText(obtained);
    result.ready = SUCCEEDED(created) && static_cast<std::int32_t>(obtained) >= D3D_FEATURE_LEVEL_10_0;
    result.status = result.ready ? L"Direct3D 11 rendering path is available."
                                 : L"Direct3D 11 device creation failed: " + DescribeGraphicsHresult(created);
    return result;
}

std::wstring DescribeGraphicsHresult(std::int32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        if (buffer != nullptr) {
            ::LocalFree(buffer);
        }
        return L"Unknown Windows graphics error";
    }
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace velmo::graphics
