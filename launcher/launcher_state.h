#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/feed.h"
#include "distribution/pointer_files.h"
#include "distribution/program_file.h"
#include "graphics/graphics_records.h"

namespace velmo::launcher {

// The one state that the launcher window and its worker threads share.
//
// The install root and the settings are fixed on the main thread before the
// window exists and are read without a lock afterwards. Everything the window
// shows is written and copied only while holding g_stateMutex; the flags the
// click handler tests without the lock are atomic.
//
// The objects live until the process ends: a detached worker may still be
// blocked waiting for the updater when the window closes, so nothing here is
// ever destroyed under it.
extern std::filesystem::path& g_installRoot;
extern distribution::DistributionConfig& g_config;
extern std::optional<distribution::GamePointer>& g_installedGame;
extern std::wstring& g_statusHeadline;
extern std::wstring& g_channelStatus;
extern std::wstring& g_statusDetail;
extern std::atomic<bool> g_busy;
extern std::atomic<std::uint32_t> g_lastUpdaterError;
extern std::atomic<bool> g_gameReady;
extern std::int32_t& g_progressPercent;
extern graphics::GraphicsSystemCheckResult& g_graphicsCheck;
extern std::atomic<bool> g_graphicsCheckDone;
extern std::mutex& g_stateMutex;
extern std::atomic<HWND> g_mainWindow;

// Sets every member to its initial value. Runs once during static
// initialisation, before wWinMain; tests call it again for a fresh state.
void InitLauncherState();

// Releases nothing: workers are detached and never joined, so the state must
// outlive them, and the process's end frees it. Kept so that the shutdown
// path is explicit.
void DestroyLauncherState();

// Asks the window to repaint everything without erasing; does nothing while
// the window does not exist yet. Never waits for the UI thread.
void RequestRepaint();

// The running program's own executable; one lookup for all three programs.
using distribution::RunningExecutablePath;

// <root>\logs\launcher.log, where every launcher log line goes.
std::filesystem::path LauncherLogFile();

// The headline over the Application Control text (distribution/host_policy.h)
// wherever a start is refused with that policy's error.
inline constexpr std::wstring_view kHostPolicyHeadline = L"HOST POLICY BLOCKED — ERROR 4551";

}  // namespace velmo::launcher

namespace velmo::launcher {

// Runs `body` on a new thread that nobody joins. Returns false when the
// system refuses the thread: the flow then simply does not run.
bool StartWorker(void (*body)());

}  // namespace velmo::launcher
