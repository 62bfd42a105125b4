/*
 * Defines the shared launcher state as heap objects reached through references, and gives them
 * their start values. It also holds the repaint request and the detached worker start that the
 * flows use. A namespace-scope initialiser runs InitLauncherState during static initialisation, so
 * every value is set before the window or any flow reads it.
 */
#include "launcher/launcher_state.h"

namespace velmo::launcher {

// Allocated once and never freed, in declaration order (see the header for
// why nothing is destroyed at exit).
std::filesystem::path& g_installRoot = *new std::filesystem::path();
distribution::DistributionConfig& g_config = *new distribution::DistributionConfig();
std::optional<distribution::GamePointer>& g_installedGame = *new std::optional<distribution::GamePointer>();
std::wstring& g_statusHeadline = *new std::wstring();
std::wstring& g_channelStatus = *new std::wstring();
std::wstring& g_statusDetail = *new std::wstring();
std::atomic<bool> g_busy{false};
std::atomic<std::uint32_t> g_lastUpdaterError{0};
std::atomic<bool> g_gameReady{false};
std::int32_t& g_progressPercent = *new std::int32_t(0);
graphics::GraphicsSystemCheckResult& g_graphicsCheck = *new graphics::GraphicsSystemCheckResult();
std::atomic<bool> g_graphicsCheckDone{false};
std::mutex& g_stateMutex = *new std::mutex();
std::atomic<HWND> g_mainWindow{nullptr};

// Assigns without taking g_stateMutex, so it must not overlap a running worker. It runs at
// start-up before any thread exists, and tests call it again between runs.
void InitLauncherState() {
    g_installRoot.clear();
    g_config = distribution::DefaultDistributionConfig();
    g_installedGame.reset();
    g_statusHeadline = L"ПІДГОТОВКА ЛОКАЛЬНОЇ ЗБІРКИ";
    g_channelStatus = L"КАНАЛ ОНОВЛЕНЬ: ПЕРЕВІРКА";
    g_statusDetail = L"0.0.03.4 — GAMEPLAY CRITICAL UPGRADE";
    g_busy.store(false);
    g_lastUpdaterError.store(0);
    g_gameReady.store(false);
    g_progressPercent = 0;
    g_graphicsCheck = graphics::GraphicsSystemCheckResult{};
    g_graphicsCheckDone.store(false);
    g_mainWindow.store(nullptr);
}

void DestroyLauncherState() {}

void RequestRepaint() {
    if (const HWND window = g_mainWindow.load()) {
        ::InvalidateRect(window, nullptr, FALSE);
    }
}

// The captureless lambda converts to a thread start routine, and `body` travels through the
// thread's single pointer parameter, cast back before the call.
bool StartWorker(void (*body)()) {
    const HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            reinterpret_cast<void (*)()>(parameter)();
            return 0;
        },
        reinterpret_cast<LPVOID>(body), 0, nullptr);
    // On failure no thread exists and `body` never runs; callers that ignore the result leave the
    // action undone.
    if (thread == nullptr) {
        return false;
    }
    ::CloseHandle(thread);  // detached: the thread runs on without a handle
    return true;
}

std::filesystem::path LauncherLogFile() { return g_installRoot / L"logs" / L"launcher.log"; }

namespace {
// Fills the state before wWinMain runs.
const bool g_stateInitialised = (InitLauncherState(), true);
}  // namespace

}  // namespace velmo::launcher
