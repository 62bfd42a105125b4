/*
 * Supplies the real calls behind the launcher's replaceable seam through one instance for the
 * whole process. Tests overwrite members, and ResetLauncherPlatform writes the real calls back.
 */
#include "launcher/launcher_platform.h"

#include "distribution/metrics.h"
#include "graphics/graphics_check.h"

namespace velmo::launcher {

namespace {

LauncherPlatform RealPlatform() {
    LauncherPlatform platform;
    platform.runGraphicsCheck = graphics::RunGraphicsSystemCheck;
    platform.sendMetricsEvent = distribution::SendMetricsEvent;
    return platform;
}

}  // namespace

LauncherPlatform& Platform() {
    // Made on first use and never deleted, so it is not destroyed at exit.
    static LauncherPlatform& platform = *new LauncherPlatform(RealPlatform());
    return platform;
}

void ResetLauncherPlatform() { Platform() = RealPlatform(); }

}  // namespace velmo::launcher
