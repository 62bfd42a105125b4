// Runs the real probes against whatever the machine offers (under Wine: its
// own Vulkan loader and DXGI, with or without a display) and checks only
// what must hold anywhere, and what Wine gives in both modes.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "distribution/text.h"
#include "graphics/graphics_check.h"
#include "graphics/graphics_report.h"
#include "graphics/vulkan_probe.h"

namespace gfx = velmo::graphics;
using gfx::GraphicsBackend;
using gfx::VulkanProbeStatus;

namespace {

// Counts LF characters only; CR LF pairs count once.
std::size_t LineBreaks(const std::wstring& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
}

// Prints as UTF-8 so the Cyrillic placeholders survive, and flushes at once so the text lines up
// with the test framework's own output.
void Show(const char* label, const std::wstring& text) {
    std::printf("%s: %s\n", label, velmo::distribution::WideToUtf8(text).c_str());
    std::fflush(stdout);
}

// Sets the fault variable for this process only and removes it when the scope ends, so later
// probes in the same run see no fault. It cannot be copied, because each copy would delete the
// variable on its own.
class ScopedQaFault {
public:
    explicit ScopedQaFault(const wchar_t* value) {
        ::SetEnvironmentVariableW(L"VELMO_VULKAN_QA_FAULT", value);
    }
    ScopedQaFault(const ScopedQaFault&) = delete;
    ScopedQaFault& operator=(const ScopedQaFault&) = delete;
    // A null value deletes the variable rather than leaving it set to an empty string.
    ~ScopedQaFault() { ::SetEnvironmentVariableW(L"VELMO_VULKAN_QA_FAULT", nullptr); }
};

}  // namespace

// The precondition asserts that nothing has loaded "vulkan-1.dll" before the probe; the check
// after it then proves that the probe released every reference it took.
TEST(RealProbes, VulkanProbeFreesTheSystemLoader) {
    ASSERT_EQ(::GetModuleHandleW(L"vulkan-1.dll"), nullptr);
    const gfx::VulkanProbeResult result = gfx::ProbeVulkan();
    EXPECT_EQ(::GetModuleHandleW(L"vulkan-1.dll"), nullptr);
    EXPECT_NE(static_cast<std::uint32_t>(result.status), 4u);
    // `ready` must match the Ready status exactly, whatever the system's Vulkan support.
    EXPECT_EQ(result.ready, result.status == VulkanProbeStatus::Ready);
    // Only the loader-missing exit may leave `loaderLoaded` false.
    EXPECT_EQ(result.loaderLoaded, result.status != VulkanProbeStatus::LoaderMissing);
    Show("vulkan report", gfx::BuildGraphicsReport(result));
}

// Under AUTO, only the invariants of the selection rules are checked, because the outcome depends
// on the machine.
TEST(RealProbes, CheckRunsAndKeepsItsInvariants) {
    const gfx::GraphicsSystemCheckResult result = gfx::RunGraphicsSystemCheck(GraphicsBackend::Auto);
    const std::wstring line = gfx::FormatGraphicsSystemCheckLine(result);
    Show("graphics check line", line);
    Show("vulkan status",
         std::to_wstring(static_cast<std::uint32_t>(result.vulkan.status)) + L" " + result.vulkan.message);

    EXPECT_EQ(result.requestedBackend, GraphicsBackend::Auto);
    // Under AUTO, nothing is forced, so nothing can be reverted.
    EXPECT_FALSE(result.forcedBackendReverted);
    EXPECT_EQ(result.engineReady, result.selectedBackend != GraphicsBackend::Auto);
    if (result.selectedBackend == GraphicsBackend::Vulkan) {
        EXPECT_TRUE(result.vulkan.ready);
    } else if (result.selectedBackend == GraphicsBackend::Direct3D11) {
        EXPECT_TRUE(result.direct3d11.ready);
        // Direct3D 11 can win only if Vulkan failed.
        EXPECT_FALSE(result.vulkan.ready) << "Vulkan comes first under AUTO";
    } else {
        EXPECT_FALSE(result.vulkan.ready);
        EXPECT_FALSE(result.direct3d11.ready);
    }

    const gfx::VulkanProbeResult& vulkan = result.vulkan;
    EXPECT_NE(static_cast<std::uint32_t>(vulkan.status), 4u);
    EXPECT_EQ(vulkan.ready, vulkan.status == VulkanProbeStatus::Ready);
    // Every exit of the probe leaves a message.
    EXPECT_FALSE(vulkan.message.empty());
    EXPECT_EQ(vulkan.windowsVersion.rfind(L"Windows ", 0), 0u);
    EXPECT_EQ(vulkan.requestedVulkan, L"1.1.0");
    // The mandatory list is filled before any step that can fail, so both surface extensions
    // appear on every path.
    EXPECT_EQ(vulkan.mandatoryExtensions.size(), 2u);

    const gfx::Direct3D11ProbeResult& direct3d11 = result.direct3d11;
    // The feature level must be one of the texts that the Direct3D 11 probe is expected to
    // produce, including the unavailable placeholder.
    const std::wstring levels[] = {L"НЕДОСТУПНО", L"10.0", L"10.1", L"11.0", L"11.1", L"UNSUPPORTED"};
    EXPECT_NE(std::find(std::begin(levels), std::end(levels), direct3d11.featureLevel), std::end(levels));
    EXPECT_FALSE(direct3d11.status.empty());
    if (direct3d11.ready) {
        // A ready Direct3D 11 probe must carry a success HRESULT, which is never negative.
        EXPECT_GE(direct3d11.hresult, 0);
    }

    // One well-formed line: its fixed labels in order, as many line breaks as
    // the texts it quotes carry (none on a sane system).
    const std::wstring head = std::wstring(L"Vulkan=") + (vulkan.ready ? L"READY" : L"UNSUPPORTED") + L" (" +
                              vulkan.vkCreateInstanceResult + L"); Direct3D11=";
    // `rfind` with position 0 can match only at the start, so this checks that the line begins
    // with the head.
    EXPECT_EQ(line.rfind(head, 0), 0u);
    const std::wstring tail = std::wstring(L"; Requested=AUTO; Selected=") +
                              gfx::GraphicsBackendName(result.selectedBackend) + L"; VELMORAN3D=" +
                              (result.engineReady ? L"READY" : L"BLOCKED") + L"; " + result.summary;
    // Guards the `substr` below against a line shorter than the tail.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    // The quoted adapter name and status are the only sources of line breaks, because the line
    // does not escape them.
    EXPECT_EQ(LineBreaks(line), LineBreaks(direct3d11.adapterName) + LineBreaks(direct3d11.status));
}

TEST(RealProbes, QaFaultsOnTheRealSystem) {
    {
        // The fault makes the probe skip loading, yet the Windows version and display adapter must
        // still be read.
        ScopedQaFault fault(L"loader_missing");
        const gfx::VulkanProbeResult result = gfx::ProbeVulkan();
        EXPECT_EQ(result.status, VulkanProbeStatus::LoaderMissing);
        EXPECT_FALSE(result.loaderLoaded);
        EXPECT_EQ(result.loaderPath, L"НЕ ЗНАЙДЕНО");
        EXPECT_FALSE(result.windowsVersion.empty());
        // Wine's one display device, with a display and without one; the
        // fallback "НЕ ВИЗНАЧЕНО" would mean it was never read.
        EXPECT_EQ(result.displayAdapter, L"Wine Adapter");
    }
    {
        // Runs through the full check so that the selection also sees the failed Vulkan probe.
        ScopedQaFault fault(L"create_instance_failed");
        const gfx::GraphicsSystemCheckResult result = gfx::RunGraphicsSystemCheck(GraphicsBackend::Auto);
        EXPECT_FALSE(result.vulkan.ready);
        // The fault stops the probe before device selection, so NoSuitableDevice cannot occur.
        EXPECT_NE(result.vulkan.status, VulkanProbeStatus::NoSuitableDevice);
        // On this machine, the probe may stop at an earlier step, so the result code is checked
        // only when instance creation was reached.
        if (result.vulkan.status == VulkanProbeStatus::InstanceCreationFailed) {
            EXPECT_EQ(result.vulkan.vkCreateInstanceResult, L"VK_ERROR_INITIALIZATION_FAILED (-3)");
        }
        // Whatever Vulkan status results, Vulkan must not be selected.
        EXPECT_NE(result.selectedBackend, GraphicsBackend::Vulkan);
        Show("check line under create_instance_failed", gfx::FormatGraphicsSystemCheckLine(result));
    }
}
