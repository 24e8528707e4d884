// The renderer state's side of frame delivery: VI updates turned into presents, the id
// stamping of workloads and presents, and the developer pause that repeats both.
// Linked with the queues, since it drives them.
#include <xxhash.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_state.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_texture_cache.h"

namespace VE64 {

// Decides on each VI update or full sync whether the picture on screen is new, and if so fills the
// present slot at the write cursor and advances the queue. A change is looked for in three places:
// the VI registers, the tracked framebuffer's RAM and the raw bytes at the VI address. Every
// present is stamped with the next presentId and the current workloadId just before it is handed
// over, so both counters have to be current by then. While the debugger is paused, the last
// workload and present are restamped and repeated instead.
void State::advancePresent(Present& present, bool paused) {
    presentId++;
    present.presentId = presentId;
    present.workloadId = workloadId;
    present.debugFramebufferAddress = debuggerInspector.renderer.viewFramebufferAddress;
    present.debugFramebufferSelected = debuggerInspector.framebufferSelected();
    present.paused = paused;
}

void State::updateScreen(const VI& vi, bool fromFullSync) {
    WorkloadQueue* workloadQueue = ext.workloadQueue;
    PresentQueue* presentQueue = ext.presentQueue;
    if (presentQueue == nullptr) {
        return;
    }
    // Both queues must be drained before their last slots are restamped in place, since those
    // slots were already handed over. The workload is stamped first because advancePresent copies
    // workloadId. inspect() may end the pause, which is why paused is tested again after the
    // repeat: if it was cleared, this VI goes on to the normal path.
    if (!fromFullSync && debuggerInspector.paused && workloadQueue != nullptr) {
        if (userConfig().developerMode) {
            inspect();
        }
        workloadQueue->waitForWorkloadId(workloadId);
        presentQueue->waitForPresentId(presentId);
        workloadQueue->waitForIdle();
        presentQueue->waitForIdle();
        advanceWorkload(workloadQueue->workloads[workloadQueue->previousWriteCursor()], true);
        advancePresent(presentQueue->presents[presentQueue->previousWriteCursor()], true);
        workloadQueue->repeatLastWorkload();
        presentQueue->repeatLastPresent();
        if (debuggerInspector.paused) {
            return;
        }
    }

    // The slot is cleared because a call that finds no change leaves the cursor where it is, and
    // the next call fills the same slot again.
    Present& present = presentQueue->presents[size_t(presentQueue->writeCursor)];
    present.operations.clear();
    present.fbBytes.clear();
    const bool presentEarly =
        !presentQueue->presentFromRDRAM &&
        ext.enhancementConfig->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const uint32_t address = vi.fbAddress();
    const hlslpp::uint2 size = vi.fbSize();
    const uint32_t siz = vi.fbSiz();
    const bool visible = vi.visible();

    bool viChanged = false;
    if (!fromFullSync) {
        viChanged = vi != lastVI;
        lastVI = vi;
        if (visible && viChanged) {
            screenVIProfiler.logAndRestart();
            viHistory.pushVI(vi, size.x);
            // The factor is the number of updates the previous VI lasted. A change, two equal
            // updates and another change give a count of 2 and push 3, the new VI's own update
            // being the one added.
            viHistory.pushFactor(viChangeCount + 1);
            viChangeCount = 0;
        } else if (visible) {
            viChangeCount++;
        }
        // VI updates stop here in this mode, after the history is recorded, so new presents come
        // from full syncs.
        if (presentEarly) {
            return;
        }
    }

    screenCpuProfiler.start();
    bool ramChanged = false;
    bool screenChanged = false;
    if (visible) {
        Framebuffer* fb = framebufferManager.find(address);
        if (fb != nullptr && fb->width == size.x && fb->siz == siz) {
            const uint32_t tracked = rdramSpan(fb->addressStart, fb->RAMBytes);
            const uint64_t hash = XXH3_64bits(RDRAM + (tracked > 0 ? fb->addressStart : 0), tracked);
            RenderWorker* worker = ext.framebufferGraphicsWorker;
            SharedQueueResources* shared = ext.sharedQueueResources;
            if (hash != fb->RAMHash && worker != nullptr && shared != nullptr) {
                hlslpp::float2 resolutionScale;
                {
                    // The scale is copied in its own scope so that configurationMutex is released
                    // before presentMutex is taken.
                    std::lock_guard<std::mutex> lock(shared->configurationMutex);
                    resolutionScale = shared->resolutionScale;
                }
                std::lock_guard<std::mutex> lock(presentQueue->presentMutex);
                RenderWorkerExecution execution(worker);
                std::vector<uint32_t> discards;
                Framebuffer* list[] = {fb};
                framebufferManager.uploadRAM(worker, list, 1, presentQueue->operationsChangePool, RDRAM, false,
                                             present.operations, discards, ext.shaderLibrary);
                framebufferManager.performOperations(
                    worker, presentQueue->operationsChangePool, nullptr, ext.shaderLibrary,
                    dynamic_cast<PaletteTextures*>(ext.textureCache), present.operations, shared->renderTargetManager,
                    resolutionScale, 0, workloadCounter, nullptr);
                // The new hash is stored only when the upload led with a WriteChanges operation.
                // Otherwise the operations are dropped and RAMHash stays old, so the next update
                // tries again.
                if (!present.operations.empty() &&
                    present.operations.front().type == FramebufferOperation::Type::WriteChanges) {
                    fb->RAMHash = hash;
                    ramChanged = true;
                } else {
                    present.operations.clear();
                }
            }
        }
        // The shift gives bytes per pixel: 320x240 at siz 2 is 76800 << 1 = 153600 bytes, and siz
        // 3 doubles that. At siz 0 the unsigned siz - 1 would wrap to an invalid shift.
        if (siz >= 2) {
            // Only what lies inside RDRAM is copied.
            const uint64_t wanted = (uint64_t(size.x) * size.y) << (siz - 1);
            const uint32_t bytes = rdramSpan(address, wanted);
            present.fbBytes.assign(RDRAM + (bytes > 0 ? address : 0), RDRAM + (bytes > 0 ? address : 0) + bytes);
            const uint64_t hash = XXH3_64bits(present.fbBytes.data(), present.fbBytes.size());
            screenChanged = hash != lastScreenHash;
            // Full syncs store the hash too, so a VI update that follows with the same bytes does
            // not count as a screen change.
            lastScreenHash = hash;
        }
    }

    if (fromFullSync || viChanged || ramChanged || screenChanged) {
        present.vi = vi;
        advancePresent(present, false);
        presentQueue->advanceToNextPresent();
        // No one is added here, because this same update already raised viChangeCount above.
        if (!fromFullSync && !viChanged && !ramChanged) {
            viHistory.pushFactor(viChangeCount);
            viChangeCount = 0;
        }
    }
    screenCpuProfiler.end();
}

} // namespace VE64
