#include "hle/ve64_full_sync.h"

#include <algorithm>

namespace VE64 {

namespace {

constexpr uint32_t DecalDepthMode = 0xC00;
constexpr uint32_t DepthCompareAndUpdate = 0x30;
constexpr float DecalBias = 0.02f;

} // namespace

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
    p.lightGroupMaskBits = -1;
    p.diffuseColorMix = interop::float4(0.0f, 0.0f, 0.0f, 0.0f);
    p.enabledAttributes = enabledAttributes;
    if ((otherModeL & DecalDepthMode) == DecalDepthMode) {
        p.depthOrderBias = DecalBias;
        p.depthDecalBias = DecalBias;
    } else if ((otherModeL & DepthCompareAndUpdate) == 0) {
        p.selfLight = interop::float3(1.0f, 1.0f, 1.0f);
        p.lightGroupMaskBits = 0;
    }
    return p;
}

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

uint32_t originalRefreshRate(uint16_t rateOverride, const VIHistory& history) {
    return rateOverride != 0xFFFF ? rateOverride : history.logicalRateFromFactors();
}

std::array<const VIHistory::Entry*, 3> earlyPresentCandidates(const VIHistory& history) {
    std::array<const VIHistory::Entry*, 3> order = {&history.top(), nullptr, nullptr};
    size_t count = 1;
    for (const VIHistory::Entry& entry : history.entries) {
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
