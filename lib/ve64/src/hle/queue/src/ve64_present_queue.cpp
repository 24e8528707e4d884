/*
 * Shows finished frames on the swap chain from a thread of its own, fed through a ring of
 * presents. The producer fills a slot and moves writeCursor, the loop takes slots at cursor, and
 * barrierCursor marks where the producer must stop until a slot is released. For each present the
 * loop refreshes the swap chain, waits for the workload that draws it, then shows it or skips it
 * when a newer one is queued. Interpolated frames are exchanged with the workload thread through
 * shared progress counters under interpolationMutex. setup has to run before anything is shown,
 * and stop ends all waits before joining the thread.
 */
#include "hle/ve64_present_queue.h"

#include <algorithm>

#include "gui/ve64_game_editor.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_vi_renderer.h"
#include "rhi/ve64_render_hooks.h"
#include "ve64_queue_targets.h"

namespace VE64 {

namespace {

// Stands for an unknown rate. As the largest value it drops out of std::min, so min(NoRate, 60)
// gives 60.
constexpr uint32_t NoRate = 0xFFFFFFFFu;

// Called after a stop flag has changed. Taking the mutex once makes sure that a waiter which has
// just tested its condition is really asleep before the notification; otherwise it could miss the
// wake-up and sleep on.
void wakeAll(std::mutex& mutex, std::condition_variable& condition) {
    { std::lock_guard<std::mutex> lock(mutex); }
    condition.notify_all();
}

// An empty list executed and waited for: the worker's queue is idle afterwards.
void drainWorker(RenderWorker* worker) {
    worker->commandList->begin();
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace

PresentQueue::PresentQueue() { reset(); }

// The thread is joined first because it draws the inspector. After that nothing in the loop can
// touch it while it is destroyed.
PresentQueue::~PresentQueue() {
    stop();
    std::lock_guard<std::recursive_mutex> lock(inspectorMutex);
    inspector.reset();
}

// Both flags are set before the thread starts, as the loop would leave at once if threadRunning
// were still false. An earlier thread must have been joined by stop, because assigning to a
// joinable std::thread terminates the program.
void PresentQueue::setup(const External& external) {
    ext = external;
    viRenderer = std::make_unique<VIRenderer>();
    if (ext.sharedResources != nullptr) {
        std::lock_guard<std::mutex> lock(ext.sharedResources->interpolationMutex);
        ext.sharedResources->presentThreadStopped = false;
    }
    threadRunning = true;
    thread = std::thread(&PresentQueue::threadLoop, this);
}

// Clears the running flag, then wakes each place where the present thread or its callers may be
// waiting: the ring, the present ids, the workload ids and the interpolation progress. The join
// comes after these, since a sleeping thread would otherwise never see the flag. A second call
// finds no joinable thread and just repeats the wake-ups.
void PresentQueue::stop() {
    threadRunning = false;
    wakeAll(cursorMutex, cursorCondition);
    wakeAll(presentIdMutex, presentIdCondition);
    if (ext.workloadQueue != nullptr) {
        ext.workloadQueue->wakeWorkloadIdWaiters();
        ext.workloadQueue->detachPresentQueue();
    }
    if (ext.sharedResources != nullptr) {
        SharedQueueResources& shared = *ext.sharedResources;
        {
            std::lock_guard<std::mutex> lock(shared.interpolationMutex);
            // Set under interpolationMutex so that a thread testing this flag before it sleeps on
            // the condition cannot miss the change.
            shared.presentThreadStopped = true;
        }
        shared.interpolationCondition.notify_all();
    }
    if (thread.joinable()) {
        thread.join();
    }
    wakeAll(presentIdMutex, presentIdCondition);
}

// Equal read and write cursors mean an empty ring. The locks are taken in the order cursorMutex,
// then presentIdMutex.
void PresentQueue::reset() {
    std::lock_guard<std::mutex> lock(cursorMutex);
    cursor = writeCursor = barrierCursor = 0;
    std::lock_guard<std::mutex> idLock(presentIdMutex);
    presentedId = 0;
}

// Publishes the slot at writeCursor and moves on to the next one, blocking while that slot has not
// been released. The mask requires RingSize to be a power of two: with 4 slots, slot 3 is followed
// by (3 + 1) & 3 = 0. One slot stays unused, because a full ring would look like an empty one.
// During a stop it advances without waiting.
void PresentQueue::advanceToNextPresent() {
    // Read before the lock is taken, so one producer at a time may call this; two would compute
    // the same slot.
    const int32_t next = (writeCursor + 1) & int32_t(RingSize - 1);
    {
        // Waits on the condition rather than spinning; threadAdvanceBarrier wakes it.
        std::unique_lock<std::mutex> lock(cursorMutex);
        cursorCondition.wait(lock, [&] { return barrierCursor != next || !threadRunning; });
        writeCursor = next;
    }
    cursorCondition.notify_all();
}

// Steps the read cursor back to the slot published last, which makes the ring look non-empty and
// wakes the loop. The loop releases a slot for each present not marked paused, so a repeated
// present has to be paused or the barrier would move twice for one slot.
void PresentQueue::repeatLastPresent() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        cursor = int32_t(previousWriteCursor());
    }
    cursorCondition.notify_all();
}

// Wraps from slot 0 to the last one. It takes no lock itself; repeatLastPresent calls it with
// cursorMutex held.
uint32_t PresentQueue::previousWriteCursor() const { return writeCursor == 0 ? RingSize - 1 : writeCursor - 1; }

// The loop holds idleMutex while it handles a present, so acquiring it waits for the one in
// progress. Presents still queued in the ring are not waited for.
void PresentQueue::waitForIdle() { std::lock_guard<std::mutex> lock(idleMutex); }

// Also returns when the queue stops, so a return alone does not prove that the present was shown.
void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock<std::mutex> lock(presentIdMutex);
    presentIdCondition.wait(lock, [&] { return id <= presentedId || !threadRunning; });
}

// Also gives up when the caller's own flag is cleared. The flag is tested again only after a
// notification, so whoever clears it has to call wakePresentIdWaiters afterwards.
void PresentQueue::waitForPresentId(uint64_t id, const std::atomic<bool>& callerRunning) {
    std::unique_lock<std::mutex> lock(presentIdMutex);
    presentIdCondition.wait(lock, [&] { return id <= presentedId || !threadRunning || !callerRunning; });
}

void PresentQueue::wakePresentIdWaiters() { wakeAll(presentIdMutex, presentIdCondition); }

// The loop holds peerMutex while it waits on the workload queue, so this blocks until that wait
// ends. Once it returns, the loop no longer reaches the peer through this pointer.
void PresentQueue::detachWorkloadQueue() {
    std::lock_guard<std::mutex> lock(peerMutex);
    ext.workloadQueue = nullptr;
}

// Hands one slot back to the producer and wakes advanceToNextPresent if it was blocked on a full
// ring.
void PresentQueue::threadAdvanceBarrier() {
    {
        std::lock_guard<std::mutex> lock(cursorMutex);
        barrierCursor = (barrierCursor + 1) & int32_t(RingSize - 1);
    }
    cursorCondition.notify_all();
}

void PresentQueue::notifyPresentId(const Present& present) {
    {
        std::lock_guard<std::mutex> lock(presentIdMutex);
        presentedId = present.presentId;
    }
    presentIdCondition.notify_all();
}

// Reports all frames of the current progress as presented: with totalFrames at 3, presentedFrames
// becomes 3. A thread waiting for frames to be consumed can then go on although none was shown.
void PresentQueue::skipInterpolation() {
    if (ext.sharedResources == nullptr) {
        return;
    }
    SharedQueueResources& shared = *ext.sharedResources;
    {
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        InterpolationProgress& progress = shared.interpolationProgress[shared.interpolationIndex];
        progress.presentedFrames = progress.totalFrames;
    }
    shared.interpolationCondition.notify_all();
}

// Resizes the swap chain when it asks for it or when an earlier call on it failed, then brings the
// shared size and refresh rate up to date. swapChainValid carries failures from one present to the
// next, and lastRate remembers the rate the swap chain reported last.
void PresentQueue::updateSwapChain(bool& swapChainValid, uint32_t& lastRate, bool displayTiming) {
    ruzid::RenderSwapChain* swapChain = ext.swapChain;
    SharedQueueResources* shared = ext.sharedResources;
    bool detectRate = false;
    if (swapChain->needsResize() || !swapChainValid) {
        const TimePoint now = threadCurrentTime();
        if (!resizeBackOff.allows(now)) {
            // Shown as a failed resize would leave it: skipped, the next present asks again.
            swapChainValid = false;
            return;
        }
        // The swap chain's textures are about to be replaced, so the GPU must be done with them
        // first. The framebuffers made from them are dropped below and rebuilt by threadPresent
        // when it finds the list empty.
        if (ext.worker != nullptr) {
            drainWorker(ext.worker);
        }
        swapChainValid = swapChain->resize();
        swapChainFramebuffers.clear();
        if (swapChainValid) {
            resizeBackOff.succeeded();
        } else if (swapChain->getWidth() != 0 && swapChain->getHeight() != 0) {
            resizeBackOff.failed(now);
        }
        if (swapChainValid && shared != nullptr) {
            std::lock_guard<std::mutex> lock(shared->configurationMutex);
            // The changed flag is raised for a real difference only; a resize that ends at the
            // same size leaves it alone.
            if (swapChain->getWidth() != shared->swapChainWidth || swapChain->getHeight() != shared->swapChainHeight) {
                shared->swapChainWidth = swapChain->getWidth();
                shared->swapChainHeight = swapChain->getHeight();
                shared->swapChainSizeChanged = true;
            }
        }
        if (swapChainValid) {
            // One release semaphore for each swap chain texture, since threadPresent picks them by
            // texture index. The list grows and does not shrink.
            while (releaseSemaphores.size() < swapChain->getTextureCount()) {
                releaseSemaphores.push_back(ext.device->createCommandSemaphore());
            }
        }
        detectRate = true;
    } else if (ext.appWindow != nullptr) {
        detectRate = ext.appWindow->detectWindowMoved();
    }
    if (detectRate && ext.appWindow != nullptr && shared != nullptr) {
        ext.appWindow->detectRefreshRate();
        std::lock_guard<std::mutex> lock(shared->configurationMutex);
        // Uses the lower of the two known rates. While the swap chain has reported none, lastRate
        // is NoRate and the window's rate wins.
        shared->swapChainRate = std::min(lastRate, ext.appWindow->getRefreshRate());
    }
    if (displayTiming && shared != nullptr) {
        uint32_t r = swapChain->getRefreshRate();
        // Zero means the swap chain does not know its rate. With 144 from the swap chain and 60
        // from the window the shared rate becomes 60; with 0 it is the window's rate.
        if (r == 0) {
            r = NoRate;
        }
        // The configuration lock is taken just when the reported rate has changed, not on each
        // present.
        if (r != lastRate) {
            std::lock_guard<std::mutex> lock(shared->configurationMutex);
            const uint32_t windowRate = ext.appWindow != nullptr ? ext.appWindow->getRefreshRate() : NoRate;
            shared->swapChainRate = std::min(r, windowRate);
            lastRate = r;
        }
    }
}

// Takes presents from the ring until threadRunning is cleared. Every present taken while running
// leads to a notified present id, shown or skipped, so that callers waiting for the id are not
// left behind. The synchronisation objects are created here, before the first present, if there is
// a device and a swap chain.
void PresentQueue::threadLoop() {
    Thread::setCurrentThreadName("VE64 Present");
    bool displayTiming = false;
    bool swapChainValid = true;
    uint32_t lastRate = NoRate;
    if (ext.device != nullptr && ext.swapChain != nullptr) {
        acquireSemaphore = ext.device->createCommandSemaphore();
        while (releaseSemaphores.size() < ext.swapChain->getTextureCount()) {
            releaseSemaphores.push_back(ext.device->createCommandSemaphore());
        }
        presentWaitSupported = ext.device->getCapabilities().presentWait;
        displayTiming = ext.device->getCapabilities().displayTiming;
        swapChainValid = !ext.swapChain->needsResize();
    }
    while (threadRunning) {
        // Stays -1 when the wait ended because of a stop; the loop condition then ends the thread.
        int32_t index = -1;
        bool morePending = false;
        {
            std::unique_lock<std::mutex> lock(cursorMutex);
            cursorCondition.wait(lock, [&] { return writeCursor != cursor || !threadRunning; });
            if (threadRunning) {
                index = cursor;
                cursor = (index + 1) & int32_t(RingSize - 1);
                // Tells whether something newer is waiting. With cursor at 2 and writeCursor at 4,
                // slot 2 is taken, cursor becomes 3, and the present is skipped because slot 3 is
                // already filled.
                morePending = writeCursor != cursor;
            }
        }
        if (index < 0) {
            continue;
        }
        // Taken after the wait for a new present, so waitForIdle is not blocked while the thread
        // sleeps on an empty ring.
        std::lock_guard<std::mutex> idleLock(idleMutex);
        Present& present = presents[size_t(index)];
        if (ext.swapChain != nullptr) {
            updateSwapChain(swapChainValid, lastRate, displayTiming);
        }
        // A skipped present still waits for its workload, reports its id and releases its slot.
        // Only the drawing is left out.
        const bool skip = morePending || (ext.swapChain != nullptr && ext.swapChain->isEmpty());
        {
            std::lock_guard<std::mutex> lock(peerMutex);
            if (ext.workloadQueue != nullptr) {
                // The framebuffer must be drawn before it is shown or counted as done.
                // threadRunning is passed along so that a stop can end this wait.
                ext.workloadQueue->waitForWorkloadId(present.workloadId, threadRunning);
            }
        }
        // The wait may have ended because of the stop, in which case the workload may be
        // unfinished and its targets should not be read.
        if (!threadRunning) {
            break;
        }
        if (skip) {
            skipInterpolation();
            notifyPresentId(present);
        } else {
            threadPresent(present, swapChainValid);
        }
        // A paused present keeps its operations and its slot, so that repeatLastPresent can show
        // it again.
        if (!present.paused) {
            if (!present.operations.empty()) {
                std::lock_guard<std::mutex> lock(presentMutex);
                // A WriteChanges operation at the front refers to an entry of operationsChangePool
                // by id, which is given back before the operations holding that id are cleared.
                if (present.operations.front().type == FramebufferOperation::Type::WriteChanges) {
                    operationsChangePool.release(present.operations.front().writeChanges.changeId);
                }
                present.operations.clear();
            }
            // From here on the producer may refill the slot, so the present must not be used after
            // this call.
            threadAdvanceBarrier();
        }
    }
    // Leave a swap-chain image in a layout the window system accepts.
    if (ext.swapChain != nullptr && ext.worker != nullptr && acquireSemaphore != nullptr && !ext.swapChain->isEmpty()) {
        uint32_t textureIndex = 0;
        if (ext.swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
            ruzid::RenderCommandList* list = ext.worker->commandList.get();
            list->begin();
            const ruzid::RenderTextureBarrier barrier{ext.swapChain->getTexture(textureIndex),
                                                      ruzid::RenderTextureLayout::COLOR_WRITE};
            list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
            list->end();
            const ruzid::RenderCommandList* lists[] = {list};
            ruzid::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
            // The submission waits for the acquired image but signals no semaphore, because
            // nothing is presented any more. The fence is what the wait below relies on.
            ext.worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0,
                                                          ext.worker->commandFence.get());
            ext.worker->wait();
        }
    }
}

// Shows one present, which can mean several interpolated pictures in a row. It applies the pending
// framebuffer operations, chooses the target, then draws and presents frame by frame while
// reporting progress to the workload thread. A failure of the swap chain is left in swapChainValid
// for updateSwapChain to deal with on the next present.
void PresentQueue::threadPresent(Present& present, bool& swapChainValid) {
    if (ext.swapChain == nullptr || ext.device == nullptr || ext.worker == nullptr) {
        // Nothing to show on: the present still counts as shown.
        skipInterpolation();
        notifyPresentId(present);
        return;
    }
    SharedQueueResources& shared = *ext.sharedResources;
    RenderWorker* worker = ext.worker;
    hlslpp::float2 resolutionScale;
    EnhancementConfiguration::PresentationMode presentationMode;
    UserConfiguration::Filtering filtering;
    uint32_t gameRate;
    uint32_t targetRate;
    {
        // The settings are copied out so that the lock is not held during drawing and all pictures
        // of this present use the same values.
        std::lock_guard<std::mutex> lock(shared.configurationMutex);
        resolutionScale = shared.resolutionScale;
        presentationMode = shared.enhancementConfig.presentationMode;
        filtering = shared.userConfig.filtering;
        gameRate = shared.gameRate;
        targetRate = shared.targetRate;
    }
    RenderTargetManager& targetManager = shared.renderTargetManager;
    FramebufferManager& fbManager = shared.framebufferManager;
    const uint32_t S = targetManager.multisampling.sampleCount;
    InterpolationProgress* progress;
    {
        std::lock_guard<std::mutex> lock(shared.interpolationMutex);
        // Picks the progress entry once. The pointer serves the whole present even if
        // interpolationIndex moves on meanwhile, and its counters are read and written under
        // interpolationMutex.
        progress = &shared.interpolationProgress[shared.interpolationIndex];
    }

    if (!present.operations.empty()) {
        std::lock_guard<std::mutex> lock(presentMutex);
        RenderWorkerExecution execution(worker);
        // Applied before the framebuffer is looked up, so the choice below and the picture shown
        // include what these operations changed.
        fbManager.performOperations(worker, operationsChangePool, nullptr, ext.shaderLibrary, nullptr,
                                    present.operations, targetManager, resolutionScale, 0, 0, nullptr);
    }

    // The framebuffer to show and how many frames it has.
    RenderTarget* target = nullptr;
    uint32_t frames = 1;
    // Created unlocked. It is taken further down just for the paths that read a live target rather
    // than a sequence of interpolated frames.
    std::unique_lock<std::mutex> targetLock(shared.renderTargetMutex, std::defer_lock);
    const VI& vi = present.vi;
    if (vi.visible()) {
        // Leaving this null forces the path that shows the RDRAM copy. That also overrules a
        // debugger selection, because the condition below needs both pointers.
        Framebuffer* fbVI = presentFromRDRAM ? nullptr : fbManager.find(vi.fbAddress());
        Framebuffer* chosen = fbVI;
        if (present.debugFramebufferSelected) {
            if (Framebuffer* debug = fbManager.find(present.debugFramebufferAddress)) {
                chosen = debug;
            }
        }
        if (chosen != nullptr && fbVI != nullptr) {
            std::vector<uint32_t> candidates;
            {
                std::lock_guard<std::mutex> lock(shared.managerMutex);
                candidates = shared.earlyPresentCandidates;
            }
            for (const uint32_t address : candidates) {
                Framebuffer* F = fbManager.find(address);
                if (F == nullptr) {
                    continue;
                }
                F->presentSelected = false;
                bool found = false;
                if (!present.debugFramebufferSelected &&
                    presentationMode == EnhancementConfiguration::PresentationMode::SkipBuffering) {
                    for (const VIHistory::Entry& entry : viHistory.entries) {
                        // With SkipBuffering, a candidate whose address, width and size were
                        // displayed before with a compatible VI is shown now, without waiting for
                        // the game to switch to it. frameCounter is compared with a width here, in
                        // line with the pushVI calls below, which pass a width as their second
                        // value.
                        if (F->addressStart == entry.vi.fbAddress() && F->width == entry.frameCounter &&
                            F->siz == entry.vi.fbSiz() && entry.vi.compatibleWith(vi)) {
                            chosen = F;
                            found = true;
                            break;
                        }
                    }
                }
                // Stops at the first candidate that matches the history or is already the chosen
                // framebuffer, and marks it as selected.
                if (found || F == chosen) {
                    chosen->presentSelected = true;
                    break;
                }
            }
            // A selected framebuffer can have interpolated frames, so their number comes from the
            // progress entry and is at least 1. Otherwise the target is shown as it is, once, and
            // the mutex keeps the workload thread from drawing into it meanwhile.
            const bool presentable = chosen->presentSelected;
            if (presentable) {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                frames = std::max(progress->totalFrames, 1u);
            } else {
                targetLock.lock();
                frames = 1;
            }
            const RenderTargetKey key(chosen->addressStart, chosen->width, chosen->siz, Framebuffer::Type::Color);
            target = targetManager.get(key, true);
            // An empty target leaves nothing to sample, and the screen is then just cleared to
            // black.
            if (target->isEmpty()) {
                // If the last write to this memory was depth, the colour target is out of date and
                // that content is copied in first.
                target = nullptr;
            } else if (chosen->isLastWriteDifferent(Framebuffer::Type::Color)) {
                RenderWorkerExecution execution(worker);
                queue_detail::loadOtherKind(worker, targetManager, *chosen, target, Framebuffer::Type::Color,
                                            ext.shaderLibrary);
            }
            // The history grows when the VI differs from the newest entry. Paused repeats are kept
            // out so that they do not influence the matching above.
            if (!present.paused && viHistory.top().vi != vi) {
                viHistory.pushVI(vi, fbVI->width);
            }
        } else {
            // Not tracked: shown from the RDRAM copy.
            const hlslpp::uint2 size = vi.fbSize();
            viFramebuffer.addressStart = vi.fbAddress();
            viFramebuffer.width = size.x;
            viFramebuffer.height = size.y;
            viFramebuffer.siz = uint8_t(vi.fbSiz());
            targetLock.lock();
            const RenderTargetKey key(viFramebuffer.addressStart, size.x, viFramebuffer.siz, Framebuffer::Type::Color);
            target = targetManager.get(key, true);
            if (size.x != 0 && size.y != 0) {
                RenderWorkerExecution execution(worker);
                target->resize(worker, size.x, size.y);
                // RDRAM rows come in native size, so scale and multiplier are set back in case the
                // target was used at a higher resolution before.
                target->resolutionScale = hlslpp::float2(1.0f, 1.0f);
                target->downsampleMultiplier = 1;
                viFramebuffer.nativeTarget.resetBufferHistory();
                target->clearColorTarget(worker);
                // The copy stops at the end of RDRAM: only the whole rows it holds are
                // read, and the rest of the picture stays cleared.
                const uint32_t rowBytes = viFramebuffer.imageRowBytes(size.x);
                // With 640 bytes per row and 100000 bytes of data, 156 whole rows are read even if
                // the picture has 240. The test for zero row bytes prevents a division by zero.
                const uint32_t rows =
                    rowBytes > 0 ? uint32_t(std::min<size_t>(present.fbBytes.size() / rowBytes, size.y)) : 0;
                if (rows > 0) {
                    FramebufferChange* change =
                        viFramebuffer.readChangeFromBytes(worker, changePool, Framebuffer::Type::Color, 0,
                                                          present.fbBytes.data(), 0, rows, ext.shaderLibrary);
                    if (change != nullptr) {
                        target->copyFromChanges(worker, *change, size.x, rows, 0, ext.shaderLibrary);
                    }
                }
            } else {
                target = nullptr;
            }
            // Comes after the execution scope has closed, because the change recorded in it was
            // taken from this pool.
            changePool.reset();
            if (!present.paused && viHistory.top().vi != vi) {
                viHistory.pushVI(vi, size.x);
            }
            frames = 1;
        }
    }

    ruzid::RenderSwapChain* swapChain = ext.swapChain;
    // Empty on the first present and after updateSwapChain has resized, so the framebuffers always
    // belong to the current textures.
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const ruzid::RenderTexture* texture = swapChain->getTexture(i);
            ruzid::RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(ext.device->createFramebuffer(desc));
        }
    }

    // Without multisampling, frame 0 is the real target and frame 1 uses interpolation target 0.
    // With it, each frame has its own interpolation target, so frame 2 uses index 2 instead of 1.
    const int32_t offset = S < 2 ? -1 : 0;
    // The time between pictures in nanoseconds: a target rate of 60 gives 16666666. A rate of 0
    // gives 0, and the sleep below is skipped.
    const int64_t frameNanos = targetRate != 0 ? 1000000000 / int64_t(targetRate) : 0;
    for (uint32_t i = 0; i < frames; i++) {
        uint32_t consumed = 0;
        bool hasImage = true;
        RenderTarget* frameTarget = target;
        if (frames > 1 && (S > 1 || i > 0)) {
            const uint32_t count = uint32_t(int32_t(i) + offset);
            std::unique_lock<std::mutex> lock(shared.interpolationMutex);
            // Ends when the wanted frame is rendered, when the workload thread has finished
            // without reaching it, or when either thread stops.
            shared.interpolationCondition.wait(lock, [&] {
                return progress->renderedFrames > count ||
                       (progress->renderedFrames == count && progress->renderingDone) || shared.workloadThreadStopped ||
                       !threadRunning;
            });
            if (progress->renderedFrames <= count) {
                // The workload thread will not render this frame.
                consumed = progress->totalFrames;
                // Ends the loop after this pass, as count is not above i. For i = 2 and count = 1
                // this gives min(3, 1) = 1. All frames are reported as consumed, so the workload
                // thread does not wait for pictures that will not be shown.
                frames = std::min(i + 1, count);
                hasImage = false;
            } else {
                consumed = progress->presentedFrames + 1;
                frameTarget =
                    count < shared.interpolationTargets.size() ? shared.interpolationTargets[count].get() : nullptr;
            }
        } else {
            // A single picture settles the whole progress entry. When several follow, frame 0 is
            // the real target and uses up no interpolation target, so 0 leaves the counter alone.
            consumed = frames == 1 ? progress->totalFrames : 0;
        }

        bool submitted = false;
        uint32_t textureIndex = 0;
        if (swapChainValid && hasImage) {
            // A failed acquire skips this picture and those after it, but the progress and the
            // present id are still reported below, so no other thread is held up.
            swapChainValid = swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex);
            if (swapChainValid && textureIndex < swapChainFramebuffers.size()) {
                ruzid::RenderCommandList* list = worker->commandList.get();
                ruzid::RenderTexture* swapTexture = swapChain->getTexture(textureIndex);
                list->begin();
                const ruzid::RenderTextureBarrier toWrite{swapTexture, ruzid::RenderTextureLayout::COLOR_WRITE};
                list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
                VIRenderer::RenderParams params;
                params.device = ext.device;
                params.commandList = list;
                params.swapChain = swapChain;
                params.shaderLibrary = ext.shaderLibrary;
                params.filtering = filtering;
                params.vi = &vi;
                ruzid::RenderTexture* texture = nullptr;
                if (frameTarget != nullptr && !frameTarget->isEmpty()) {
                    params.resolutionScale = frameTarget->resolutionScale;
                    const uint32_t d = frameTarget->downsampleMultiplier;
                    // A target rendered larger than needed is reduced first: 1280 wide with a
                    // multiplier of 2 is shown from a texture 640 wide. The size passed on has to
                    // describe the texture that is really sampled.
                    if (d >= 2) {
                        frameTarget->downsampleTarget(worker, ext.shaderLibrary);
                        texture = frameTarget->downsampledTexture.get();
                        params.textureSize = hlslpp::uint2(frameTarget->width / d, frameTarget->height / d);
                        params.downsampleMultiplier = d;
                    } else {
                        frameTarget->resolveTarget(worker, ext.shaderLibrary);
                        texture = frameTarget->getResolvedTexture();
                        params.textureSize = hlslpp::uint2(frameTarget->width, frameTarget->height);
                        params.downsampleMultiplier = 1;
                    }
                }
                ruzid::RenderFramebuffer* framebuffer = swapChainFramebuffers[textureIndex].get();
                list->setFramebuffer(framebuffer);
                list->clearColor(0, ruzid::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
                if (texture != nullptr) {
                    const ruzid::RenderTextureBarrier toRead{texture, ruzid::RenderTextureLayout::SHADER_READ};
                    list->barriers(ruzid::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
                    params.texture = texture;
                    viRenderer->render(params);
                }
                // The hook and then the inspector draw over the picture, into the same framebuffer
                // and before it changes to the present layout.
                if (const RenderHookDraw draw = GetRenderHookDraw()) {
                    draw(list, framebuffer);
                }
                // Held to the end of this block, so past the submission and the wait. The
                // inspector therefore cannot be destroyed while the GPU still uses what it drew.
                std::lock_guard<std::recursive_mutex> inspectorLock(inspectorMutex);
                if (inspector != nullptr) {
                    inspector->draw(list);
                }
                const ruzid::RenderTextureBarrier toPresent{swapTexture, ruzid::RenderTextureLayout::PRESENT};
                list->barriers(ruzid::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
                list->end();
                const ruzid::RenderCommandList* lists[] = {list};
                ruzid::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
                // The submission waits for the image to be acquired and signals the semaphore
                // belonging to this texture, which present waits on further down.
                ruzid::RenderCommandSemaphore* signals[] = {releaseSemaphores[textureIndex].get()};
                worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
                // The frame's resources (the draw hook's too) are free once this returns.
                worker->wait();
                submitted = true;
            }
        }
        // The first picture is the one that reads a live target, and the GPU is done with it by
        // now. Unlocking before the sleep below lets the workload thread start its next frame.
        if (i == 0 && targetLock.owns_lock()) {
            targetLock.unlock();
        }
        if (consumed != 0) {
            {
                std::lock_guard<std::mutex> lock(shared.interpolationMutex);
                // Reported after the GPU wait, so the workload thread can reuse the interpolation
                // target without disturbing a picture still being read.
                progress->presentedFrames = consumed;
            }
            shared.interpolationCondition.notify_all();
        }
        // The present counts as shown with its first picture. Waiting callers go on without
        // sitting through the interpolated ones.
        if (i == 0) {
            notifyPresentId(present);
        }
        if (submitted && swapChainValid) {
            // Pacing applies when more pictures are shown than the game produces: at a target rate
            // of 120, the next one is held until 8333333 nanoseconds after the last. The very
            // first present has no earlier time to measure from.
            if (lastPresentTime != TimePoint{} && targetRate != 0 && targetRate > gameRate) {
                Timer::preciseSleepUntil(lastPresentTime + std::chrono::nanoseconds(frameNanos));
            }
            // Where supported, waits on the swap chain before the time is taken, so the next sleep
            // is measured from a point after that wait.
            if (presentWaitSupported) {
                swapChain->wait();
            }
            lastPresentTime = Timer::current();
            ruzid::RenderCommandSemaphore* releases[] = {releaseSemaphores[textureIndex].get()};
            // A failure here makes the remaining pictures of this present skip drawing, and the
            // next present tries to resize the swap chain.
            swapChainValid = swapChain->present(textureIndex, releases, 1);
            presentTimer.logAndRestart();
        }
    }
    if (targetLock.owns_lock()) {
        targetLock.unlock();
    }
}

} // namespace VE64
