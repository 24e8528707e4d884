// Whole frames on a Vulkan device: display lists of the game's microcode dialect, run by
// the interpreter, closed by the full synchronisation, drawn with the real raster
// shaders and render targets and written back into the console memory given. The
// dialect is recognised by the hashes of placeholder microcode segments the renderer
// writes above the console's 8 MiB. The state is connected to a workload queue, as the
// program connects it, whose thread is not started: the frames are drawn by the full
// synchronisation alone. One test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gbi/ve64_gbi_database.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "hle/ve64_state_renderer.h"
#include "hle/ve64_workload_queue.h"
#include "render/ve64_buffer_uploader.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_render_worker.h"
#include "render/ve64_shader_library.h"
#include "render/ve64_texture_cache.h"
#include "ruzid/render_interface.h"

namespace test_support {

class FullSyncRenderer {
public:
    // The shader library and the raster shader cache, made once for a suite's device.
    static void setUpSuite(ruzid::RenderInterface* renderInterface, ruzid::RenderDevice* device);
    static void tearDownSuite();
    static VE64::RasterShaderCache* shaderCache() { return shaders; }

    // Draws into `rdram` (the console memory, as a test's Rdram holds it) with the
    // frame's work on `worker`; the interpreter runs the game's dialect.
    FullSyncRenderer(ruzid::RenderDevice* device, VE64::RenderWorker* worker, uint8_t* rdram);
    ~FullSyncRenderer();
    FullSyncRenderer(const FullSyncRenderer&) = delete;
    FullSyncRenderer& operator=(const FullSyncRenderer&) = delete;

    VE64::StateRenderer& renderer() { return static_cast<VE64::StateRenderer&>(*state->fullSyncRenderer); }
    // Runs the display list at the physical address once.
    void draw(uint32_t list);
    // Draws the list through the uber pipelines (what a frame draws with before its
    // specialised pipeline exists; the queue's "Ubershaders Only" switch on), then through
    // the specialised ones, made between two frames of it, and calls `check` after the
    // second frame of each: a fault may show only in a frame that follows another.
    void drawInEachPipeline(uint32_t list, const std::function<void()>& check);
    // A 16-bit pixel of a colour image `width` pixels wide.
    uint16_t pixel(uint32_t colorImage, uint32_t width, uint32_t x, uint32_t y) const;

    VE64::Interpreter interpreter;
    VE64::EmulatorConfiguration emulatorConfig;
    VE64::EnhancementConfiguration enhancementConfig;
    VE64::UserConfiguration userConfig;
    std::unique_ptr<VE64::TextureCache> textureCache;
    // Holds the developer switches the state reads; outlives the state.
    VE64::WorkloadQueue queue;
    std::unique_ptr<VE64::State> state;

private:
    static inline VE64::ShaderLibrary* library = nullptr;
    static inline VE64::RasterShaderCache* shaders = nullptr;
    uint8_t* rdram;
    uint32_t miRegister = 0;
    VE64::ScopedTestMicrocodeRows rows;
    std::unique_ptr<VE64::BufferUploader> uploaders[3];
    std::unique_ptr<VE64::RenderWorker> textureDirect;
    std::unique_ptr<VE64::RenderWorker> textureCopy;
};

} // namespace test_support
