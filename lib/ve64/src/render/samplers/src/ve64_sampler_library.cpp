/*
 * Fills the sampler sets from one shared description in which just the filter, anisotropy and the
 * U and V address modes vary. The sets own the samplers, and wrapMirrorClamp lends them out as raw
 * pointers in a fixed order.
 */
#include "render/ve64_sampler_library.h"

namespace VE64 {

namespace {

std::unique_ptr<ruzid::RenderSampler> createSampler(ruzid::RenderDevice* device, ruzid::RenderFilter filter,
                                                    bool anisotropy, ruzid::RenderTextureAddressMode u,
                                                    ruzid::RenderTextureAddressMode v) {
    ruzid::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    // Mip levels are blended even in the nearest set; the filter argument governs sampling within
    // a level.
    desc.mipmapMode = ruzid::RenderMipmapMode::LINEAR;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = ruzid::RenderTextureAddressMode::CLAMP;
    // Shifts the choice towards the more detailed level: a computed level of 1.0 becomes 0.75.
    desc.mipLODBias = -0.25f;
    // Has an effect only where anisotropyEnabled is true.
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropy;
    desc.comparisonEnabled = false;
    desc.comparisonFunc = ruzid::RenderComparisonFunction::NEVER;
    // Matters just for the BORDER address mode, so for borderBorder.
    desc.borderColor = ruzid::RenderBorderColor::OPAQUE_BLACK;
    return device->createSampler(desc);
}

} // namespace

// Each assignment destroys the sampler held before, so pointers handed out by an earlier
// wrapMirrorClamp go stale when this runs again.
void SamplerSet::setup(ruzid::RenderDevice* device, ruzid::RenderFilter filter, bool anisotropy) {
    using Mode = ruzid::RenderTextureAddressMode;
    wrapWrap = createSampler(device, filter, anisotropy, Mode::WRAP, Mode::WRAP);
    wrapMirror = createSampler(device, filter, anisotropy, Mode::WRAP, Mode::MIRROR);
    wrapClamp = createSampler(device, filter, anisotropy, Mode::WRAP, Mode::CLAMP);
    mirrorWrap = createSampler(device, filter, anisotropy, Mode::MIRROR, Mode::WRAP);
    mirrorMirror = createSampler(device, filter, anisotropy, Mode::MIRROR, Mode::MIRROR);
    mirrorClamp = createSampler(device, filter, anisotropy, Mode::MIRROR, Mode::CLAMP);
    clampWrap = createSampler(device, filter, anisotropy, Mode::CLAMP, Mode::WRAP);
    clampMirror = createSampler(device, filter, anisotropy, Mode::CLAMP, Mode::MIRROR);
    clampClamp = createSampler(device, filter, anisotropy, Mode::CLAMP, Mode::CLAMP);
    borderBorder = createSampler(device, filter, anisotropy, Mode::BORDER, Mode::BORDER);
}

// Call after setup, or the pointers are null. With wrap, mirror and clamp as 0, 1 and 2, the slot
// is 3 * U + V, so mirrorClamp is slot 5. The descriptor set code relies on this order for its
// binding numbers.
void SamplerSet::wrapMirrorClamp(const ruzid::RenderSampler* out[9]) const {
    const ruzid::RenderSampler* samplers[9] = {wrapWrap.get(),   wrapMirror.get(),   wrapClamp.get(),
                                               mirrorWrap.get(), mirrorMirror.get(), mirrorClamp.get(),
                                               clampWrap.get(),  clampMirror.get(),  clampClamp.get()};
    for (int i = 0; i < 9; i++) {
        out[i] = samplers[i];
    }
}

void SamplerLibrary::setup(ruzid::RenderDevice* device) {
    nearest.setup(device, ruzid::RenderFilter::NEAREST, false);
    linear.setup(device, ruzid::RenderFilter::LINEAR, true);
}

} // namespace VE64
