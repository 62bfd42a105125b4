/*
 * Runs both platform probes and turns their results into one backend choice and the one-line texts
 * shown to testers. RunGraphicsSystemCheck always probes Vulkan first, then Direct3D 11, and hands
 * both results to SelectGraphicsBackend, which moves them into the combined result without
 * changing them. The formatters only read a result: FormatGraphicsSystemCheckLine embeds
 * FormatDirect3D11StatusLine and the names given by GraphicsBackendName.
 */
#include "graphics/graphics_check.h"

#include <cstdint>
#include <utility>

#include "graphics/direct3d11_probe.h"
#include "graphics/graphics_report.h"
#include "graphics/vulkan_probe.h"

namespace velmo::graphics {

GraphicsSystemCheckResult RunGraphicsSystemCheck(GraphicsBackend requested) {
    VulkanProbeResult vulkan = ProbeVulkan();
    Direct3D11ProbeResult direct3d11 = ProbeDirect3D11();
    return SelectGraphicsBackend(std::move(vulkan), std::move(direct3d11), requested);
}

GraphicsSystemCheckResult SelectGraphicsBackend(VulkanProbeResult vulkan, Direct3D11ProbeResult direct3d11,
                                                GraphicsBackend requested) {
    GraphicsSystemCheckResult result;
    result.vulkan = std::move(vulkan);
    result.direct3d11 = std::move(direct3d11);
    result.requestedBackend = requested;

    if (requested == GraphicsBackend::Vulkan && result.vulkan.ready) {
        result.selectedBackend = GraphicsBackend::Vulkan;
    } else if (requested == GraphicsBackend::Direct3D11 && result.direct3d11.ready) {
        result.selectedBackend = GraphicsBackend::Direct3D11;
    } else {
        // Reached when the request is Auto, when the requested backend is not ready, or for a
        // value outside the enumeration; for example a Direct3D 11 request with only Vulkan ready
        // selects Vulkan and marks the request reverted.
        if (result.vulkan.ready) {
            result.selectedBackend = GraphicsBackend::Vulkan;
        } else if (result.direct3d11.ready) {
            result.selectedBackend = GraphicsBackend::Direct3D11;
        } else {
            result.selectedBackend = GraphicsBackend::Auto;
        }
        // A plain Auto request is never reported as reverted, even when nothing is usable.
        result.forcedBackendReverted = requested != GraphicsBackend::Auto;
    }
    // Auto as the selection doubles as "nothing usable", so readiness follows from it alone.
    result.engineReady = result.selectedBackend != GraphicsBackend::Auto;

    if (result.selectedBackend == GraphicsBackend::Auto) {
        result.summary = L"Neither Vulkan nor Direct3D 11 is usable on this PC.";
    } else {
        // With a revert the summary reads, for example, "VELMORAN 3D READY — VULKAN (unsupported
        // forced backend reverted to AUTO)".
        result.summary = std::wstring(L"VELMORAN 3D READY — ") + GraphicsBackendName(result.selectedBackend);
        if (result.forcedBackendReverted) {
            result.summary += L" (unsupported forced backend reverted to AUTO)";
        }
    }
    return result;
}

const wchar_t* GraphicsBackendName(GraphicsBackend backend) {
    switch (backend) {
        case GraphicsBackend::Vulkan:
            return L"VULKAN";
        case GraphicsBackend::Direct3D11:
            return L"DIRECT3D 11";
        default:
            return L"AUTO";
    }
}

std::wstring FormatDirect3D11StatusLine(const Direct3D11ProbeResult& result) {
    std::wstring line = L"Direct3D11=";
    line += result.ready ? L"READY" : L"UNSUPPORTED";
    line += L"; GPU=" + result.adapterName;
    line += L"; VEN=" + FormatPciId(result.vendorId);
    line += L"; DEV=" + FormatPciId(result.deviceId);
    line += L"; FeatureLevel=" + result.featureLevel;
    // The code's 32 bits without leading zeros: 0 stays "0x0", a failure code
    // has all eight digits.
    line += L"; HRESULT=" + FormatHex(static_cast<std::uint32_t>(result.hresult), 1);
    line += L"; Status=" + result.status;
    return line;
}

std::wstring FormatGraphicsSystemCheckLine(const GraphicsSystemCheckResult& result) {
    std::wstring line = L"Vulkan=";
    line += result.vulkan.ready ? L"READY" : L"UNSUPPORTED";
    // The Vulkan part shows only readiness and the vkCreateInstance text, for example
    // "Vulkan=READY (VK_SUCCESS (0)); ".
    line += L" (" + result.vulkan.vkCreateInstanceResult + L"); ";
    line += FormatDirect3D11StatusLine(result.direct3d11);
    line += std::wstring(L"; Requested=") + GraphicsBackendName(result.requestedBackend);
    line += std::wstring(L"; Selected=") + GraphicsBackendName(result.selectedBackend);
    line += L"; VELMORAN3D=";
    line += result.engineReady ? L"READY" : L"BLOCKED";
    line += L"; " + result.summary;
    return line;
}

}  // namespace velmo::graphics
