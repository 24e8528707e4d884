// What the application's thread, the workload thread and the present thread share: the
// published configuration copies with their hand-shake flags, the swap chain's size and
// rate, the framebuffer and render-target managers of the renderer threads, the
// early-present candidates of the last workload, and the interpolation targets with
// the progress of the presents in flight.
//
// Threads: every member is guarded by the mutex named beside it. Lock order: the
// workload thread holds configurationMutex while it waits on interpolationMutex and
// then takes managerMutex; renderTargetMutex is held over the workload queue's
// submission mutex. Nobody takes configurationMutex while holding another of these.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_config.h"
#include "hle/ve64_framebuffer_manager.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_target_manager.h"

namespace VE64 {

// One present's interpolated frames, as the workload thread renders them and the
// present thread shows them.
struct InterpolationProgress {
    uint32_t presentedFrames = 0; // shown or given up by the present thread
    uint32_t renderedFrames = 0;  // rendered into interpolation targets
    uint32_t totalFrames = 0;     // planned for the workload
    bool renderingDone = false;   // no further frame will be rendered
};

struct SharedQueueResources {
    SharedQueueResources() { seenColorImages.max_load_factor(1.0f); }

    // Guarded by configurationMutex.
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t swapChainRate = 0;
    hlslpp::float2 resolutionScale = hlslpp::float2(1.0f, 1.0f);
    uint32_t targetRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool swapChainSizeChanged = false;
    bool newConfig = true;
    bool newConfigResetTargets = true;
    bool newConfigValidated = false;
    std::mutex configurationMutex;

    // Resets of the managers and the candidate lists are guarded by managerMutex.
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::mutex managerMutex;
    uint32_t gameRate = 0;
    std::vector<uint32_t> earlyPresentCandidates;
    std::unordered_set<uint32_t> seenColorImages;

    // Guarded by interpolationMutex; interpolationCondition signals progress.
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    std::array<InterpolationProgress, 2> interpolationProgress;
    uint32_t interpolationIndex = 0;
    // How often the workload thread waited for the present thread to show an earlier
    // present's interpolated frame before it drew into that frame's target (counted
    // as the wait begins).
    uint64_t presentWaits = 0;
    // Raised when a queue's thread stops, so the other thread's waits on it end.
    bool workloadThreadStopped = false;
    bool presentThreadStopped = false;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;

    // Held while render targets are drawn, or read by the present thread.
    std::mutex renderTargetMutex;
};

} // namespace VE64
