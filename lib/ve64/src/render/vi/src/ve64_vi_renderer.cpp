/*
 * Fits the picture into the window and records one draw for it. render first asks
 * getViewportAndScissor for the placement and stops if that is empty, then picks pipeline and
 * sampler by the filtering choice, binds the texture and pushes sizes and gamma as constants. The
 * descriptor set and the sampler it was built with are the only state kept between calls. The
 * placement is a static function of its arguments, so it can be computed without drawing.
 */
#include "render/ve64_vi_renderer.h"

#include <algorithm>
#include <cmath>

#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

// Halves away from zero; the inputs are finite window coordinates.
int32_t nearestPixel(float value) { return int32_t(std::round(value)); }

} // namespace

void VIRenderer::render(const RenderParams& params) {
    ruzid::RenderViewport viewport;
    ruzid::RenderRect scissor;
    getViewportAndScissor(params.swapChain, params.vi, params.resolutionScale, params.downsampleMultiplier,
                          params.useVISize, viewport, scissor);
    if (!(viewport.width > 0.0f && viewport.height > 0.0f)) {
        return;
    }

    const ShaderLibrary* library = params.shaderLibrary;
    // Values outside the three choices filter linearly.
    const ShaderLibraryEntry* entry = &library->videoInterfaceLinear;
    const ruzid::RenderSampler* sampler = library->samplerLibrary.linear.borderBorder.get();
    switch (params.filtering) {
    case UserConfiguration::Filtering::Nearest:
        entry = &library->videoInterfaceNearest;
        sampler = library->samplerLibrary.nearest.borderBorder.get();
        break;
    case UserConfiguration::Filtering::Linear:
        break;
    case UserConfiguration::Filtering::AntiAliasedPixelScaling:
        // Keeps the linear sampler, so switching between this and Linear does not rebuild the
        // descriptor set, while switching to or from Nearest does.
        entry = &library->videoInterfacePixel;
        break;
    }

    // The sampler is immutable in the set's layout, so the set follows the sampler.
    if (descriptorSet == nullptr || descriptorSetSampler != sampler) {
        descriptorSet = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSetSampler = sampler;
    }
    // Set on every call, because the texture can differ from the last one while the set is kept.
    descriptorSet->get()->setTexture(descriptorSet->gInput, params.texture, ruzid::RenderTextureLayout::SHADER_READ);

    ruzid::RenderCommandList* list = params.commandList;
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);

    const hlslpp::uint2 fbSize = params.vi->fbSize();
    // At least 1, so a multiplier of 0 cannot divide by zero.
    const float multiplier = float(std::max(params.downsampleMultiplier, 1u));
    interop::VideoInterfaceCB constants;
    // A 320 × 240 framebuffer at scale 4 with a multiplier of 2 gives 640 × 480.
    constants.videoResolution = {params.resolutionScale.x * float(fbSize.x) / multiplier,
                                 params.resolutionScale.y * float(fbSize.y) / multiplier};
    constants.textureResolution = {float(params.textureSize.x), float(params.textureSize.y)};
    constants.gamma = params.vi->gamma();

    list->setPipeline(entry->pipeline.get());
    list->setGraphicsPipelineLayout(entry->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptorSet->get(), 0);
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    // No vertex data is bound, so the vertex shader has to derive its three positions from the
    // vertex index.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

void VIRenderer::getViewportAndScissor(const ruzid::RenderSwapChain* swapChain, const VI* vi,
                                       hlslpp::float2 resolutionScale, uint32_t downsampleMultiplier, bool useVISize,
                                       ruzid::RenderViewport& viewport, ruzid::RenderRect& scissor) {
    // Written before any early return, so the caller gets an empty placement and not stale values.
    viewport = ruzid::RenderViewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    scissor = ruzid::RenderRect{};

    const hlslpp::uint2 fbSize = vi->fbSize();
    const hlslpp::float2 picture =
        useVISize ? hlslpp::float2(float(fbSize.x), float(fbSize.y)) : hlslpp::float2(320, 240);
    const float multiplier = float(std::max(downsampleMultiplier, 1u));
    const hlslpp::float2 s = {picture.x * resolutionScale.x / multiplier, picture.y * resolutionScale.y / multiplier};
    const float windowWidth = float(swapChain->getWidth());
    const float windowHeight = float(swapChain->getHeight());
    // A VI without a mode has no picture, and a minimised window no area: nothing to
    // place (and the fit factor would divide by 0).
    if (!(s.x > 0.0f && s.y > 0.0f && windowWidth > 0.0f && windowHeight > 0.0f) || !std::isfinite(s.x) ||
        !std::isfinite(s.y)) {
        // The negated comparison sends NaN here as well; infinity passes the test against 0 and
        // needs the finite checks.
        return;
    }

    // Full height when the window is wider than the picture, else full width; unrounded.
    const float k = windowWidth / windowHeight > s.x / s.y ? windowHeight / s.y : windowWidth / s.x;
    // Fractions of the picture: x and y are the corner, z and w the size. k comes from the
    // uncropped picture, so cropping trims edges without zooming or moving the rest. In the
    // example above, y = 0.1 and w = 0.8 give top 108 and bottom 972.
    const hlslpp::float4 crop = vi->cropRectangle();
    const float cx = windowWidth / 2.0f;
    const float cy = windowHeight / 2.0f;
    const float left = cx + (crop.x * s.x - s.x / 2.0f) * k;
    const float top = cy + (crop.y * s.y - s.y / 2.0f) * k;
    const float right = cx + ((crop.x + crop.z) * s.x - s.x / 2.0f) * k;
    const float bottom = cy + ((crop.y + crop.w) * s.y - s.y / 2.0f) * k;
    viewport = ruzid::RenderViewport{left, top, right - left, bottom - top, 0.0f, 1.0f};
    // The viewport keeps its fractions while the scissor needs whole pixels. A 320 × 240 picture
    // in a 1365 × 768 window starts at 170.5, and its scissor at 171.
    scissor = ruzid::RenderRect{nearestPixel(left), nearestPixel(top), nearestPixel(right), nearestPixel(bottom)};
}

} // namespace VE64
