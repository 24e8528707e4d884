/*
 * Turns the register state held by the RSP and RDP objects into recorded draw calls, and closes
 * the framebuffer pairs those calls draw to. loadDrawState copies the attributes marked in
 * drawStatus into drawCall, flush appends drawCall to the current pair once it has triangles, and
 * submitFramebufferPair looks up the pair's framebuffers and marks their memory as written.
 * drawCall outlives a flush, so unchanged attributes carry over to the next call. checkRDRAM looks
 * for framebuffers changed in RDRAM and queues the resulting operations until the next submitted
 * pair takes them. submitFramebufferPair does not flush, so pending triangles that belong to a
 * pair have to be flushed before it.
 */
#include "hle/ve64_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/ve64_rdram.h"
#include "hle/ve64_full_sync.h"
#include "hle/ve64_interpreter.h"
#include "render/ve64_render_worker.h"
#include "shared/ve64_color_combiner.h"

namespace VE64 {

namespace {

constexpr const char* OverlapLogVariable = "VE64_QMR_FB_OVERLAP_LOG";
constexpr uint32_t ColorSyncLogLimit = 256;
constexpr uint32_t PairSyncLogLimit = 512;
constexpr uint32_t TextureLODBit = 1u << 16;
constexpr uint32_t TLUTMask = 0xC000;
constexpr uint8_t DepthWriteFormat = 5;

// A mask of n stands for 2^n texels, so 5 gives 32. Zero means the axis has no mask and returns 0,
// which callers must handle apart. The cap at 15 keeps the result at 32768 or below, so it fits
// the 16-bit sizes in textureStep.
uint32_t maskSize(uint8_t mask) { return mask == 0 ? 0 : 1u << std::min<uint8_t>(mask, 15); }

// The texels an axis can address when clamped (or unmasked): its bounds, at least one.
uint32_t clampExtent(bool clamped, uint8_t mask, uint16_t ul, uint16_t lr) {
    // Here the mask alone limits the axis. The largest 16-bit value makes the std::min in
    // textureStep pick the mask size.
    if (!clamped && mask != 0) {
        return 0xFFFF;
    }
    // Bounds are in quarter texels with an inclusive end: ul 0 and lr 124 give (124 - 0 + 4) / 4 =
    // 32. The arithmetic is signed so that an end before the start, such as ul 40 and lr 0, gives
    // -9 and is raised to 1 rather than wrapping to a huge width.
    return static_cast<uint32_t>(std::max<int32_t>((int32_t(lr) - int32_t(ul) + 4) / 4, 1));
}

// Whether an axis samples exactly its mask, so the GPU's own sampler can wrap it.
bool axisFits(bool clamped, uint8_t mask, uint16_t ul, uint16_t lr) {
    // Only an axis that is both masked and clamped can fail. With mask 5, bounds 0 to 124 span 32
    // texels and fit; bounds 0 to 252 span 64, so the texture would repeat once before clamping,
    // which a single wrap mode cannot express.
    return mask == 0 || !clamped || ((int32_t(lr) + 4) >> 2) - (int32_t(ul) >> 2) == int32_t(maskSize(mask));
}

// 0 wrap, 1 mirror, 2 clamp.
uint32_t samplerMode(uint8_t cm, uint8_t mask) {
    // Clamp takes precedence over mirror, so a cm of 3 gives 2. An axis without a mask has no size
    // to wrap at and is treated as clamped.
    const uint32_t bits = cm | (mask == 0 ? 2u : 0u);
    return (bits & 2) != 0 ? 2 : (bits & 1);
}

} // namespace

// These counters are static, so the log limits are shared by every State in the process.
std::atomic<uint32_t> State::colorSyncLogCount{0};
std::atomic<uint32_t> State::pairSyncLogCount{0};

State::State(uint8_t* RDRAM, uint32_t* miInterruptRegister, std::function<void()> checkInterrupts)
    : RDRAM(RDRAM), miInterruptRegister(miInterruptRegister), checkInterrupts(std::move(checkInterrupts)) {
    // The config pointers get their defaults before the RSP and RDP are handed this, so they are
    // never null while those two are built and reset.
    ext.emulatorConfig = &defaultEmulatorConfig;
    ext.enhancementConfig = &defaultEnhancementConfig;
    ext.userConfig = &defaultUserConfig;
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    rsp->reset();
    rdp->reset();
    drawCall = DrawCall();
    // The first call loads every attribute, as every call after a reset does.
    drawStatus = DrawStatus(DrawStatus::AllAttributes);
    extended = ExtendedState();
}

State::~State() = default;

// Replaces ext as a whole, including the defaults the constructor set, so null config pointers
// have to be filled in again. That must happen before the sample count update, which dereferences
// userConfig without a test.
void State::setup(const External& external) {
    ext = external;
    if (ext.emulatorConfig == nullptr) {
        ext.emulatorConfig = &defaultEmulatorConfig;
    }
    if (ext.enhancementConfig == nullptr) {
        ext.enhancementConfig = &defaultEnhancementConfig;
    }
    if (ext.userConfig == nullptr) {
        ext.userConfig = &defaultUserConfig;
    }
    updateRenderFlagSampleCount();
}

// Stores the base-2 logarithm of the sample count, so 8 samples give 3. Any other count leaves the
// previous value in place.
void State::updateRenderFlagSampleCount() {
    switch (ext.userConfig->msaaSampleCount()) {
    case 1:
        renderFlagSampleCount = 0;
        break;
    case 2:
        renderFlagSampleCount = 1;
        break;
    case 4:
        renderFlagSampleCount = 2;
        break;
    case 8:
        renderFlagSampleCount = 3;
        break;
    default:
        break;
    }
}

// Copies only what is marked as changed; the rest of drawCall still holds the values of earlier
// calls. A register write that does not set its mark is therefore not seen here.
void State::loadDrawState() {
    const DrawStatus& s = drawStatus;
    using A = DrawAttribute;
    if (s.isChanged(A::Combine)) {
        drawCall.colorCombiner = rdp->combine();
    }
    if (s.isChanged(A::OtherMode)) {
        drawCall.otherMode.L = rdp->otherMode.L;
        drawCall.otherMode.H = rdp->otherMode.H;
    }
    if (s.isChanged(A::GeometryMode)) {
        drawCall.geometryMode = rsp->geometryMode();
    }
    if (s.isChanged(A::PrimColor)) {
        drawCall.primColor = rdp->primColor();
        drawCall.primLOD = rdp->primLOD();
    }
    if (s.isChanged(A::PrimDepth)) {
        drawCall.primDepth = rdp->primDepth();
    }
    if (s.isChanged(A::EnvColor)) {
        drawCall.envColor = rdp->envColor();
    }
    if (s.isChanged(A::FogColor)) {
        drawCall.fogColor = rdp->fogColor();
    }
    if (s.isChanged(A::FillColor)) {
        drawCall.fillColor = rdp->fillColor();
    }
    if (s.isChanged(A::BlendColor)) {
        drawCall.blendColor = rdp->blendColor();
    }
    if (s.isChanged(A::Convert)) {
        std::copy(rdp->convertK.begin(), rdp->convertK.end(), drawCall.convertK);
    }
    if (s.isChanged(A::Key)) {
        drawCall.keyCenter = rdp->keyCenter;
        drawCall.keyScale = rdp->keyScale;
    }
    if (s.isChanged(A::Scissor)) {
        // The scissor fields live in parallel arrays, so they are read at one index to stay a
        // matching set.
        const int32_t i = rdp->scissorIndex();
        drawCall.scissorRect = rdp->scissorRects[i];
        drawCall.scissorMode = rdp->scissorModes[i];
        drawCall.scissorLeftOrigin = rdp->scissorLeftOrigins[i];
        drawCall.scissorRightOrigin = rdp->scissorRightOrigins[i];
    }
    if (s.isChanged(A::Lights)) {
        // Kept in State rather than in drawCall; flush reads it to decide whether to pass the
        // light block on.
        lightsActive = rsp->lightCount > 0;
    }
    if (s.isChanged(A::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (s.isChanged(A::Extended)) {
        drawCall.vertexTestZ = rsp->extended.vertexTestZ;
        drawCall.testZIndex = rsp->extended.testZIndex;
    }
    if (s.isChanged(A::ExtendedRDPFlags)) {
        drawCall.extendedFlags = rdp->extendedFlags;
    }
    // Last, so the tiles see the combiner and other mode just loaded.
    if (s.isChanged(A::Texture) || s.isChanged(A::Combine) || s.isChanged(A::OtherMode)) {
        textureStep();
    }
    // s refers to drawStatus itself, so the marks can only be cleared after the last test.
    drawStatus.reset();
}

// Remembers one result, keyed by both the combiner and the other mode, because consecutive calls
// often share them. known stays false until the first result is stored, so unset fields are not
// taken for a match.
uint32_t State::sampledTileCount(uint64_t combinerWords, uint64_t otherMode) {
    SampledTiles& last = lastSampledTiles;
    if (!last.known || last.combiner != combinerWords || last.otherMode != otherMode) {
        const interop::ColorCombiner combiner(static_cast<uint32_t>(combinerWords),
                                              static_cast<uint32_t>(combinerWords >> 32));
        // Tiles are consecutive from the call's first one, so using texture 1 needs two tiles even
        // if texture 0 is not read.
        last.count =
            combiner.usesTexture(otherMode, 1, false) ? 2 : (combiner.usesTexture(otherMode, 0, false) ? 1 : 0);
        last.combiner = combinerWords;
        last.otherMode = otherMode;
        last.known = true;
    }
    return last.count;
}

// Appends tile records for the current call to two parallel arrays, rdpTiles for the GPU and
// callTiles for the CPU side, both indexed from drawCall.tileIndex. New entries are added on each
// run, so tiles named by calls already recorded stay unchanged. It then assigns new load
// operations to the call, even when no tile is sampled.
void State::textureStep() {
    Workload& w = workload();
    DrawData& data = w.drawData;
    const uint64_t otherMode = (uint64_t(drawCall.otherMode.H) << 32) | drawCall.otherMode.L;
    uint32_t tileCount;
    if ((drawCall.otherMode.H & TextureLODBit) != 0) {
        tileCount = drawCall.textureLevels;
    } else {
        tileCount = sampledTileCount(drawCall.colorCombiner, otherMode);
    }

    // A call that samples nothing names no tiles (its index stays): otherwise the earlier
    // call's tiles would still be widened by this call's geometry.
    drawCall.tileCount = tileCount;
    if (tileCount > 0) {
        const uint32_t tileIndex = static_cast<uint32_t>(data.rdpTiles.size());
        // Without a GPU half the record says what a sampler could do.
        const bool nativeSamplers = fullSyncRenderer == nullptr || fullSyncRenderer->nativeSamplers();
        drawCall.tileIndex = tileIndex;
        // Both arrays grow to the same length before the loop takes references into them. Growing
        // either one inside the loop could leave those references dangling.
        data.rdpTiles.resize(tileIndex + tileCount);
        data.callTiles.resize(tileIndex + tileCount);
        for (uint32_t i = 0; i < tileCount; i++) {
            // Tile numbers wrap at 8: with textureTile 7, the second tile is tile 0.
            const uint32_t rdpTileIndex = (drawCall.textureTile + i) & 7;
            const LoadTile& t = rdp->tiles[rdpTileIndex];
            interop::RDPTile& gpu = data.rdpTiles[tileIndex + i];
            DrawCallTile& cpu = data.callTiles[tileIndex + i];
            gpu = interop::RDPTile();
            cpu = DrawCallTile();
            // A tile with no line length keeps its slot with default values, so tileIndex + i
            // still belongs to tile i.
            if (t.line == 0) {
                continue;
            }
            const bool rgba32 = isRGBA32(t.fmt, t.siz);
            const uint32_t siz = t.siz & 3;
            cpu.valid = true;
            cpu.loadTile = t;
            cpu.tlut = drawCall.otherMode.H & TLUTMask;
            // line counts 64-bit words. At 16 bits (siz 2) a word holds 4 texels, so a line of 8
            // is 32 texels wide. RGBA32 splits its texels between the two halves of TMEM, so a
            // line holds only 16 bits of each; the shift of 5 - 3 also gives 4 texels per word.
            cpu.lineWidth = static_cast<uint16_t>(uint32_t(t.line) << (rgba32 ? 5 - siz : 4 - siz));
            const bool clampS = (t.cms & 2) != 0, clampT = (t.cmt & 2) != 0;
            const uint32_t maskS = t.masks != 0 ? maskSize(t.masks) : 0xFFFF;
            const uint32_t maskT = t.maskt != 0 ? maskSize(t.maskt) : 0xFFFF;
            // The smaller of mask and clamp range wins: mask 5 with clamped bounds 0 to 252 gives
            // min(32, 64) = 32. Without a mask, 0xFFFF lets the bounds decide.
            cpu.sampleWidth = static_cast<uint16_t>(std::min(maskS, clampExtent(clampS, t.masks, t.uls, t.lrs)));
            cpu.sampleHeight = static_cast<uint16_t>(std::min(maskT, clampExtent(clampT, t.maskt, t.ult, t.lrt)));
            cpu.rawTMEM = addressesMoreThanTMEM(t, cpu.sampleWidth, cpu.sampleHeight);

            gpu.fmt = t.fmt;
            gpu.siz = t.siz;
            // line and tmem count 64-bit words, while the GPU record holds bytes.
            gpu.stride = int32_t(t.line) * 8;
            gpu.address = int32_t(t.tmem) * 8;
            gpu.palette = t.palette;
            gpu.masks = int32_t(maskSize(t.masks));
            gpu.maskt = int32_t(maskSize(t.maskt));
            gpu.shifts = ShiftScaleMap[t.shifts & 15];
            gpu.shiftt = ShiftScaleMap[t.shiftt & 15];
            gpu.uls = float(t.uls);
            gpu.ult = float(t.ult);
            gpu.lrs = float(t.lrs);
            gpu.lrt = float(t.lrt);
            gpu.cms = t.cms | (t.masks == 0 ? 2 : 0);
            gpu.cmt = t.cmt | (t.maskt == 0 ? 2 : 0);
            // With texturing off, the GPU record shrinks to its upper-left corner and clamps both
            // axes. The CPU record keeps the tile's full extent.
            if (drawCall.textureOn == 0) {
                gpu.lrs = gpu.uls;
                gpu.lrt = gpu.ult;
                gpu.cms |= 2;
                gpu.cmt |= 2;
            }

            const FramebufferManager::TileCopyMatch match =
                framebufferManager.checkTileCopyTMEM(t.tmem, cpu.lineWidth, t.siz, t.fmt, t.palette);
            // Set from the match even when the GPU copy is not used below, as when copyWithGPU is
            // off or the match has no width.
            cpu.syncRequired = match.fromFramebuffer;
            if (emulatorConfig().copyWithGPU && match.width != 0) {
                cpu.tileCopyUsed = true;
                cpu.tmemHashOrID = match.tileCopyId;
                cpu.tileCopyWidth = static_cast<uint16_t>(match.width);
                cpu.tileCopyHeight = static_cast<uint16_t>(match.height);
                // A palette lookup forces reinterpretation even if the match does not ask for it,
                // since the copied texels then serve as palette indices.
                cpu.reinterpretTile = match.reinterpret || cpu.tlut != 0;
                cpu.reinterpretSiz = match.siz;
                cpu.reinterpretFmt = match.fmt;
                gpu.nativeSampler = 0;
            } else {
                // tmemHashOrID has two meanings: a tile copy's ID when tileCopyUsed is set,
                // otherwise this replacement hash.
                cpu.tmemHashOrID = rdp->tileReplacementHashes[rdpTileIndex];
                if (nativeSamplers && axisFits(clampS, t.masks, t.uls, t.lrs) &&
                    axisFits(clampT, t.maskt, t.ult, t.lrt)) {
                    // Packs the two modes into 1 to 9, leaving 0 for no native sampler. Wrap on S
                    // with clamp on T gives 1 + 0 * 3 + 2 = 3; clamp on both gives 9.
                    gpu.nativeSampler = 1 + samplerMode(t.cms, t.masks) * 3 + samplerMode(t.cmt, t.maskt);
                } else {
                    gpu.nativeSampler = 0;
                }
            }
        }
    }

    const uint32_t n = static_cast<uint32_t>(data.loadOperations.size());
    // The first m loads already belong to a call. The min keeps the subtraction below from
    // wrapping if the list has become shorter than the stored count.
    const uint32_t m = std::min(w.loadOperationsAttributed, n);
    // Adds up because this step can run several times before a flush. With 2 loads already
    // counted, m = 7 and n = 10, the count becomes 5 and the start 10 - 5 = 5, one continuous
    // range ending at the newest load.
    drawCall.loadOperationCount += n - m;
    drawCall.loadOperationStart = n - std::min(drawCall.loadOperationCount, n);
    w.loadOperationsAttributed = n;
}

// Records the pending call and prepares drawCall for the next one. Without triangles it changes
// nothing, so loads gathered so far stay with the next call that draws.
void State::flush() {
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload& w = workload();
    // With no pair or projection to hold it, the call is dropped, but its per-call fields are
    // still reset below. The pair count is tested first because the index is only meaningful when
    // a pair exists.
    const bool canRecord = w.fbPairCount > 0 && w.fbPairs[w.currentFramebufferPairIndex()].projectionCount > 0;
    if (canRecord) {
        FramebufferPair& pair = w.fbPairs[w.currentFramebufferPairIndex()];
        drawCall.cullBothMask = rsp->cullBothMask;
        drawCall.shadingSmoothMask = rsp->shadingSmoothMask;
        drawCall.noN = rsp->noN ? 1 : 0;
        drawCall.drawStatus = drawStatus;
        drawCall.callIndex = w.gameCallCount++;
        pair.addGameCallOf(drawCall);

        Projection& projection = pair.projections[pair.projectionCount - 1];
        // The first call drawn under a sprite command stores its position, and later ones only
        // raise the count. This follows addGameCallOf so that the last index in the projection is
        // the call just added.
        if (spriteCommand.command != 0) {
            if (spriteCommand.gameCallCount == 0) {
                spriteCommand.fbPairIndex = static_cast<int32_t>(w.fbPairCount) - 1;
                spriteCommand.projectionIndex = pair.projectionCount - 1;
                spriteCommand.gameCallIndex = static_cast<int32_t>(projection.gameCallCount) - 1;
            }
            spriteCommand.gameCallCount++;
        }

        // The call's light block as its vertices recorded it: the directional lights,
        // then the ambient light.
        const std::vector<interop::RSPLight>& recorded = w.drawData.rspLights;
        // The sum is made in 64 bits so that it cannot wrap and pass the size test. A block
        // reaching past the recorded lights is skipped.
        const uint64_t blockEnd = uint64_t(rsp->lightIndexStart) + rsp->lightIndexCount;
        if (lightsActive && rsp->lightIndexCount > 0 && blockEnd <= recorded.size()) {
            const bool pointLights = rsp->pointLighting && (rsp->geometryMode() & (1u << 22)) != 0;
            // Stops one short of the end: start 4 and count 3 give blockEnd 7, so lights 4 and 5
            // are processed here and light 6 is the ambient one.
            for (uint32_t i = rsp->lightIndexStart; i + 1 < blockEnd; i++) {
                projection.lightManager.processLight(recorded[i], pointLights);
            }
            projection.lightManager.processAmbientLight(recorded[blockEnd - 1]);
        }

        // A value of 1 opens a tested range and 2 closes it. Only the calls in between add their
        // three indices per triangle; the calls that open or close it do not.
        if (drawCall.vertexTestZ == 2) {
            extended.vertexTestZActive = false;
        } else if (drawCall.vertexTestZ == 1) {
            extended.vertexTestZActive = true;
        } else if (extended.vertexTestZActive) {
            w.testZIndexCount += 3 * drawCall.triangleCount;
        }
    }

    drawCall.triangleCount = 0;
    drawCall.loadOperationStart = 0;
    drawCall.loadOperationCount = 0;
    drawCall.rectDsdx = 0;
    drawCall.rectDtdy = 0;
    // An empty range, with the minimum above the maximum, so the first matrix index folded in sets
    // both ends.
    drawCall.minWorldMatrix = 0xFFFF;
    drawCall.maxWorldMatrix = 0;
}

// Hands the queued operations and discards to the pair, then empties the queues so that the next
// pair does not repeat them.
void State::flushFramebufferOperations(FramebufferPair& pair) {
    pair.startFbOperations.insert(pair.startFbOperations.end(), pendingOperations.begin(), pendingOperations.end());
    pair.discards.insert(pair.discards.end(), pendingDiscards.begin(), pendingDiscards.end());
    pendingOperations.clear();
    pendingDiscards.clear();
}

// Closes the current pair once; a second call for the same pair returns early. A pair that drew
// nothing skips the framebuffer work but still takes the queued operations and counts as
// submitted.
void State::submitFramebufferPair(FramebufferPair::FlushReason reason) {
    Workload& w = workload();
    if (w.fbPairSubmitted >= w.fbPairCount) {
        return;
    }
    const uint32_t pairIndex = w.currentFramebufferPairIndex();
    FramebufferPair& pair = w.fbPairs[pairIndex];
    if (pair.submitted) {
        return;
    }
    pair.flushReason = reason;
    flushFramebufferOperations(pair);

    if (!pair.drawColorRect.isEmpty()) {
        const uint32_t width = pair.colorImage.width;
        uint32_t colorHeight = static_cast<uint32_t>(std::max(pair.drawColorRect.bottom(true), 0));
        const auto narrowWidth = [&](const FixedRect& r) {
            return static_cast<uint32_t>(std::clamp<int32_t>(r.right(true), 0, int32_t(width)));
        };
        // A draw of a single row counts only up to its right edge: on a 320-wide image, one row
        // ending at x = 64 gives a width of 64. Taller draws count full rows.
        const uint32_t colorWidth = colorHeight < 2 ? narrowWidth(pair.drawColorRect) : width;
        // In this addressing mode a 320-wide image is held to 240 rows, so a draw reaching row 256
        // does not ask for a taller framebuffer. The depth lookup below uses the same height.
        if (rsp->qmr.addressingMode && width == 320 && colorHeight > 240) {
            colorHeight = 240;
        }
        Framebuffer& color = framebufferManager.get(pair.colorImage.address, pair.colorImage.siz, width, colorHeight);
        // The change flags have to be copied to the pair before clearChanged drops them.
        pair.colorFormatChanged = color.widthChanged || color.sizChanged || color.rdramChanged;
        const bool log = std::getenv(OverlapLogVariable) != nullptr;
        if (pair.colorFormatChanged && log && colorSyncLogCount.fetch_add(1) < ColorSyncLogLimit) {
            fprintf(stderr, "[VE64] color fb %08X flags: width=%d siz=%d rdram=%d\n", pair.colorImage.address,
                    int(color.widthChanged), int(color.sizChanged), int(color.rdramChanged));
        }
        color.clearChanged();
        color.addDitherPatterns(pair.ditherPatternCounts);

        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            // Depth is looked up as 16-bit pixels with the color image's width and height. color
            // is used again further down, so the reference from the first get must stay valid
            // across this one.
            depth = &framebufferManager.get(pair.depthImage.address, 2, width, colorHeight);
            pair.depthFormatChanged = depth->widthChanged || depth->sizChanged || depth->rdramChanged;
            depth->clearChanged();
            if (!pair.drawDepthRect.isNull()) {
                // depthWidth stays 0 when the depth rectangle is null, which skips the depth write
                // below even if depthWrite is set.
                depthWidth = colorHeight < 2 ? narrowWidth(pair.drawDepthRect) : width;
            }
            if (pairIndex > 0) {
                FramebufferPair& previous = w.fbPairs[pairIndex - 1];
                // Depth is commonly cleared by filling it as a 16-bit color image. That only shows
                // once the next pair uses the same address for depth, so the earlier pair is
                // marked afterwards.
                if (previous.colorImage.address == pair.depthImage.address && previous.colorImage.siz == 2 &&
                    previous.clearOnly) {
                    previous.depthClear = true;
                }
            }
        }

        // Testing syncRequired as well lets pairs that already needed a sync reach the log.
        if (pair.colorFormatChanged || pair.depthFormatChanged || pair.syncRequired) {
            pair.syncRequired = true;
            if (log && pairSyncLogCount.fetch_add(1) < PairSyncLogLimit) {
                fprintf(stderr,
                        "[VE64] fbPair %d sync: colorFmtChg=%d addr=%06X w=%u siz=%u | depthFmtChg=%d addr=%06X | "
                        "reason=%d\n",
                        int(pairIndex), int(pair.colorFormatChanged), pair.colorImage.address, width,
                        unsigned(pair.colorImage.siz), int(pair.depthFormatChanged), pair.depthImage.address,
                        int(reason));
            }
        }

        // One stamp serves both color and depth, so neither appears newer than the other.
        const uint64_t stamp = framebufferManager.nextWriteTimestamp();
        const auto written = [&](Framebuffer& fb, uint32_t rowWidth, uint8_t format) {
            const uint32_t bytes = fb.height * fb.imageRowBytes(rowWidth);
            // Guards the unsigned subtraction: 1000 modified bytes less 640 written leaves 360,
            // while 500 less 640 gives 0. RAMBytes, in contrast, only grows here.
            fb.modifiedBytes = fb.modifiedBytes > bytes ? fb.modifiedBytes - bytes : 0;
            fb.RAMBytes = std::max(fb.RAMBytes, bytes);
            fb.lastWriteFmt = format;
            fb.lastWriteTimestamp = stamp;
            framebufferManager.changeRAM(fb, fb.addressStart, fb.addressStart + bytes);
        };
        written(color, colorWidth, pair.colorImage.fmt);
        if (depth != nullptr && pair.depthWrite && depthWidth != 0) {
            written(*depth, depthWidth, DepthWriteFormat);
        }
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    pair.submitted = true;
    w.fbPairSubmitted++;
}

// Null means the stack was already empty, so callers have to test the result before following it.
DisplayList* State::popReturnAddress() {
    if (returnStack.empty()) {
        return nullptr;
    }
    DisplayList* top = returnStack.back();
    returnStack.pop_back();
    return top;
}

// Repeating the current word continues its run, so its calls gather under one command. For a new
// word, the flush comes first so that triangles already pending are counted under the old command.
void State::startSpriteCommand(uint64_t word) {
    if (word == spriteCommand.command) {
        return;
    }
    flush();
    spriteCommand = SpriteCommandState();
    spriteCommand.command = word;
}

void State::endSpriteCommand() {
    if (spriteCommand.command == 0) {
        return;
    }
    // The flush may raise gameCallCount, so it has to precede the test; otherwise the last pending
    // call would be left out. A command that drew nothing leaves no record.
    flush();
    if (spriteCommand.gameCallCount > 0) {
        SpriteCommand record;
        record.fbPairIndex = static_cast<uint32_t>(spriteCommand.fbPairIndex);
        record.projectionIndex = spriteCommand.projectionIndex;
        record.gameCallIndex = static_cast<uint32_t>(spriteCommand.gameCallIndex);
        record.gameCallCount = static_cast<uint32_t>(spriteCommand.gameCallCount);
        record.command = spriteCommand.command;
        workload().spriteCommands.push_back(record);
    }
    spriteCommand = SpriteCommandState();
}

// With addressingMode set, the address wraps at 8 MB, so 0x80001000 becomes 0x1000. An address
// still outside RDRAM gives null, which callers must handle.
uint8_t* State::fromRDRAM(uint32_t address) const {
    if (rsp->qmr.addressingMode) {
        address &= 0x7FFFFFu;
    }
    return address < RDRAMSize ? RDRAM + address : nullptr;
}

// Raises the DP bit before the callback, so the callback finds it set. The OR keeps other pending
// interrupts, and both the register and the callback are optional.
void State::dpInterrupt() {
    if (miInterruptRegister != nullptr) {
        *miInterruptRegister |= 0x20;
    }
    if (checkInterrupts) {
        checkInterrupts();
    }
}

// Works as dpInterrupt does, with the SP bit.
void State::spInterrupt() {
    if (miInterruptRegister != nullptr) {
        *miInterruptRegister |= 0x01;
    }
    if (checkInterrupts) {
        checkInterrupts();
    }
}

// An opcode of 0 switches the extension off. Without an interpreter the call has no effect.
void State::enableExtendedGBI(uint8_t opcode) {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = opcode;
    }
}

void State::disableExtendedGBI() { enableExtendedGBI(0); }

void State::setTexcoordWrapPoint(int16_t s, int16_t t) {
    // The inputs are in quarter units, so an s of 130 becomes 32.5.
    extended.texcoordWrapPoint = hlslpp::float2(float(s) / 4.0f, float(t) / 4.0f);
}

// Extended state is spread over this object, the RSP and the RDP, and the three have to be cleared
// together.
void State::clearExtended() {
    extended = ExtendedState();
    rsp->clearExtended();
    rdp->clearExtended();
}

// submitFramebufferPair copies both values into the pair, which ties it to the display list that
// was running.
void State::noteDisplayListStart(uint32_t address) {
    displayListAddress = address;
    displayListCounter++;
}

// Does its work once for each time rdramCheckPending is set. storeRAM comes before checkRAM, which
// fills changedFramebuffers. The check runs even without a render worker or shader library; only
// the upload needs them.
void State::checkRDRAM() {
    if (!rdramCheckPending) {
        return;
    }
    Workload& w = workload();
    framebufferManager.storeRAM(w.fbStorage, RDRAM, w.currentFramebufferPairIndex());
    framebufferManager.checkRAM(RDRAM, changedFramebuffers, true);
    RenderWorker* worker = ext.framebufferGraphicsWorker;
    if (!changedFramebuffers.empty() && worker != nullptr && ext.shaderLibrary != nullptr) {
        // Lives to the end of this block, so it spans the upload.
        RenderWorkerExecution execution(worker);
        framebufferManager.uploadRAM(worker, changedFramebuffers.data(), changedFramebuffers.size(), w.fbChangePool,
                                     RDRAM, true, pendingOperations, pendingDiscards, ext.shaderLibrary);
    }
    framebufferManager.performDiscards(pendingDiscards);
    rdramCheckPending = false;
}

// With a ring in use, index picks a ring entry; otherwise only index 0 is valid and means the
// current workload. Any other index returns the counts as constructed.
InterpreterState::WorkloadCounts State::workloadCounts(uint32_t index) const {
    WorkloadCounts counts;
    const Workload* w = ringWriteCursor != nullptr ? (index < workloadRing.size() ? &workloadRing[index] : nullptr)
                                                   : (index == 0 ? currentWorkload : nullptr);
    if (w != nullptr) {
        const DrawData& data = w->drawData;
        counts.vertices = data.worldIndices.size();
        counts.triangles = data.faceIndices.size() / 3;
        counts.loads = data.loadOperations.size();
    }
    return counts;
}

// The result points at this object's own timers, so it must not outlive the State.
std::array<NamedTimer, 3> State::profilingTimers() const {
    return {{{"Display List (CPU)", &dlCpuProfiler},
             {"Update Screen (CPU)", &screenCpuProfiler},
             {"Update Screen (VI Changed)", &screenVIProfiler}}};
}

// Raises the ID before storing it, so the target gets a new number. Only these fields are set; the
// target's recorded data is not cleared here.
void State::advanceWorkload(Workload& target, bool paused) {
    workloadId++;
    target.workloadId = workloadId;
    target.presentId = presentId;
    target.debuggerRenderer = debuggerInspector.renderer;
    target.debuggerCamera = debuggerInspector.camera;
    target.paused = paused;
}

} // namespace VE64
