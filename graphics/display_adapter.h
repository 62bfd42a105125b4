#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::graphics {

// The display adapter that Windows reports, as the Vulkan probe shows it.
struct DisplayAdapterFacts {
    std::wstring description = L"НЕ ВИЗНАЧЕНО";
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
};

using EnumDisplayDevicesFunction = BOOL(WINAPI*)(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice,
                                                 DWORD flags);

// "Windows <major>.<minor> build <build> x64" from ntdll's RtlGetVersion, or
// "Windows x64" when it cannot be asked or fails.
std::wstring ReadWindowsVersionText();

// The first display device that is not a mirroring driver and has a
// description, with the PCI ids of its hardware id. Keeps the defaults of
// DisplayAdapterFacts when there is none.
DisplayAdapterFacts FindDisplayAdapter(EnumDisplayDevicesFunction enumerate = &::EnumDisplayDevicesW);

// Reads at most four hexadecimal digits after the first "VEN_" and after the
// first "DEV_" (upper case only) of a hardware id such as
// "PCI\VEN_10DE&DEV_1C82&SUBSYS_...". A reading that finds no digit stops
// both readings: that id and any id not yet read are left as they were.
void ReadPciIds(std::wstring_view hardwareId, std::uint32_t& vendorId, std::uint32_t& deviceId);

}  // namespace velmo::graphics
