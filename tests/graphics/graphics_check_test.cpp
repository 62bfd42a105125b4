/*
 * Checks backend choice and status-line formatting without touching real hardware: `Select` builds
 * the two probe records with chosen readiness and fixed names, then runs `SelectGraphicsBackend`
 * on them. The selection table covers every pair of probe outcomes under each request, plus one
 * request outside the enumeration. The other tests pin `GraphicsBackendName`, the full one-line
 * summary, and the hexadecimal fields of the Direct3D 11 line.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/graphics_check.h"

namespace gfx = velmo::graphics;
using gfx::GraphicsBackend;

namespace {

// Summary expected whenever neither probe is ready, whatever was requested; no suffix is ever
// added to it.
constexpr wchar_t kNeither[] = L"Neither Vulkan nor Direct3D 11 is usable on this PC.";
// Appended to the ready summary only when a forced request could not be honoured but the other
// backend could.
constexpr wchar_t kSuffix[] = L" (unsupported forced backend reverted to AUTO)";

// The names are fixed and distinct so the table can confirm that both probe records reach the
// result unchanged, whichever backend wins.
gfx::GraphicsSystemCheckResult Select(bool vulkanReady, bool direct3d11Ready, GraphicsBackend requested) {
    gfx::VulkanProbeResult vulkan;
    vulkan.ready = vulkanReady;
    vulkan.gpuName = L"vulkan gpu";
    gfx::Direct3D11ProbeResult direct3d11;
    direct3d11.ready = direct3d11Ready;
    direct3d11.adapterName = L"d3d adapter";
    return gfx::SelectGraphicsBackend(std::move(vulkan), std::move(direct3d11), requested);
}

}  // namespace

// The rows encode these rules: AUTO takes Vulkan first, then Direct3D 11; a forced backend is kept
// when its probe is ready; otherwise the other ready backend is chosen and `forcedBackendReverted`
// is set; with nothing ready, `selectedBackend` stays AUTO and only a forced request counts as
// reverted.
TEST(SelectGraphicsBackend, FollowsTheSelectionTable) {
    struct Row {
        GraphicsBackend requested;
        bool vulkan;
        bool direct3d11;
        GraphicsBackend selected;
        bool reverted;
        std::wstring summary;
    };
    const std::wstring vulkanReady = L"VELMORAN 3D READY — VULKAN";
    const std::wstring d3dReady = L"VELMORAN 3D READY — DIRECT3D 11";
    // Thirteen rows: four readiness pairs for each of the three enumerators, and one out-of-range
    // request.
    const Row rows[] = {
        {GraphicsBackend::Auto, true, true, GraphicsBackend::Vulkan, false, vulkanReady},
        {GraphicsBackend::Auto, true, false, GraphicsBackend::Vulkan, false, vulkanReady},
        {GraphicsBackend::Auto, false, true, GraphicsBackend::Direct3D11, false, d3dReady},
        {GraphicsBackend::Auto, false, false, GraphicsBackend::Auto, false, kNeither},
        {GraphicsBackend::Vulkan, true, true, GraphicsBackend::Vulkan, false, vulkanReady},
        {GraphicsBackend::Vulkan, true, false, GraphicsBackend::Vulkan, false, vulkanReady},
        {GraphicsBackend::Vulkan, false, true, GraphicsBackend::Direct3D11, true, d3dReady + kSuffix},
        {GraphicsBackend::Vulkan, false, false, GraphicsBackend::Auto, true, kNeither},
        {GraphicsBackend::Direct3D11, true, true, GraphicsBackend::Direct3D11, false, d3dReady},
        {GraphicsBackend::Direct3D11, false, true, GraphicsBackend::Direct3D11, false, d3dReady},
        {GraphicsBackend::Direct3D11, true, false, GraphicsBackend::Vulkan, true, vulkanReady + kSuffix},
        {GraphicsBackend::Direct3D11, false, false, GraphicsBackend::Auto, true, kNeither},
        // A value outside the enumeration is a forced request that nothing
        // can honour.
        {static_cast<GraphicsBackend>(7), false, true, GraphicsBackend::Direct3D11, true, d3dReady + kSuffix},
    };
    for (const Row& row : rows) {
        // The request is printed as a number so the out-of-range value 7 is still readable in a
        // failure trace.
        SCOPED_TRACE(testing::Message() << "requested " << static_cast<unsigned>(row.requested) << ", vulkan "
                                        << row.vulkan << ", direct3d11 " << row.direct3d11);
        const gfx::GraphicsSystemCheckResult result = Select(row.vulkan, row.direct3d11, row.requested);
        EXPECT_EQ(result.requestedBackend, row.requested);
        EXPECT_EQ(result.selectedBackend, row.selected);
        // `engineReady` must hold exactly when something other than AUTO was selected.
        EXPECT_EQ(result.engineReady, row.selected != GraphicsBackend::Auto);
        EXPECT_EQ(result.forcedBackendReverted, row.reverted);
        EXPECT_EQ(result.summary, row.summary);
        // The probe results are taken over whole.
        EXPECT_EQ(result.vulkan.ready, row.vulkan);
        EXPECT_EQ(result.vulkan.gpuName, L"vulkan gpu");
        EXPECT_EQ(result.direct3d11.ready, row.direct3d11);
        EXPECT_EQ(result.direct3d11.adapterName, L"d3d adapter");
    }
}

// Any value other than Vulkan or Direct3D 11, including 3 and 0xFFFFFFFF, must name itself "AUTO".
TEST(GraphicsBackendName, NamesEveryValue) {
    EXPECT_STREQ(gfx::GraphicsBackendName(GraphicsBackend::Auto), L"AUTO");
    EXPECT_STREQ(gfx::GraphicsBackendName(GraphicsBackend::Vulkan), L"VULKAN");
    EXPECT_STREQ(gfx::GraphicsBackendName(GraphicsBackend::Direct3D11), L"DIRECT3D 11");
    EXPECT_STREQ(gfx::GraphicsBackendName(static_cast<GraphicsBackend>(3)), L"AUTO");
    EXPECT_STREQ(gfx::GraphicsBackendName(static_cast<GraphicsBackend>(0xFFFFFFFF)), L"AUTO");
}

// Every field comes from the record defaults: VEN and DEV are padded to four digits while HRESULT
// is not ("0x0"), Status is empty, and the line ends with "; " because the summary is empty.
TEST(FormatGraphicsSystemCheckLine, DefaultResultGivesTheQuotedLine) {
    EXPECT_EQ(gfx::FormatGraphicsSystemCheckLine(gfx::GraphicsSystemCheckResult{}),
              L"Vulkan=UNSUPPORTED (NOT_CALLED); Direct3D11=UNSUPPORTED; GPU=НЕ ВИЗНАЧЕНО; VEN=0x0000; "
              L"DEV=0x0000; FeatureLevel=НЕДОСТУПНО; HRESULT=0x0; Status=; Requested=AUTO; Selected=AUTO; "
              L"VELMORAN3D=BLOCKED; ");
}

// Vulkan's part of the line follows `ready` and quotes `vkCreateInstanceResult` in parentheses;
// GPU, VEN, DEV, FeatureLevel and Status all come from the Direct3D 11 record.
TEST(FormatGraphicsSystemCheckLine, ReadyResultAndUnescapedTexts) {
    gfx::VulkanProbeResult vulkan;
    vulkan.ready = true;
    vulkan.status = gfx::VulkanProbeStatus::NoSuitableDevice;  // the line follows `ready`, not `status`
    vulkan.vkCreateInstanceResult = L"VK_SUCCESS (0)";
    gfx::Direct3D11ProbeResult direct3d11;
    direct3d11.ready = true;
    // A "; " and an "=" inside the name are written verbatim, so the line cannot be split reliably
    // on its own separators.
    direct3d11.adapterName = L"GPU; A=B";
    // 0x10DE is already four digits; 0x1AB on the next line shows the zero padding as "0x01AB".
    direct3d11.vendorId = 0x10DE;
    direct3d11.deviceId = 0x1AB;
    direct3d11.featureLevel = L"11.1";
    direct3d11.status = L"Direct3D 11 rendering path is available.";
    // Both probes are ready, so the forced Direct3D 11 request is honoured with no revert suffix.
    const gfx::GraphicsSystemCheckResult result =
        gfx::SelectGraphicsBackend(std::move(vulkan), std::move(direct3d11), GraphicsBackend::Direct3D11);
    EXPECT_EQ(
        gfx::FormatGraphicsSystemCheckLine(result),
        L"Vulkan=READY (VK_SUCCESS (0)); Direct3D11=READY; GPU=GPU; A=B; VEN=0x10DE; DEV=0x01AB; "
        L"FeatureLevel=11.1; HRESULT=0x0; Status=Direct3D 11 rendering path is available.; "
        L"Requested=DIRECT3D 11; Selected=DIRECT3D 11; VELMORAN3D=READY; VELMORAN 3D READY — DIRECT3D 11");
}

// VEN and DEV use at least four upper-case hexadecimal digits and widen as needed. HRESULT has no
// padding, and a negative value prints as its unsigned bit pattern, so 0x887A0002 stays
// "0x887A0002".
TEST(FormatDirect3D11StatusLine, HexadecimalFields) {
    struct Case {
        std::uint32_t vendorId;
        std::uint32_t deviceId;
        std::int32_t hresult;
        std::wstring expected;
    };
    const Case cases[] = {
        {0x10DE, 0x1C82, 0, L"VEN=0x10DE; DEV=0x1C82; FeatureLevel=x; HRESULT=0x0;"},
        {0, 0x1AB, 1, L"VEN=0x0000; DEV=0x01AB; FeatureLevel=x; HRESULT=0x1;"},
        {0x12345, 0xFFFFFFFF, static_cast<std::int32_t>(0x887A0002),
         L"VEN=0x12345; DEV=0xFFFFFFFF; FeatureLevel=x; HRESULT=0x887A0002;"},
        {0xABCD, 0x00C0, static_cast<std::int32_t>(0x80070057),
         L"VEN=0xABCD; DEV=0x00C0; FeatureLevel=x; HRESULT=0x80070057;"},
    };
    for (const Case& c : cases) {
        gfx::Direct3D11ProbeResult result;
        result.vendorId = c.vendorId;
        result.deviceId = c.deviceId;
        result.hresult = c.hresult;
        result.featureLevel = L"x";
        result.status = L"s";
        const std::wstring line = gfx::FormatDirect3D11StatusLine(result);
        // `find` pins only the run of four fields and their order, not their position in the line.
        EXPECT_NE(line.find(c.expected), std::wstring::npos) << line;
        // With the default `ready` and name, the line opens with the unsupported marker and the
        // undefined GPU placeholder.
        EXPECT_EQ(line.find(L"Direct3D11=UNSUPPORTED; GPU=НЕ ВИЗНАЧЕНО; "), 0u) << line;
        // "; Status=s" is ten characters, so the status field must close the line.
        EXPECT_EQ(line.substr(line.size() - 10), L"; Status=s");
    }
}
