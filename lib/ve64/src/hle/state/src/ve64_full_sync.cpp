/*
 * Turns recorded draw calls, tiles and display history into the values a full synchronisation
 * works with: the shader flag word, the texture path of a tile, the extra shading parameters, and
 * the refresh rate and present order. The functions keep no state; results come back as return
 * values or through reference arguments. validateTile can clear the rawTMEM that shaderFlags
 * reads, so flags describe a tile's final path if the tile was validated first.
 * applyExtraAttributes lays chosen fields over a set such as the one defaultExtraParams makes.
 */
#include "hle/ve64_full_sync.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/ve64_blender.h"
#include "shared/ve64_color_combiner.h"

namespace VE64 {

namespace {

constexpr uint32_t DecalDepthMode = 0xC00;
constexpr uint32_t DepthCompareAndUpdate = 0x30;
constexpr float DecalBias = 0.02f;
constexpr uint32_t TextureLODBit = 1u << 16;

// The texels one axis of a tile samples: up to the end of what the call's texture
// coordinates reach, cut by a clamp at the tile's bounds, or the mask when the range
// does not fit in it.
uint32_t sampledSize(int32_t minTexcoord, int32_t maxTexcoord, uint8_t shift, uint8_t cm, uint8_t mask, uint16_t ul,
                     uint16_t lr) {
    // Stands for an unbounded end. It is held in 64 bits, so the subtractions and comparisons
    // below cannot overflow.
    constexpr int64_t Widest = std::numeric_limits<int32_t>::max();
    int64_t low = -Widest, high = Widest;
    // An inverted range means no texture coordinates were recorded. Both ends then stay unbounded,
    // and the clamp or the mask decides the size.
    if (minTexcoord <= maxTexcoord) {
        const double scale = ShiftScaleMap[shift & 15];
        // Tile bounds are in quarter texels, so ul / 4 is the tile's origin in whole texels. The
        // range becomes relative to that origin, rounded outwards.
        low = static_cast<int64_t>(std::floor(scale * minTexcoord)) - ul / 4;
        high = static_cast<int64_t>(std::ceil(scale * maxTexcoord)) - ul / 4;
    }
    // With a mask of 0 there is no wrap size, so the tile clamps even without its clamp bit.
    const bool clamped = (cm & 2) != 0 || mask == 0;
    if (clamped) {
        low = std::max<int64_t>(low, 0);
        // The quarter-texel extent rounded up to whole texels: ul 0 and lr 125 give 128 >> 2 = 32.
        high = std::min<int64_t>(high, (int64_t(lr) - int64_t(ul) + 3) >> 2);
    }
    // Capping the exponent at 15 keeps the size at 32768 or less, which fits the 16-bit sample
    // sizes.
    const int64_t maskTexels = mask == 0 ? 0 : int64_t(1) << std::min<uint8_t>(mask, 15);
    // A range that leaves the masked span wraps, so the whole span is needed. With mask 5 and no
    // clamp, texels -1 to 10 give 32, while 4 to 20 give 20, counted from the tile's origin and
    // not from the low end.
    if (mask != 0 && (low < 0 || high > maskTexels)) {
        return static_cast<uint32_t>(maskTexels);
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(high, 0, 0xFFFF));
}

} // namespace

bool addressesMoreThanTMEM(const LoadTile& t, uint16_t sampleWidth, uint16_t sampleHeight) {
    const bool rgba32 = isRGBA32(t.fmt, t.siz);
    const uint64_t addressed =
        (uint64_t(sampleHeight) * 8 - 8) * t.line + ((uint64_t(sampleWidth) << std::min<uint32_t>(t.siz & 3, 2)) / 2);
    return addressed > (rgba32 ? 2048u : 4096u);
}

// Packs the call's state into one word whose 32 bits are all taken, so another flag needs another
// place. Whatever decodes the word depends on these exact positions. Calls without a perspective
// or orthographic projection ignore the geometry mode and get fixed values for bits 1 to 3.
uint32_t shaderFlags(const DrawCall& call, Projection::Type projectionType, const interop::RDPTile* rdpTiles,
                     const DrawCallTile* callTiles, const ShaderFlagSettings& settings) {
    const bool viewport = projectionType == Projection::Perspective || projectionType == Projection::Orthographic;
    const bool rectangle = projectionType == Projection::Rectangle;
    const uint64_t otherMode = (uint64_t(call.otherMode.H) << 32) | call.otherMode.L;
    uint32_t flags = 0;
    flags |= rectangle ? 1u : 0u;
    flags |= (viewport ? call.noN != 0 : true) ? 1u << 1 : 0u;
    flags |= (viewport && (call.geometryMode & call.cullBothMask) != 0) ? 1u << 2 : 0u;
    flags |= (viewport ? (call.geometryMode & call.shadingSmoothMask) != 0 : true) ? 1u << 3 : 0u;

    // Bits 1 and 2 hold a mode laid out as RDP::forceTrueBilerp stores it: 2 forces true bilinear
    // filtering, while 1 does so just for calls whose own filter is bilinear.
    const uint32_t forcedBilerp = (call.extendedFlags >> 1) & 3;
    const bool bilinearFilter = ((call.otherMode.H >> 12) & 3) == 2;
    if (!settings.threePointFiltering || forcedBilerp == 2 || (forcedBilerp == 1 && bilinearFilter)) {
        flags |= 1u << 4;
    }
    flags |= (interop::Blender::checkEmulationRequirements(otherMode).approximation & 3) << 5;

    const uint32_t tileCount = call.tileCount;
    if (tileCount > 0) {
        const interop::RDPTile& first = rdpTiles[0];
        // A call with one tile uses it for both slots, so the second set of modes is still well
        // defined.
        const interop::RDPTile& second = rdpTiles[tileCount > 1 ? 1 : 0];
        bool uniform = true;
        for (uint32_t i = 1; i < tileCount; i++) {
            const interop::RDPTile& t = rdpTiles[i];
            uniform = uniform && t.cms == first.cms && t.cmt == first.cmt && t.fmt == first.fmt && t.siz == first.siz;
        }
        // Bit 7 marks calls whose level of detail may pick between tiles that differ in wrap modes
        // or format, where one shared set of modes is not enough.
        const bool lod = (call.otherMode.H & TextureLODBit) != 0;
        flags |= (lod && tileCount > 1 && !uniform) ? 1u << 7 : 0u;
        const interop::RDPTile& secondModes = uniform ? first : second;
        flags |= (uint32_t(first.cms) & 3) << 9;
        flags |= (uint32_t(first.cmt) & 3) << 11;
        flags |= (uint32_t(secondModes.cms) & 3) << 13;
        flags |= (uint32_t(secondModes.cmt) & 3) << 15;
        flags |= (uint32_t(first.nativeSampler) & 15) << 19;
        flags |= (uint32_t(secondModes.nativeSampler) & 15) << 23;
        // One raw tile is enough to set the bit for the whole call.
        for (uint32_t i = 0; i < tileCount; i++) {
            flags |= callTiles[i].rawTMEM ? 1u << 8 : 0u;
        }
    }

    const interop::ColorCombiner combiner(static_cast<uint32_t>(call.colorCombiner),
                                          static_cast<uint32_t>(call.colorCombiner >> 32));
    const bool oneCycle = ((call.otherMode.H >> 20) & 3) == 0;
    flags |= combiner.usesTexture(otherMode, 0, oneCycle) ? 1u << 17 : 0u;
    flags |= combiner.usesTexture(otherMode, 1, oneCycle) ? 1u << 18 : 0u;

    using Upscale = UserConfiguration::Upscale2D;
    // Anything but a rectangle is upscaled. A rectangle needs the All setting, the forcing bit 0,
    // or ScaledOnly together with a scale other than one to one.
    const bool upscale = !rectangle || settings.upscale2D == Upscale::All || (call.extendedFlags & 1) != 0 ||
                         (settings.upscale2D == Upscale::ScaledOnly && !call.identityRectScale());
    flags |= upscale ? 1u << 27 : 0u;
    const bool scaleLOD =
        (call.otherMode.H & TextureLODBit) != 0 && (settings.scaleLOD || (call.extendedFlags & 8) != 0);
    flags |= scaleLOD ? 1u << 28 : 0u;
    flags |= settings.usesHDR ? 1u << 29 : 0u;
    flags |= (settings.sampleCountCode & 3) << 30;
    return flags;
}

// Settles how a tile is sampled once the texture coordinates of its call are known: from a tile
// copy, straight from TMEM, or neither. Running it before the coordinates are complete would
// compare against too small a range. The index is used for warnings alone, and those are given in
// developer mode.
void validateTile(DrawCallTile& tile, uint32_t tileIndex, bool developerMode, std::vector<CommandWarning>& warnings) {
    const LoadTile& t = tile.loadTile;
    const auto warn = [&](const char* text) {
        CommandWarning warning = CommandWarning::format(text, tileIndex);
        warning.kind = 1;
        warning.fbPairIndex = tileIndex; // the index, as load warnings keep theirs
        warnings.push_back(std::move(warning));
    };
    if (developerMode) {
        // The same test for clamping as in sampledSize: the clamp bit, or no mask.
        if (((t.cms & 2) != 0 || t.masks == 0) && t.lrs < t.uls) {
            warn("Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value than the "
                 "right coordinate. Only one column of pixels can be used.");
        }
        if (((t.cmt & 2) != 0 || t.maskt == 0) && t.lrt < t.ult) {
            warn("Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than the "
                 "bottom coordinate. Only one row of pixels can be used.");
        }
    }
    if (!tile.tileCopyUsed && !tile.rawTMEM) {
        return;
    }
    const uint32_t width = sampledSize(tile.minTexcoordS, tile.maxTexcoordS, t.shifts, t.cms, t.masks, t.uls, t.lrs);
    const uint32_t height = sampledSize(tile.minTexcoordT, tile.maxTexcoordT, t.shiftt, t.cmt, t.maskt, t.ult, t.lrt);
    if (tile.tileCopyUsed) {
        // A copy must cover all the texels the call reaches. If it falls short in either direction
        // it is dropped, and rawTMEM keeps its value for the check below.
        if (tile.tileCopyWidth < width || tile.tileCopyHeight < height) {
            // The id named the copy; it is no texture hash.
            tile.tileCopyUsed = false;
            tile.tmemHashOrID = 0;
        } else {
            // A copy that is large enough wins over raw TMEM, which also skips the size check
            // below.
            tile.rawTMEM = false;
        }
    }
    // Sizes beyond 4096 usually come from big masks or bounds, so the range really sampled
    // replaces them. With mask 15, no clamp, an origin of 0 and coordinates from 0 to 32 at scale
    // 1, the width becomes 32, and the tile may fit TMEM after all. sampledSize stops at 65535, so
    // the casts lose nothing.
    if (tile.rawTMEM && (tile.sampleWidth > 4096 || tile.sampleHeight > 4096)) {
        tile.sampleWidth = static_cast<uint16_t>(width);
        tile.sampleHeight = static_cast<uint16_t>(height);
        tile.rawTMEM = addressesMoreThanTMEM(t, tile.sampleWidth, tile.sampleHeight);
        if (developerMode && tile.rawTMEM) {
            warn("Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or "
                 "big clamp coordinates. Unable to provide a fast path for texture sampling.");
        }
    }
}

interop::ExtraParams defaultExtraParams(uint32_t otherModeL, uint32_t enabledAttributes, bool rspLightDiffuseMixEnabled,
                                        float rspLightDiffuseMix) {
    interop::ExtraParams p;
    p.rspLightDiffuseMix = rspLightDiffuseMixEnabled ? rspLightDiffuseMix : 0.0f;
    p.reserved = 0;
    p.ignoreNormalFactor = 0.0f;
    p.uvDetailScale = 1.0f;
    p.reflectionFactor = 0.0f;
    p.reflectionFresnelFactor = 1.0f;
    p.roughnessFactor = 0.0f;
    p.refractionFactor = 0.0f;
    p.shadowCatcherFactor = 0.0f;
    p.specularColor = interop::float3(0.5f, 0.5f, 0.5f);
    p.specularExponent = 5.0f;
    p.solidAlphaMultiplier = 1.0f;
    p.shadowAlphaMultiplier = 1.0f;
    p.depthOrderBias = 0.0f;
    p.depthDecalBias = 0.0f;
    p.shadowRayBias = 1.0f;
    p.selfLight = interop::float3(0.0f, 0.0f, 0.0f);
    // All bits set: every light group applies unless the depth modes below or an override change
    // it.
    p.lightGroupMaskBits = -1;
    p.diffuseColorMix = interop::float4(0.0f, 0.0f, 0.0f, 0.0f);
    p.enabledAttributes = enabledAttributes;
    // Both decal bits must be set, since one alone is another depth mode. This is tested first, so
    // a decal without depth compare and update gets the biases and not the self light.
    if ((otherModeL & DecalDepthMode) == DecalDepthMode) {
        p.depthOrderBias = DecalBias;
        p.depthDecalBias = DecalBias;
    } else if ((otherModeL & DepthCompareAndUpdate) == 0) {
        // A call that neither tests nor writes depth gets full self light and no light groups.
        p.selfLight = interop::float3(1.0f, 1.0f, 1.0f);
        p.lightGroupMaskBits = 0;
    }
    return p;
}

// Overwrites just the fields whose bits the source enables, leaving the others as they were. The
// target's own enabledAttributes is not changed, so it does not record what was overridden.
void applyExtraAttributes(interop::ExtraParams& target, const interop::ExtraParams& source) {
    namespace A = ExtraAttribute;
    const uint32_t bits = source.enabledAttributes;
    auto copy = [bits](uint32_t bit, auto& to, const auto& from) {
        if ((bits & bit) != 0) {
            to = from;
        }
    };
    copy(A::IgnoreNormalFactor, target.ignoreNormalFactor, source.ignoreNormalFactor);
    copy(A::UVDetailScale, target.uvDetailScale, source.uvDetailScale);
    copy(A::ReflectionFactor, target.reflectionFactor, source.reflectionFactor);
    copy(A::ReflectionFresnelFactor, target.reflectionFresnelFactor, source.reflectionFresnelFactor);
    copy(A::RoughnessFactor, target.roughnessFactor, source.roughnessFactor);
    copy(A::RefractionFactor, target.refractionFactor, source.refractionFactor);
    copy(A::ShadowCatcherFactor, target.shadowCatcherFactor, source.shadowCatcherFactor);
    copy(A::SpecularColor, target.specularColor, source.specularColor);
    copy(A::SpecularExponent, target.specularExponent, source.specularExponent);
    copy(A::SolidAlphaMultiplier, target.solidAlphaMultiplier, source.solidAlphaMultiplier);
    copy(A::ShadowAlphaMultiplier, target.shadowAlphaMultiplier, source.shadowAlphaMultiplier);
    copy(A::DepthOrderBias, target.depthOrderBias, source.depthOrderBias);
    copy(A::DepthDecalBias, target.depthDecalBias, source.depthDecalBias);
    copy(A::ShadowRayBias, target.shadowRayBias, source.shadowRayBias);
    copy(A::SelfLight, target.selfLight, source.selfLight);
    copy(A::LightGroupMaskBits, target.lightGroupMaskBits, source.lightGroupMaskBits);
    copy(A::DiffuseColorMix, target.diffuseColorMix, source.diffuseColorMix);
    copy(A::RSPLightDiffuseMix, target.rspLightDiffuseMix, source.rspLightDiffuseMix);
}

// 0xFFFF means no override, and the rate then comes from the history. Any other value, 0 included,
// is returned as it is.
uint32_t originalRefreshRate(uint16_t rateOverride, const VIHistory& history) {
    return rateOverride != 0xFFFF ? rateOverride : history.logicalRateFromFactors();
}

// Puts the history's top entry first and the other two after it, the higher frame counter ahead.
// The history must hold exactly three entries: fewer would leave a null that is dereferenced
// below, more would overrun the array.
std::array<const VIHistory::Entry*, 3> earlyPresentCandidates(const VIHistory& history) {
    std::array<const VIHistory::Entry*, 3> order = {&history.top(), nullptr, nullptr};
    size_t count = 1;
    for (const VIHistory::Entry& entry : history.entries) {
        // Compares addresses and not contents, so two entries with equal values are still told
        // apart. It relies on top() referring to an element of entries.
        if (&entry != order[0]) {
            order[count++] = &entry;
        }
    }
    if (order[2]->frameCounter > order[1]->frameCounter) {
        std::swap(order[1], order[2]);
    }
    return order;
}

} // namespace VE64
