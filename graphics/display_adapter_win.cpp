/*
 * Gathers the Windows facts that the Vulkan probe reports: the system version, read through
 * ntdll's RtlGetVersion looked up at run time, and the first real display adapter, found through
 * an enumeration function that callers may replace. The adapter's hardware id string is then
 * parsed for its PCI vendor and device ids by ReadPciIds, which reads each one through
 * ReadHexAfter. Every failure falls back to a fixed text or to the defaults of
 * DisplayAdapterFacts.
 */
#include "graphics/display_adapter.h"

#include <cwchar>
#include <iterator>
#include <optional>

namespace velmo::graphics {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW* information);

static_assert(sizeof(OSVERSIONINFOW) == 276, "RtlGetVersion expects the plain structure");
static_assert(sizeof(DISPLAY_DEVICEW) == 840, "EnumDisplayDevicesW expects this structure size");

// wcstoul over at most four characters after `marker`: leading blanks, a sign
// and a "0x" prefix are accepted as wcstoul accepts them. Empty when no digit
// is read.
std::optional<std::uint32_t> ReadHexAfter(std::wstring_view text, std::size_t markerEnd) {
    // Four characters and a terminator, so wcstoul stops after at most four digits: in
    // "PCI\VEN_10DE&DEV_1C82", the text after "VEN_" gives "10DE", read as 0x10DE.
    wchar_t digits[5] = {};
    // The marker was found inside the text, so markerEnd never passes its end; near the end of the
    // text fewer than four characters are taken.
    const std::wstring_view rest = text.substr(markerEnd, 4);
    rest.copy(digits, rest.size());
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(digits, &end, 16);
    if (end == digits) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::wstring ReadWindowsVersionText() {
    // ntdll is in every process; it is looked up, never loaded or freed here.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return L"Windows x64";
    }
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (rtlGetVersion == nullptr) {
        return L"Windows x64";
    }
    OSVERSIONINFOW information{};
    // The size tells the call which version structure it fills.
    information.dwOSVersionInfoSize = sizeof(information);
    // A non-zero status is a failure.
    if (rtlGetVersion(&information) != 0) {
        return L"Windows x64";
    }
    return L"Windows " + std::to_wstring(information.dwMajorVersion) + L"." +
           std::to_wstring(information.dwMinorVersion) + L" build " +
           std::to_wstring(information.dwBuildNumber) + L" x64";
}

DisplayAdapterFacts FindDisplayAdapter(EnumDisplayDevicesFunction enumerate) {
    DisplayAdapterFacts facts;
    for (DWORD index = 0;; ++index) {
        // A fresh, zeroed record with cb set for every index, as the enumeration requires.
        DISPLAY_DEVICEW device{};
        device.cb = sizeof(device);
        if (!enumerate(nullptr, index, &device, 0)) {
            return facts;
        }
        const std::size_t descriptionLength = wcsnlen(device.DeviceString, std::size(device.DeviceString));
        // Mirroring drivers and devices without a description are skipped, so a list of only those
        // keeps the defaults.
        if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0 || descriptionLength == 0) {
            continue;
        }
        facts.description.assign(device.DeviceString, descriptionLength);
        ReadPciIds(std::wstring_view(device.DeviceID, wcsnlen(device.DeviceID, std::size(device.DeviceID))),
                   facts.vendorId, facts.deviceId);
        return facts;
    }
}

void ReadPciIds(std::wstring_view hardwareId, std::uint32_t& vendorId, std::uint32_t& deviceId) {
    const std::size_t vendor = hardwareId.find(L"VEN_");
    if (vendor != std::wstring_view::npos) {
        const std::optional<std::uint32_t> value = ReadHexAfter(hardwareId, vendor + 4);
        if (!value) {
            return;
        }
        vendorId = *value;
    }
    const std::size_t device = hardwareId.find(L"DEV_");
    if (device != std::wstring_view::npos) {
        const std::optional<std::uint32_t> value = ReadHexAfter(hardwareId, device + 4);
        if (value) {
            deviceId = *value;
        }
    }
}

}  // namespace velmo::graphics
