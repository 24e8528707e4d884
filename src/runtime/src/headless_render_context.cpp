/*
 * Answers the renderer interface with constants and empty bodies: valid and update_config return
 * true, the framerate is 60 and the scale 1. The factory ignores its arguments, so the object
 * holds no pointer to RDRAM or the window and has no state to set up or tear down.
 */
#include "zorv/runtime/headless_render_context.h"

namespace zorv::runtime {

namespace {

class HeadlessRenderContext final : public zaduzudavov::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const zaduzudavov::renderer::GraphicsConfig&,
                       const zaduzudavov::renderer::GraphicsConfig&) override {
        return true;
    }
    void enable_instant_present() override {}
    void send_dl(const zaduzudavov::OSTask*) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

} // namespace

std::unique_ptr<zaduzudavov::renderer::RendererContext>
create_headless_render_context(uint8_t*, zaduzudavov::renderer::WindowHandle, bool) {
    return std::make_unique<HeadlessRenderContext>();
}

} // namespace zorv::runtime
