/*
 * Compiles specialised raster pipelines on background threads and hands out the ones that are
 * ready. A description passes from submit, which drops repeats by hash, through descriptionQueue
 * to a compilation thread, whose compile stores the result in shaderMap for getGPUShader to find.
 * submit accepts nothing until setup has run. queueMutex guards the queue and busyThreads,
 * submissionMutex the hashes and the capture file, shaderMutex the map. The one condition
 * variable, queueChanged, serves both idle threads and callers waiting for the work to end.
 */
#include "render/ve64_raster_shader_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/ve64_timer.h"
#include "render/ve64_shader_library.h"

namespace VE64 {

// Half the hardware threads, but at least one; a count of 0 is taken as 1. So 0 gives 1, 5 gives 2
// and 8 gives 4.
uint32_t RasterShaderCache::compileThreadCountFor(uint32_t hardwareThreads) {
    const uint32_t h = std::max(hardwareThreads, 1u);
    return std::max(h, 2u) / 2;
}

uint32_t RasterShaderCache::uberThreadCountFor(uint32_t hardwareThreads) {
    const uint32_t h = std::max(hardwareThreads, 1u);
    // Leaves two hardware threads free when there are more than three: 8 gives 6, 4 gives 2, 3
    // gives 1. The test also keeps the unsigned h - 2 from reaching 0 or wrapping.
    return h > 3 ? h - 2 : 1;
}

// busyThreads starts at the full count because each thread's loop begins by subtracting itself.
// Until every thread has reached its first wait, the cache counts as busy.
RasterShaderCache::RasterShaderCache(uint32_t compileThreadCount_, uint32_t uberThreadCount_)
    : busyThreads(compileThreadCount_), compileThreadCount(compileThreadCount_), uberThreadCount(uberThreadCount_) {
    for (uint32_t i = 0; i < compileThreadCount; i++) {
        compileThreads.push_back(std::make_unique<CompilationThread>(this));
    }
}

RasterShaderCache::~RasterShaderCache() {
    // Every thread is told first, so none goes on compiling while another is joined.
    for (const auto& thread : compileThreads) {
        thread->requestStop();
    }
    // Joins the threads here, while the mutexes, the queue and the uber shader's layout that they
    // use still exist.
    compileThreads.clear();
    captureFile.close();
}

void RasterShaderCache::setup(ruzid::RenderDevice* device_, ruzid::RenderShaderFormat shaderFormat_,
                              const ShaderLibrary& shaderLibrary, const ruzid::RenderMultisampling& multisampling_) {
    {
        // The compile threads build with the uber shader's layout and these settings, so
        // none may be busy while they change.
        std::unique_lock lock(queueMutex);
        // An empty queue is not enough: a thread may have popped the last description and still be
        // compiling it. The lock is then kept to the end of the block, so no thread can take new
        // work meanwhile.
        queueChanged.wait(lock, [this] { return descriptionQueue.empty() && busyThreads == 0; });
        device = device_;
        shaderFormat = shaderFormat_;
        multisampling = multisampling_;
        shaderUber.reset();
        shaderUber =
            std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary, uberThreadCount);
        optimizerCache.reset();
        if (shaderFormat == ruzid::RenderShaderFormat::SPIRV) {
            optimizerCache = std::make_unique<OptimizerCacheSPIRV>();
            if (!optimizerCache->initialize()) {
                std::fprintf(stderr,
                             "[VE64] The raster shaders could not be read; draws stay on the uber pipelines.\n");
            }
        }
    }
    {
        const std::lock_guard lock(submissionMutex);
        const char* path = std::getenv("VE64_QMR_SHADER_CAPTURE");
        // An empty path counts as unset. A file that is already open is kept, since opening it
        // again on a second setup would truncate the capture.
        if (path != nullptr && path[0] != '\0' && !captureFile.is_open()) {
            captureFile.open(path, std::ios::out | std::ios::trunc);
        }
    }
    setUp.store(true, std::memory_order_release);
}

void RasterShaderCache::submit(const ShaderDescription& description) {
    // Tested before the hash is recorded, so a description turned away here can be submitted again
    // later.
    if (!compilationEnabled.load(std::memory_order_acquire) || !setUp.load(std::memory_order_acquire)) {
        return;
    }
    const uint64_t hash = description.hash();
    {
        const std::lock_guard lock(submissionMutex);
        if (!submittedHashes.insert(hash).second) {
            return;
        }
        if (captureFile.is_open()) {
            captureFile << description.ccL << ' ' << description.ccH << ' ' << description.omL << ' ' << description.omH
                        << ' ' << description.flags << '\n';
            captureFile.flush();
        }
    }
    {
        const std::lock_guard lock(queueMutex);
        descriptionQueue.push_back(description);
    }
    // Wakes all, because waitForAll and setup wait on the same variable: a single wake-up could go
    // to one of them and leave the description without a thread.
    queueChanged.notify_all();
}

// Null while the shader is queued, compiling or failed. The map keeps ownership, so the pointer
// lasts only until destroyAll or until a new compile of the same hash replaces the entry.
RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& description) {
    const std::lock_guard lock(shaderMutex);
    const auto found = shaderMap.find(description.hash());
    return found != shaderMap.end() ? found->second.get() : nullptr;
}

size_t RasterShaderCache::shaderCount() {
    const std::lock_guard lock(shaderMutex);
    return shaderMap.size();
}

void RasterShaderCache::setCompilationEnabled(bool enabled) {
    compilationEnabled.store(enabled, std::memory_order_release);
    if (!enabled) {
        {
            const std::lock_guard lock(queueMutex);
            // Drops only waiting descriptions; a compile already under way runs to its end and
            // still stores its shader.
            descriptionQueue.clear();
        }
        queueChanged.notify_all();
    }
}

void RasterShaderCache::waitForAll() {
    std::unique_lock lock(queueMutex);
    queueChanged.wait(lock, [this] { return descriptionQueue.empty() && busyThreads == 0; });
}

// Forgetting the hashes lets the same descriptions be submitted and compiled again. The queue is
// left alone, so the map stays empty only if no work is pending.
void RasterShaderCache::destroyAll() {
    {
        const std::lock_guard lock(shaderMutex);
        shaderMap.clear();
    }
    const std::lock_guard lock(submissionMutex);
    submittedHashes.clear();
}

void RasterShaderCache::compile(const ShaderDescription& description) {
    // Reads the settings without a lock: the calling thread counts as busy, and setup waits for
    // that count to reach 0. shaderMutex is taken only afterwards, so lookups do not wait for a
    // pipeline build.
    auto shader = std::make_unique<RasterShader>(device, description, shaderUber->pipelineLayout.get(), shaderFormat,
                                                 multisampling, optimizerCache.get());
    if (!shader->usable()) {
        // Not stored: its draws stay on the uber pipelines, and the hash stays submitted so
        // the failure is not repeated every frame.
        std::fprintf(stderr, "[VE64] The raster pipeline of shader %016llx could not be made.\n",
                     static_cast<unsigned long long>(description.hash()));
        return;
    }
    const std::lock_guard lock(shaderMutex);
    shaderMap[description.hash()] = std::move(shader);
}

// The thread may enter loop before this constructor returns, so the members loop reads must be
// declared ahead of thread.
RasterShaderCache::CompilationThread::CompilationThread(RasterShaderCache* cache_)
    : cache(cache_), thread(&CompilationThread::loop, this) {}

RasterShaderCache::CompilationThread::~CompilationThread() {
    requestStop();
    thread.join();
}

void RasterShaderCache::CompilationThread::requestStop() {
    {
        // Under the queue mutex, so a thread between its check and its wait cannot miss it.
        const std::lock_guard lock(cache->queueMutex);
        running.store(false);
    }
    cache->queueChanged.notify_all();
}

void RasterShaderCache::CompilationThread::loop() {
    Thread::setCurrentThreadName("VE64 Shader");
    while (running.load()) {
        std::unique_lock lock(cache->queueMutex);
        // Going idle comes first on every pass. With 4 threads the count falls from 4 to 0 as they
        // start, rises to 1 when one takes a description, and returns to 0 on its next pass, where
        // the notification releases waitForAll.
        cache->busyThreads--;
        cache->queueChanged.notify_all();
        cache->queueChanged.wait(lock, [this] { return !running.load() || !cache->descriptionQueue.empty(); });
        cache->busyThreads++;
        // The wait ends with an empty queue only after a stop request, so the loop condition then
        // ends the thread.
        if (cache->descriptionQueue.empty()) {
            continue;
        }
        // Copied, since pop_front destroys the queued element. The lock is released before
        // compiling so that other threads can take work and submit can add more.
        const ShaderDescription description = cache->descriptionQueue.front();
        cache->descriptionQueue.pop_front();
        lock.unlock();
        cache->compile(description);
    }
}

} // namespace VE64
