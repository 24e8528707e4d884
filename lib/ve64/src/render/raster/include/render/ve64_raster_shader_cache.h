// Turns the stream of draw states the display lists need into specialised raster
// pipelines in the background, so a frame never waits for one: the interpreter submits
// descriptions, the "VE64 Shader" threads compile them, and draws use the specialised
// pipeline once it is stored, the uber pipelines until then. Owns the uber shader.
//
// Threads: `submit` from the interpreter's thread, `getGPUShader` from the workload
// thread, `setup`, `waitForAll` and `destroyAll` from the setup thread; all may run at
// once. The submission, queue and shader mutexes are never held together. `submit` never
// blocks on a compilation. For development, "VE64_QMR_SHADER_CAPTURE" names a file that
// receives one line per newly submitted description.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "render/ve64_raster_shader.h"
#include "render/ve64_raster_shader_uber.h"
#include "render/ve64_shader_description.h"

namespace VE64 {

struct ShaderLibrary;

class RasterShaderCache {
public:
    // The thread counts for H hardware threads (0 or 1 read as 1).
    static uint32_t compileThreadCountFor(uint32_t hardwareThreads);
    static uint32_t uberThreadCountFor(uint32_t hardwareThreads);

    // Starts the compile threads; touches no device.
    RasterShaderCache(uint32_t compileThreadCount, uint32_t uberThreadCount);
    // Stops the compile threads (each finishes at most the one compilation it took), then
    // releases the rest.
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // Waits until the compile threads are idle, then replaces the uber shader and the
    // device, format and multisampling they build with; on SPIR-V reads the generic
    // modules; opens the capture file the first time. Before the first setup, submissions
    // are ignored.
    void setup(ruzid::RenderDevice* device, ruzid::RenderShaderFormat shaderFormat, const ShaderLibrary& shaderLibrary,
               const ruzid::RenderMultisampling& multisampling);
    void submit(const ShaderDescription& description);
    // The compiled shader of that description, or null while it is not (or could not be)
    // made. It lives until destroyAll.
    RasterShader* getGPUShader(const ShaderDescription& description);
    RasterShaderUber* getGPUShaderUber() const { return shaderUber.get(); }
    size_t shaderCount();
    // Disabling also empties the queue; the dropped hashes stay submitted until destroyAll.
    void setCompilationEnabled(bool enabled);
    // Blocks until the queue is empty and every compile thread is idle.
    void waitForAll();
    // Destroys every specialised shader and forgets every submission; call waitForAll first.
    void destroyAll();

private:
    class CompilationThread {
    public:
        explicit CompilationThread(RasterShaderCache* cache);
        // Stops (if not yet asked to) and joins.
        ~CompilationThread();
        // Asks the thread to stop after the compilation it is in, if any, and the one it
        // may take in the same pass.
        void requestStop();
        CompilationThread(const CompilationThread&) = delete;
        CompilationThread& operator=(const CompilationThread&) = delete;

    private:
        void loop();

        RasterShaderCache* cache;
        std::atomic<bool> running{true};
        std::thread thread;
    };

    void compile(const ShaderDescription& description);

    // Written by setup while no compile thread is busy (under the queue mutex).
    ruzid::RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> shaderUber;
    std::unique_ptr<OptimizerCacheSPIRV> optimizerCache;
    ruzid::RenderShaderFormat shaderFormat = ruzid::RenderShaderFormat::UNKNOWN;
    ruzid::RenderMultisampling multisampling;
    std::atomic<bool> setUp{false};

    std::mutex submissionMutex;
    std::unordered_set<uint64_t> submittedHashes;
    std::ofstream captureFile;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<ShaderDescription> descriptionQueue;
    uint32_t busyThreads = 0;

    std::mutex shaderMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaderMap;

    std::atomic<bool> compilationEnabled{true};
    uint32_t compileThreadCount = 0;
    uint32_t uberThreadCount = 0;
    std::vector<std::unique_ptr<CompilationThread>> compileThreads;
};

} // namespace VE64
