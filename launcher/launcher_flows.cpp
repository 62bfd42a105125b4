#include "launcher/launcher_flows.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "distribution/data_root.h"
#include "distribution/log.h"
#include "graphics/graphics_check.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_state.h"

namespace velmo::launcher {

namespace dist = velmo::distribution;

namespace {

constexpr std::wstring_view kShortcutsRepairedHeadline = L"ЯРЛИКИ LAUNCHER ВІДНОВЛЕНО";
constexpr std::wstring_view kShortcutsFailedHeadline = L"НЕ ВДАЛОСЯ ВІДНОВИТИ ЯРЛИКИ";
constexpr std::wstring_view kEngineReadyHeadline = L"VELMORAN 3D — ГОТОВО";
constexpr std::wstring_view kEngineBlockedHeadline = L"VELMORAN 3D — ЗАБЛОКОВАНО";

const wchar_t* ReadyText(bool ready) { return ready ? L"READY" : L"UNSUPPORTED"; }

// Holds the clipboard open for one scope; closes it only when it was opened.
class ClipboardScope {
public:
    explicit ClipboardScope(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
    ClipboardScope(const ClipboardScope&) = delete;
    ClipboardScope& operator=(const ClipboardScope&) = delete;
    ~ClipboardScope() {
        if (open_) {
            ::CloseClipboard();
        }
    }
    bool open() const { return open_; }

private:
    bool open_;
};

// Owns a global memory block until the clipboard takes it over.
class UniqueGlobalMemory {
public:
    explicit UniqueGlobalMemory(HGLOBAL block) : block_(block) {}
    UniqueGlobalMemory(const UniqueGlobalMemory&) = delete;
    UniqueGlobalMemory& operator=(const UniqueGlobalMemory&) = delete;
    ~UniqueGlobalMemory() {
        if (block_ != nullptr) {
            ::GlobalFree(block_);
        }
    }
    HGLOBAL get() const { return block_; }
    HGLOBAL release() { return std::exchange(block_, nullptr); }

private:
    HGLOBAL block_;
};

// Copies `line` and a terminating zero into `block`. False when the block
// cannot be locked.
bool FillBlock(HGLOBAL block, const std::wstring& line) {
    void* memory = ::GlobalLock(block);
    if (memory == nullptr) {
        return false;
    }
    std::memcpy(memory, line.c_str(), (line.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(block);
    return true;
}

}  // namespace

std::wstring BuildGraphicsDetailLine(const graphics::GraphicsSystemCheckResult& result) {
    // The GPU named is always the DXGI adapter, whatever Vulkan reported.
    std::wstring line = L"GPU: " + result.direct3d11.adapterName;
    line += L"  •  VULKAN: ";
    line += ReadyText(result.vulkan.ready);
    line += L"  •  D3D11: ";
    line += ReadyText(result.direct3d11.ready);
    line += L"  •  SELECTED: ";
    line += graphics::GraphicsBackendName(result.selectedBackend);
    return line;
}

dist::ShortcutRepairResult RunShortcutRepair() {
    // From now on the desktop shortcut is wanted, also by the updater's
    // launcher update. A preference that cannot be stored does not stop the
    // repair.
    std::wstring ignored;
    dist::SaveDesktopShortcutPreference(true, ignored);

    dist::ShortcutRepairResult result = dist::RepairShortcuts(g_installRoot, true);

    std::lock_guard lock(g_stateMutex);
    g_statusHeadline =
        result.startMenuOk && result.desktopOk ? kShortcutsRepairedHeadline : kShortcutsFailedHeadline;
    g_statusDetail = result.message;
    dist::AppendLogLine(LauncherLogFile(), L"ShortcutHealth", result.message);
    RequestRepaint();
    return result;
}

void RunGraphicsCheckFlow() {
    // Probing loads the Vulkan loader and creates test devices: never under
    // the lock, or painting would stall behind it.
    const graphics::GraphicsSystemCheckResult result =
        Platform().runGraphicsCheck(graphics::GraphicsBackend::Auto);
    {
        std::lock_guard lock(g_stateMutex);
        g_graphicsCheck = result;
        g_graphicsCheckDone.store(true);
        g_statusHeadline = result.engineReady ? kEngineReadyHeadline : kEngineBlockedHeadline;
        g_statusDetail = BuildGraphicsDetailLine(result);
    }
    dist::AppendLogLine(LauncherLogFile(), L"GraphicsSystemCheck",
                        graphics::FormatGraphicsSystemCheckLine(result));
    RequestRepaint();
}

void CopyGraphicsCheckLine() {
    std::wstring line;
    {
        // Formatted under the lock so a check storing its result meanwhile
        // is never seen half-copied.
        std::lock_guard lock(g_stateMutex);
        if (!g_graphicsCheckDone.load()) {
            return;
        }
        line = graphics::FormatGraphicsSystemCheckLine(g_graphicsCheck);
    }

    // Every failure below drops the line silently: the button has nothing
    // to show for it. The text is ready before the clipboard is emptied, so
    // a block that cannot be had leaves what the player had copied in place.
    UniqueGlobalMemory block(Platform().allocateGlobal(GMEM_MOVEABLE, (line.size() + 1) * sizeof(wchar_t)));
    if (block.get() == nullptr || !FillBlock(block.get(), line)) {
        return;
    }
    // Declared after the block, so the clipboard is closed before a block it
    // refused is freed.
    ClipboardScope clipboard(g_mainWindow.load());
    if (!clipboard.open()) {
        return;
    }
    ::EmptyClipboard();
    if (::SetClipboardData(CF_UNICODETEXT, block.get()) != nullptr) {
        block.release();  // the clipboard owns it now
    }
}

}  // namespace velmo::launcher
