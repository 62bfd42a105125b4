/*
 * Checks the display-adapter helpers. FindDisplayAdapter is given a fake enumeration function that
 * serves entries from a global list, ReadPciIds is run over a table of hardware-ID strings, and
 * ReadWindowsVersionText is read from the running system. Each FindDisplayAdapter test fills
 * g_displays before the call, and the fake records every buffer size it is handed.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/display_adapter.h"

namespace gfx = velmo::graphics;

namespace {

struct FakeDisplay {
    const wchar_t* description;
    DWORD stateFlags;
    const wchar_t* hardwareId;
};
// Indexed by the device index the caller passes. g_sizesSeen gets the cb field of every call,
// including the final call past the end of the list.
std::vector<FakeDisplay> g_displays;
std::vector<DWORD> g_sizesSeen;

// Returning FALSE once the index passes the end of the list is what ends the caller's enumeration.
// The expectations require an adapter-level query, with no device name and no flags.
BOOL WINAPI FakeEnumDisplayDevices(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW out, DWORD flags) {
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(flags, 0u);
    g_sizesSeen.push_back(out->cb);
    if (index >= g_displays.size()) {
        return FALSE;
    }
    // Copies at most 127 characters and writes no terminator, so the last element of each
    // 128-character field stays as the caller set it.
    std::wstring_view(g_displays[index].description).substr(0, 127).copy(out->DeviceString, 127);
    std::wstring_view(g_displays[index].hardwareId).substr(0, 127).copy(out->DeviceID, 127);
    out->StateFlags = g_displays[index].stateFlags;
    return TRUE;
}

}  // namespace

// The first two entries are passed over, one a mirroring driver and one with an empty description.
// So the third is taken whatever its flags are, and the fourth is never asked for.
TEST(FindDisplayAdapter, TakesFirstDeviceThatIsNoMirrorAndHasADescription) {
    g_displays = {
        {L"Mirror Driver", DISPLAY_DEVICE_MIRRORING_DRIVER, L"PCI\\VEN_1111&DEV_2222"},
        {L"", DISPLAY_DEVICE_ACTIVE, L"PCI\\VEN_3333&DEV_4444"},
        // Neither active nor primary: still taken.
        {L"NVIDIA GeForce GTX 1070", 0, L"PCI\\VEN_10DE&DEV_1B81&SUBSYS_00000000&REV_A1"},
        {L"Later", DISPLAY_DEVICE_PRIMARY_DEVICE, L"PCI\\VEN_5555&DEV_6666"},
    };
    // Cleared so that sizes left over from an earlier test do not count here.
    g_sizesSeen.clear();
    const gfx::DisplayAdapterFacts facts = gfx::FindDisplayAdapter(&FakeEnumDisplayDevices);
    EXPECT_EQ(facts.description, L"NVIDIA GeForce GTX 1070");
    EXPECT_EQ(facts.vendorId, 0x10DEu);
    EXPECT_EQ(facts.deviceId, 0x1B81u);
    // Three calls, for indexes 0 to 2, each with cb equal to sizeof(DISPLAY_DEVICEW): 4 + 32*2 +
    // 128*2 + 4 + 128*2 + 128*2 = 840 bytes.
    EXPECT_EQ(g_sizesSeen, std::vector<DWORD>(3, 840));
}

TEST(FindDisplayAdapter, NoDeviceKeepsTheDefaults) {
    g_displays = {{L"Mirror", DISPLAY_DEVICE_MIRRORING_DRIVER, L"PCI\\VEN_1111&DEV_2222"}};
    const gfx::DisplayAdapterFacts facts = gfx::FindDisplayAdapter(&FakeEnumDisplayDevices);
    // The only entry is a mirror, so nothing is taken and the facts keep their initial values.
    EXPECT_EQ(facts.description, L"НЕ ВИЗНАЧЕНО");
    EXPECT_EQ(facts.vendorId, 0u);
    EXPECT_EQ(facts.deviceId, 0u);
}

TEST(ReadPciIds, ReadsAtMostFourHexDigitsAfterEachMarker) {
    struct Case {
        const wchar_t* hardwareId;
        std::uint32_t vendorId;
        std::uint32_t deviceId;
    };
    // Trace of the long case: after VEN_ only 1234 is read, giving 0x1234, and after DEV_ only
    // 9ABC is read, giving 0x9ABC.
    const Case cases[] = {
        {L"PCI\\VEN_10DE&DEV_1C82&SUBSYS_11C210DE&REV_A1", 0x10DE, 0x1C82},
        {L"PCI\\VEN_abcd&DEV_00fF", 0xABCD, 0xFF},
        {L"PCI\\DEV_1C82&SUBSYS_1", 0, 0x1C82},  // no vendor marker: the device is still read
        {L"PCI\\VEN_&DEV_1C82", 0, 0},           // no vendor digit: both readings stop
        {L"PCI\\VEN_1&DEV_2", 1, 2},             // digits end at "&"
        {L"PCI\\VEN_10DE&DEV_", 0x10DE, 0},      // no device digit
        {L"PCI\\VEN_10DE", 0x10DE, 0},           // no device marker
        {L"PCI\\VEN_12345678&DEV_9ABCDEF", 0x1234, 0x9ABC},
        {L"PCI\\VEN_10D", 0x10D, 0},             // the text ends early
        {L"pci\\ven_10de&dev_1c82", 0, 0},       // markers are upper case only
        {L"PCI\\VEN_0x1A&DEV_ 12", 0x1A, 0x12},  // as wcstoul reads: prefix and blanks
        {L"", 0, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t vendorId = 0;
        std::uint32_t deviceId = 0;
        gfx::ReadPciIds(c.hardwareId, vendorId, deviceId);
        // The hardware ID is printed with each failure so that the failing case can be told apart
        // from the others.
        EXPECT_EQ(vendorId, c.vendorId) << testing::PrintToString(std::wstring(c.hardwareId));
        EXPECT_EQ(deviceId, c.deviceId) << testing::PrintToString(std::wstring(c.hardwareId));
    }
}

TEST(ReadWindowsVersionText, NamesWindowsAndX64) {
    const std::wstring text = gfx::ReadWindowsVersionText();
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind(L"Windows ", 0), 0u) << testing::PrintToString(text);
    EXPECT_EQ(text.substr(text.size() - 4), L" x64");
    EXPECT_NE(text.find(L" build "), std::wstring::npos) << "ntdll's RtlGetVersion is always there";
}
