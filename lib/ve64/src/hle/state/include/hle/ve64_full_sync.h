// Pieces of the full synchronisation that close a frame, kept apart from the state so
// they can be used and checked on their own: the material parameters every game call
// starts from, the rate the frame was made for and the order in which an early
// present tries the VI snapshots. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ve64_config.h"
#include "hle/ve64_draw_call_tile.h"
#include "hle/ve64_projection.h"
#include "hle/ve64_vi.h"
#include "hle/ve64_workload.h"
#include "render/ve64_shader_description.h"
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

// What a game call's render flags depend on besides the call itself.
struct ShaderFlagSettings {
    UserConfiguration::Upscale2D upscale2D = UserConfiguration::Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    bool scaleLOD = false;
    bool usesHDR = false;
    uint32_t sampleCountCode = 0; // 0-3 for 1, 2, 4 or 8 samples
};

// The render flags of a call drawn in a projection of the given type, with its tiles
// (the draw data's GPU and CPU records from the call's tile index on).
uint32_t shaderFlags(const DrawCall& call, Projection::Type projectionType, const interop::RDPTile* rdpTiles,
                     const DrawCallTile* callTiles, const ShaderFlagSettings& settings);

// Checks one tile before its texture is made: in developer mode the set-ups that
// sample one column or row, or more than TMEM holds, add a warning; a tile copy too
// small for what the call samples is dropped, a raw-TMEM tile that samples a smaller
// area than its sizes say is re-evaluated.
void validateTile(DrawCallTile& tile, uint32_t tileIndex, bool developerMode, std::vector<CommandWarning>& warnings);

// The scale a tile's 4-bit shift applies to its texture coordinates.
inline constexpr float ShiftScaleMap[16] = {1.0f,      0.5f,       0.25f,       0.125f,       0.0625f,       0.03125f,
                                            0.015625f, 0.0078125f, 0.00390625f, 0.001953125f, 0.0009765625f, 32.0f,
                                            16.0f,     8.0f,       4.0f,        2.0f};

// Whether a tile of its sample size addresses more bytes than TMEM holds for it (half
// of TMEM for 32-bit RGBA, whose texels are split between the halves).
bool addressesMoreThanTMEM(const LoadTile& tile, uint16_t sampleWidth, uint16_t sampleHeight);

// The GPU half of a full synchronisation: the uploads of the frame's draw data and
// textures, the geometry pass, the render to RAM and the texture cache's upkeep. The
// state keeps one when a device is set up; without it only the console-side steps run.
// Used on the graphics thread only.
class FullSyncRenderer {
public:
    virtual ~FullSyncRenderer() = default;
    // Queues a specialised pipeline for the description; never waits for it.
    virtual void submitShader(const ShaderDescription& description) = 0;
    virtual bool usesHDR() const = 0;
    // Whether tiles whose addressing the device's samplers can do are sampled through
    // them; otherwise the raster shader addresses every texel itself.
    virtual bool nativeSamplers() const = 0;
    // Uploads the draw data of the workload (its ranges already updated) and, with
    // render to RAM, prepares the geometry pass the first render batch records.
    virtual void uploadDrawData(Workload& workload, bool renderToRAM) = 0;
    // Waits for the uber pipelines.
    virtual void waitForUberShader() = 0;
    // Without render to RAM, after every pair's textures were replayed: copies the draw
    // data to the GPU and waits for the texture uploads.
    virtual void finishUploads(Workload& workload) = 0;
    // Renders the workload's pairs in batches and copies their images back to RDRAM,
    // replaying each pair's textures on the way.
    virtual void renderToRAM(Workload& workload, uint32_t& loadCursor, uint32_t& tileCursor) = 0;
    // The texture cache's eviction for the frame number; true when anything went.
    virtual bool evict(uint64_t frameNumber, std::vector<uint64_t>& evictedHashes) = 0;
    // After a render to RAM: lets the texture cache free again and advances the frame.
    virtual void endRenderToRAM() = 0;
    // Drops every render target and GPU framebuffer and takes the configuration's
    // multisampling.
    virtual void updateMultisampling() = 0;
};

} // namespace VE64
