// Draws the picture the console's video interface shows into the swap-chain image:
// aspect ratio kept, centred, scaled to fit the window, filtered as the user chose and
// gamma-corrected as the VI registers ask.
//
// Threads: used only on the present thread. `render` records into a command list whose
// framebuffer is already the swap-chain image's, after the caller moved the texture
// to the shader-read layout.
#pragma once

#include <cstdint>
#include <memory>

#include <hlslmath/hlslmath.h>

#include "common/ve64_config.h"
#include "hle/ve64_vi.h"
#include "render/ve64_descriptor_sets.h"
#include "render/ve64_shader_library.h"
#include "ruzid/render_interface.h"

namespace VE64 {

class VIRenderer {
public:
    struct RenderParams {
        ruzid::RenderDevice* device = nullptr;
        ruzid::RenderCommandList* commandList = nullptr;
        ruzid::RenderTexture* texture = nullptr; // resolved or downsampled target; never null
        ruzid::RenderSwapChain* swapChain = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        hlslpp::float2 resolutionScale = {1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        hlslpp::uint2 textureSize;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        const VI* vi = nullptr;
        // Place the picture by the VI's framebuffer size; otherwise as 320 × 240.
        bool useVISize = true;
    };

    // Records the draw. A picture or window with a side of 0 records nothing.
    void render(const RenderParams& params);

    // Where the picture lands in the window. A picture or window with a side of 0 gives
    // an empty viewport and scissor.
    static void getViewportAndScissor(const ruzid::RenderSwapChain* swapChain, const VI* vi,
                                      hlslpp::float2 resolutionScale, uint32_t downsampleMultiplier, bool useVISize,
                                      ruzid::RenderViewport& viewport, ruzid::RenderRect& scissor);

    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const ruzid::RenderSampler* descriptorSetSampler = nullptr; // not owned
};

} // namespace VE64
