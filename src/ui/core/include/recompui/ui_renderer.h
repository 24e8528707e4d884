// The UI's render interface: turns the UI engine's triangles, scissor rectangles,
// transforms and texture requests into GPU work on the render hardware interface, and
// owns every UI texture (built-in 1x1s, generated atlases, images handed over as
// bytes by name).
//
// Threads: `init` on the renderer's graphics thread; `start`, `end` and every engine
// call on the present thread inside the UI's draw hook; `reset` once the GPU is idle
// (at renderer shutdown). The two queue operations from any thread once `init` has
// run. Other threads release textures only through the engine's deferred
// `Rml::ReleaseTexture(source)`, never through this object.
//
// GPU lifetimes: each frame writes its geometry into two mapped upload buffers from
// offset 0; a buffer outgrown during a frame is kept until the next `start` and then
// destroyed without waiting. That is sound only because the present thread waits for
// each present's fence before it runs the next draw hook, so the previous frame's
// reads have finished by then. Texture uploads are synchronous on the UI's own copy
// queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ruzid {
struct RenderInterface;
struct RenderDevice;
struct RenderCommandList;
struct RenderFramebuffer;
} // namespace ruzid

namespace Rml {
class RenderInterface;
}

namespace recompui {

class RmlRenderInterface_VE64_impl;

class RmlRenderInterface_VE64 {
public:
    RmlRenderInterface_VE64();
    ~RmlRenderInterface_VE64();
    RmlRenderInterface_VE64(const RmlRenderInterface_VE64&) = delete;
    RmlRenderInterface_VE64& operator=(const RmlRenderInterface_VE64&) = delete;

    // Builds the GPU objects (replacing any earlier set).
    void init(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);
    // Destroys them; the GPU must no longer use them.
    void reset();
    // What the engine is given; null before init.
    Rml::RenderInterface* get_rml_interface();

    // A frame drawn into a target of that size with the list. Requires init.
    void start(ruzid::RenderCommandList* list, int width, int height);
    // Closes the frame; with multisampling the UI is composited into the framebuffer
    // here, otherwise it has been drawn into the list's bound framebuffer already.
    void end(ruzid::RenderCommandList* list, ruzid::RenderFramebuffer* framebuffer);

    // Images by name for the engine's image sources: an encoded PNG or DDS file, or
    // raw RGBA8 pixels (rows top to bottom, no padding). Uploaded when the engine
    // first asks for the name; the first image queued under a name stays. Any thread.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                       uint32_t height);

    // The implementation, for the UI state's tests; null before init.
    RmlRenderInterface_VE64_impl* get_impl() { return impl.get(); }

private:
    std::unique_ptr<RmlRenderInterface_VE64_impl> impl;
};

// The 256-byte row rule of texture uploads.
void CalculateTextureRowWidthPadding(uint32_t row_bytes, uint32_t& padded_row_bytes, uint32_t& padding);

} // namespace recompui
