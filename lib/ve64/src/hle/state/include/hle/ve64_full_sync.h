// Pieces of the full synchronisation that close a frame, kept apart from the state so
// they can be used and checked on their own: the material parameters every game call
// starts from, the rate the frame was made for and the order in which an early
// present tries the VI snapshots. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "hle/ve64_vi.h"
#include "shared/ve64_extra_params.h"

namespace VE64 {

// The enabledAttributes bits of a material preset, one per member it sets.
namespace ExtraAttribute {
constexpr uint32_t IgnoreNormalFactor = 0x1;
constexpr uint32_t UVDetailScale = 0x2;
constexpr uint32_t ReflectionFactor = 0x4;
constexpr uint32_t ReflectionFresnelFactor = 0x8;
constexpr uint32_t RoughnessFactor = 0x10;
constexpr uint32_t RefractionFactor = 0x20;
constexpr uint32_t ShadowCatcherFactor = 0x40;
constexpr uint32_t SpecularColor = 0x80;
constexpr uint32_t SpecularExponent = 0x100;
constexpr uint32_t SolidAlphaMultiplier = 0x200;
constexpr uint32_t ShadowAlphaMultiplier = 0x400;
constexpr uint32_t DepthOrderBias = 0x800;
constexpr uint32_t ShadowRayBias = 0x2000;
constexpr uint32_t SelfLight = 0x4000;
constexpr uint32_t LightGroupMaskBits = 0x8000;
constexpr uint32_t DiffuseColorMix = 0x10000;
constexpr uint32_t RSPLightDiffuseMix = 0x20000;
constexpr uint32_t DepthDecalBias = 0x40000; // 0x1000 sets nothing
} // namespace ExtraAttribute

// The parameters a game call starts from: decal depth (other-mode low bits 10-11 both
// set) biases depth by 0.02; a call that neither compares nor updates depth (bits 4
// and 5 clear) lights itself fully and joins no light group. enabledAttributes is kept
// as recorded.
interop::ExtraParams defaultExtraParams(uint32_t otherModeL, uint32_t enabledAttributes, bool rspLightDiffuseMixEnabled,
                                        float rspLightDiffuseMix);
// Copies into `target` each member whose bit is set in the source's enabledAttributes;
// the unnamed member and enabledAttributes itself are never copied.
void applyExtraAttributes(interop::ExtraParams& target, const interop::ExtraParams& source);

// The rate the frame was made for: the override unless it is 0xFFFF (none), else the VI
// history's logical rate.
uint32_t originalRefreshRate(uint16_t rateOverride, const VIHistory& history);

// The VI snapshots an early present compares a framebuffer with: the newest first,
// then the older ones by age, newest first, so a stale snapshot cannot win over a
// newer one.
std::array<const VIHistory::Entry*, 3> earlyPresentCandidates(const VIHistory& history);

} // namespace VE64
