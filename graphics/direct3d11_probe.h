#pragma once

#include <windows.h>
// windows.h first: the DXGI and Direct3D headers need its types.
#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/graphics_records.h"

namespace velmo::graphics {

// The two platform calls of the Direct3D 11 probe. Both default to the real
// functions, bound when the program loads; tests put fakes in their place,
// which may carry their own state.
struct Direct3D11Platform {
    std::function<HRESULT(REFIID riid, void** factory)> createFactory = ::CreateDXGIFactory1;
    std::function<HRESULT(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context)>
        createDevice = ::D3D11CreateDevice;
};

// Creates a Direct3D 11 device on the first hardware adapter that DXGI lists
// and reports what it found. Every failure is part of the result (`ready`
// false, `status` says why); nothing is thrown for one. Every interface it
// obtains is released before it returns.
Direct3D11ProbeResult ProbeDirect3D11();
Direct3D11ProbeResult ProbeDirect3D11(const Direct3D11Platform& platform);

// The system's message text for `code` without trailing line breaks, or
// "Unknown Windows graphics error" when the system has none.
std::wstring DescribeGraphicsHresult(std::int32_t code);

}  // namespace velmo::graphics
