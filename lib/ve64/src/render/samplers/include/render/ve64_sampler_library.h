// The renderer's fixed samplers: a linear and a nearest set, each holding every pairing
// of the wrap, mirror and clamp address modes plus a border sampler. Descriptor sets
// that bake samplers into their layout read them from here. Built once on the setup
// thread; read-only afterwards, from any thread.
#pragma once

#include <memory>

#include "ruzid/render_interface.h"

namespace VE64 {

struct SamplerSet {
    // Named by the address mode in U, then in V.
    std::unique_ptr<ruzid::RenderSampler> wrapWrap;
    std::unique_ptr<ruzid::RenderSampler> wrapMirror;
    std::unique_ptr<ruzid::RenderSampler> wrapClamp;
    std::unique_ptr<ruzid::RenderSampler> mirrorWrap;
    std::unique_ptr<ruzid::RenderSampler> mirrorMirror;
    std::unique_ptr<ruzid::RenderSampler> mirrorClamp;
    std::unique_ptr<ruzid::RenderSampler> clampWrap;
    std::unique_ptr<ruzid::RenderSampler> clampMirror;
    std::unique_ptr<ruzid::RenderSampler> clampClamp;
    std::unique_ptr<ruzid::RenderSampler> borderBorder;

    // Creates the ten samplers of one filter on the device, replacing any held before.
    void setup(ruzid::RenderDevice* device, ruzid::RenderFilter filter, bool anisotropy);
    // The nine wrap/mirror/clamp samplers in the order above (border excluded).
    void wrapMirrorClamp(const ruzid::RenderSampler* out[9]) const;
};

struct SamplerLibrary {
    SamplerSet linear;
    SamplerSet nearest;

    // Nearest first, then linear (with anisotropy).
    void setup(ruzid::RenderDevice* device);
};

} // namespace VE64
