#pragma once

#include <string>

#include "distribution/shortcuts.h"
#include "graphics/graphics_records.h"

namespace velmo::launcher {

// Records that the desktop shortcut is wanted, rewrites both shortcuts and
// shows and logs the outcome. UI thread, or the main thread of the headless
// shortcut mode.
distribution::ShortcutRepairResult RunShortcutRepair();

// Runs the graphics readiness check, keeps its result and shows it.
// Worker threads; several may run at once.
void RunGraphicsCheckFlow();

// Puts the last completed check's graphics check line on the clipboard as
// Unicode text; does nothing before the first check completes or when the
// clipboard cannot be had, and keeps the clipboard's content when the text's
// memory cannot be had. UI thread.
void CopyGraphicsCheckLine();

// "GPU: <adapter>  •  VULKAN: …  •  D3D11: …  •  SELECTED: …"
std::wstring BuildGraphicsDetailLine(const graphics::GraphicsSystemCheckResult& result);

}  // namespace velmo::launcher
