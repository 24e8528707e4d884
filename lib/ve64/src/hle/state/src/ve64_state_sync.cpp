// The full synchronisation that closes a frame: the console-side steps, with the GPU
// work left to the state's FullSyncRenderer when one is set up.
#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include <xxhash.h>

#include "hle/ve64_full_sync.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "shared/ve64_blender.h"

namespace VE64 {

namespace {

// The cycle type is the two-bit field at bits 20 and 21 of the other mode's high word; 3 is the
// fill cycle.
constexpr uint32_t FillCycle = 3;
constexpr uint32_t CycleTypeShift = 20;
constexpr uint16_t TMEMBytes = 4096;
// Palettes live in the upper half of the 4096 bytes of texture memory.
constexpr uint16_t TLUTOffset = 2048;

// The reinterpretation a tile asks of a copy, as the framebuffer manager's map keys it.
// Hashed as its raw bytes, so the tail padding is a named member: left to the compiler
// it would hold whatever the stack held, and equal reinterpretations would not meet.
struct ReinterpretationKey {
    // Takes the tile's ID while it still names the source copy; fullSyncFramebufferPairTiles later
    // replaces that ID with the result's.
    uint64_t tileCopyId = 0;
    uint64_t tlutHash = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    // The defaults change no coordinate: shift 0 and a mask of all ones. Index 0 is S and index 1
    // is T, and only S is ever given other values below.
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t padding = 0;
};
// Two 8-byte IDs, four single bytes, four 4-byte words of shift and mask and the 4-byte padding
// make 40.
static_assert(sizeof(ReinterpretationKey) == 40);
static_assert(std::has_unique_object_representations_v<ReinterpretationKey>, "every byte of the key is a field");

// A power of two of at least 2 texels per pixel, as the rectangle's s5.10 step says;
// 0 for any other step.
uint32_t wholeTexelStep(int16_t dsdx) {
    // The step has 10 fraction bits, so any of the low ten being set means a fractional step. Zero
    // and negative steps are turned down here too.
    if (dsdx <= 0 || (dsdx & 0x3FF) != 0) {
        return 0;
    }
    const uint32_t step = uint32_t(dsdx) >> 10;
    // 4096 is a step of 4 and is returned. 1024 is a step of 1 and 3072 a step of 3, and both give
    // 0.
    return step >= 2 && (step & (step - 1)) == 0 ? step : 0;
}

} // namespace

// Replays the pair's texture loads in call order and, once a call's loads are in texture memory,
// gives its tiles their final texture IDs. The cursors belong to the caller and run on from pair
// to pair, so a load is replayed once even if several calls name it. The pair may gain operations,
// so this must run before the pair is rendered.
void State::fullSyncFramebufferPairTiles(Workload& w, FramebufferPair& pair, uint32_t& loadCursor,
                                         uint32_t& tileCursor) {
    DrawData& data = w.drawData;
    for (uint32_t p = 0; p < pair.projectionCount; p++) {
        const Projection& projection = pair.projections[p];
        for (uint32_t c = 0; c < projection.gameCallCount; c++) {
            const DrawCall& call = projection.gameCalls[c].callDesc;
            // The end is held to the list's size. A call whose loads were all replayed for an
            // earlier call has an end at or below the cursor, and the loop does nothing.
            const uint32_t loadEnd = std::min<uint32_t>(call.loadOperationStart + call.loadOperationCount,
                                                        static_cast<uint32_t>(data.loadOperations.size()));
            for (; loadCursor < loadEnd; loadCursor++) {
                const LoadOperation& op = data.loadOperations[loadCursor];
                // The load uses the tile descriptor as it was when the load was recorded, so it is
                // put back first. There are eight descriptors, hence the mask.
                rdp->tiles[op.descriptorIndex & 7] = op.tile;
                switch (op.type) {
                case LoadOperation::Type::Tile:
                    rdp->loadTileOperation(op.tile, op.texture, false);
                    break;
                case LoadOperation::Type::Block:
                    rdp->loadBlockOperation(op.tile, op.texture, false);
                    break;
                case LoadOperation::Type::TLUT:
                    rdp->loadTLUTOperation(op.tile, op.texture, false);
                    break;
                }
                // What the texture dumps describe: the last load that started at each word.
                rdp->loadOperations[op.tile.tmem & 511] = op;
            }

            // A call that samples nothing keeps the tile index of an earlier call, possibly
            // one of an earlier frame: it must not hash the tiles of the calls after it
            // before their own loads are in texture memory.
            const uint32_t tileEnd =
                call.tileCount == 0
                    ? tileCursor
                    : std::min<uint32_t>(call.tileIndex + call.tileCount, static_cast<uint32_t>(data.callTiles.size()));
            for (; tileCursor < tileEnd; tileCursor++) {
                DrawCallTile& tile = data.callTiles[tileCursor];
                if (!tile.valid) {
                    continue;
                }
                const LoadTile& t = tile.loadTile;
                // Ordinary textures have three cases: an ID that is already set only gets an empty
                // texture registered under it, a raw tile uploads all 4096 bytes of texture
                // memory, and any other tile uploads just what it describes. The last two take
                // their ID from the upload.
                if (!tile.tileCopyUsed) {
                    if (tile.tmemHashOrID != 0) {
                        textureManager.uploadEmpty(this, ext.textureCache, w.id, tile.sampleWidth, tile.sampleHeight,
                                                   tile.tmemHashOrID);
                    } else if (tile.rawTMEM) {
                        tile.tmemHashOrID = textureManager.uploadTMEM(this, t, ext.textureCache, w.id, 0, TMEMBytes,
                                                                      tile.sampleWidth, tile.sampleHeight, tile.tlut);
                    } else {
                        tile.tmemHashOrID = textureManager.uploadTexture(
                            this, t, ext.textureCache, w.id, tile.sampleWidth, tile.sampleHeight, tile.tlut);
                    }
                    continue;
                }
                // A copy used as it stands already carries the right ID, so there is nothing to
                // convert.
                if (!tile.reinterpretTile) {
                    continue;
                }

                ReinterpretationKey key;
                key.tileCopyId = tile.tmemHashOrID;
                key.siz = tile.reinterpretSiz;
                key.fmt = tile.reinterpretFmt;
                const uint32_t step = wholeTexelStep(call.rectDsdx);
                // Handles rectangles that skip through a narrow-texel view of a wider copy. uls is
                // in quarter texels and must be whole. With a step of 4 and uls 52, the tile
                // starts at texel 13, giving a shift of 13 % 4 = 1 and a mask of 0xFFFFFFFC, which
                // clears the low two bits.
                if (t.siz < tile.reinterpretSiz && step != 0 && (t.uls & 3) == 0) {
                    const uint32_t uls = t.uls / 4;
                    key.texelShift[0] = uls % step;
                    key.texelMask[0] = 0u - step;
                    // Compares how many tile texels fit into one texel of the copy with the start
                    // texel. From siz 0 to 2 that is 4, so a start at texel 3 turns the S scale
                    // off and a start at 13 leaves it on.
                    if (enhancementConfig().reinterpretationFixULS && (1u << (tile.reinterpretSiz - t.siz)) >= uls) {
                        key.ulScaleS = 0;
                    }
                }
                if (tile.tlut != 0) {
                    // The palette half of TMEM: one 16-entry bank for 4-bit texels, all of it else.
                    const bool bank = (t.siz & 3) == 0;
                    // A 4-bit tile selects one of sixteen banks of 128 bytes: palette 3 begins at
                    // 2048 + 3 * 128 = 2432, and palette 15 ends exactly at 4096. Hashing just
                    // that bank keeps changes in other palettes from producing a new
                    // reinterpretation.
                    const uint16_t offset = bank ? uint16_t(TLUTOffset + (uint16_t(t.palette & 15) << 7)) : TLUTOffset;
                    const uint16_t size = bank ? 128 : TLUTOffset;
                    key.tlutHash = textureManager.uploadTMEM(this, t, ext.textureCache, w.id, offset, size,
                                                             tile.sampleWidth, tile.sampleHeight, tile.tlut);
                }
                const uint64_t hash = XXH3_64bits(&key, sizeof(key));
                auto found = framebufferManager.tileReinterpretations.find(hash);
                // Equal requests share one result. On a miss a new copy ID is made and the
                // conversion is queued at the start of this pair, so it is recorded before the
                // pair's draws; later tiles with the same key find the ID in the map.
                if (found == framebufferManager.tileReinterpretations.end()) {
                    const uint64_t id = framebufferManager.findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
                    pair.startFbOperations.push_back(framebufferManager.makeTileReintepretation(
                        key.tileCopyId, key.siz, key.fmt, id, t.siz, t.fmt, key.ulScaleS != 0, key.ulScaleT != 0,
                        key.texelShift, key.texelMask, key.tlutHash, tile.tlut));
                    found = framebufferManager.tileReinterpretations.emplace(hash, id).first;
                }
                // From here on the tile names the converted copy and no longer its source.
                tile.tmemHashOrID = found->second;
            }
        }
    }
}

// Closes the workload in fixed stages: finish its pairs, derive shader keys and per-call
// parameters, fix the upload ranges, replay loads and render, evict textures, apply presets, hand
// the workload over and begin the next. Without a renderer the console-side stages still run, so
// texture memory and hashes advance in the same way.
void State::fullSync() {
    Workload& w = workload();
    DrawData& data = w.drawData;
    const bool developerMode = userConfig().developerMode;

    // Calls still being gathered must be flushed into the open pair before that pair is submitted,
    // as the loops below only see submitted pairs.
    flush();
    submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    if (!pendingOperations.empty() || !pendingDiscards.empty()) {
        // Operations and discards have to hang on a pair. A frame that drew nothing gets one made
        // from the current colour and depth images, and the last pair then takes them.
        if (w.fbPairCount == 0) {
            w.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                 rdp->colorImage.width, rdp->depthImageAddress);
        }
        flushFramebufferOperations(w.fbPairs[w.fbPairCount - 1]);
    }

    w.ditherNoiseStrength = extended.ditherNoiseStrength;
    w.texcoordWrap = extended.texcoordWrapPoint;
    // 255 means the game set no override, so the emulator configuration decides; 0 turns it off
    // and other values turn it on.
    const bool renderToRAM = extended.renderToRAM != 255 ? extended.renderToRAM != 0 : emulatorConfig().renderToRAM;

    for (uint32_t i = 0; i < data.callTiles.size(); i++) {
        if (data.callTiles[i].valid) {
            validateTile(data.callTiles[i], i, developerMode, w.commandWarnings);
        }
    }

    // The game calls: their vertex ranges, shader keys and per-call records.
    ShaderFlagSettings settings;
    settings.upscale2D = userConfig().upscale2D;
    settings.threePointFiltering = userConfig().threePointFiltering;
    settings.scaleLOD = enhancementConfig().scaleLOD;
    settings.usesHDR = fullSyncRenderer != nullptr && fullSyncRenderer->usesHDR();
    settings.sampleCountCode = renderFlagSampleCount;
    // Specialised shaders are worth submitting only if a renderer exists to build them and the
    // settings do not restrict drawing to uber shaders.
    const bool specialise = fullSyncRenderer != nullptr && !ubershadersOnly();
    // Both counters begin where this workload's part of the lists begins. The raw positions are
    // counted in floats, four to a vertex, hence the division.
    uint64_t faceIndex = w.drawRanges[uint32_t(DrawDataList::FaceIndices)].start;
    uint64_t rawVertex = w.drawRanges[uint32_t(DrawDataList::TriPosFloats)].start / 4;
    for (uint32_t f = 0; f < w.fbPairCount; f++) {
        FramebufferPair& pair = w.fbPairs[f];
        for (uint32_t p = 0; p < pair.projectionCount; p++) {
            Projection& projection = pair.projections[p];
            const bool viewport = projection.usesViewport();
            for (uint32_t c = 0; c < projection.gameCallCount; c++) {
                GameCall& call = projection.gameCalls[c];
                const DrawCall& desc = call.callDesc;
                call.highlightColor = 0;
                call.interpolationEnabled = true;
                // Calls under a viewport projection consume face indices, the others raw vertices,
                // and the two are counted apart. Both take three per triangle, so after a call of
                // 2 triangles the next one of the same kind starts 6 further on.
                uint64_t& cursor = viewport ? faceIndex : rawVertex;
                (viewport ? call.faceIndicesStart : call.rawVertexStart) = static_cast<uint32_t>(cursor);
                cursor += 3 * uint64_t(desc.triangleCount);

                const uint64_t otherMode = (uint64_t(desc.otherMode.H) << 32) | desc.otherMode.L;
                const interop::Blender::EmulationRequirements blender =
                    interop::Blender::checkEmulationRequirements(otherMode);
                // Warned about only when the blender mode can neither be emulated simply nor has
                // an approximation. The three indices let the warning point back at the call.
                if (developerMode && !blender.simpleEmulation && blender.approximation == 0) {
                    CommandWarning warning =
                        CommandWarning::format("Unable to provide a fast rendering path for blender with non-standard "
                                               "behavior. The render mode might not be intentional.");
                    warning.kind = 2;
                    warning.fbPairIndex = f;
                    warning.projectionIndex = p;
                    warning.gameCallIndex = c;
                    w.commandWarnings.push_back(std::move(warning));
                }

                // A tile range that runs past the list is treated as no tiles at all. The count is
                // corrected in a copy of the call, so callDesc stays as recorded while shaderFlags
                // never sees a count without tiles behind it.
                const bool hasTiles = desc.tileCount > 0 && desc.tileIndex + desc.tileCount <= data.callTiles.size();
                const uint32_t tileCount = hasTiles ? desc.tileCount : 0;
                DrawCall flagged = desc;
                flagged.tileCount = tileCount;
                call.shaderDesc.ccL = static_cast<uint32_t>(desc.colorCombiner);
                call.shaderDesc.ccH = static_cast<uint32_t>(desc.colorCombiner >> 32);
                call.shaderDesc.omL = desc.otherMode.L;
                call.shaderDesc.omH = desc.otherMode.H;
                call.shaderDesc.flags =
                    shaderFlags(flagged, projection.type, hasTiles ? &data.rdpTiles[desc.tileIndex] : nullptr,
                                hasTiles ? &data.callTiles[desc.tileIndex] : nullptr, settings);
                for (uint32_t t = 0; t < tileCount; t++) {
                    const DrawCallTile& tile = data.callTiles[desc.tileIndex + t];
                    // A tile that needs what was drawn before, and has no GPU copy to take it
                    // from, marks the whole pair. renderToRAM then renders the earlier pairs
                    // before it replays this pair's loads.
                    if (tile.syncRequired && !tile.tileCopyUsed) {
                        pair.syncRequired = true;
                    }
                }
                // Fill-cycle calls are left out, so no specialised shader is requested for them.
                if (specialise && ((desc.otherMode.H >> CycleTypeShift) & 3) != FillCycle) {
                    fullSyncRenderer->submitShader(call.shaderDesc);
                }

                interop::RDPParams rdpParams;
                rdpParams.primColor = desc.primColor;
                rdpParams.primLOD = desc.primLOD;
                rdpParams.primDepth = desc.primDepth;
                rdpParams.envColor = desc.envColor;
                rdpParams.fogColor = desc.fogColor;
                rdpParams.blendColor = desc.blendColor;
                rdpParams.keyCenter = desc.keyCenter;
                rdpParams.keyScale = desc.keyScale;
                std::copy(std::begin(desc.convertK), std::end(desc.convertK), rdpParams.convertK);
                // One record is appended per call to this list and to renderParams, in the same
                // order, so a call's position finds both. Skipping a call here would shift the
                // records of those after it.
                data.rdpParams.push_back(rdpParams);
                data.renderParams.push_back({call.shaderDesc.ccL, call.shaderDesc.ccH, call.shaderDesc.omL,
                                             call.shaderDesc.omH, call.shaderDesc.flags});
            }
        }
    }

    // Uploads, the geometry pass and the textures.
    data.gpuTiles.resize(data.callTiles.size());
    // The ranges must take in everything appended above, including the resized GPU tiles, since
    // uploadDrawData sends just what they span.
    w.updateDrawDataRanges();
    if (fullSyncRenderer != nullptr) {
        fullSyncRenderer->uploadDrawData(w, renderToRAM);
    }
    // Both cursors are taken before nextDrawDataRanges moves the ranges on. The tile cursor comes
    // from the RDP tile range but walks callTiles, which works because a call's tileIndex
    // addresses both lists.
    uint32_t loadCursor = static_cast<uint32_t>(w.drawRanges[uint32_t(DrawDataList::LoadOperations)].start);
    uint32_t tileCursor = static_cast<uint32_t>(w.drawRanges[uint32_t(DrawDataList::RdpTiles)].start);
    w.nextDrawDataRanges();
    if (fullSyncRenderer != nullptr) {
        fullSyncRenderer->waitForUberShader();
    }
    if (renderToRAM && fullSyncRenderer != nullptr) {
        fullSyncRenderer->renderToRAM(w, loadCursor, tileCursor);
    } else {
        // Nothing is drawn here, but the loads are still replayed and the tiles resolved, because
        // texture memory must be right for the next frame and the tiles need their IDs.
        for (uint32_t f = 0; f < w.fbPairCount; f++) {
            fullSyncFramebufferPairTiles(w, w.fbPairs[f], loadCursor, tileCursor);
        }
        if (fullSyncRenderer != nullptr) {
            fullSyncRenderer->finishUploads(w);
        }
    }

    // The texture manager has to forget what the cache dropped. Otherwise it would take the hash
    // for an uploaded texture and not send it again.
    evictedHashes.clear();
    if (fullSyncRenderer != nullptr && fullSyncRenderer->evict(workloadCounter, evictedHashes)) {
        textureManager.removeHashes(evictedHashes);
    }
    if (renderToRAM) {
        if (fullSyncRenderer != nullptr) {
            fullSyncRenderer->endRenderToRAM();
        }
        // Runs after rendering has written to RDRAM, so the hashes describe the new contents and
        // the renderer's own writes are not taken for changes by the CPU.
        framebufferManager.hashTracking(RDRAM);
        rdramCheckPending = true;
    }

    w.viOriginalRate = originalRefreshRate(extended.refreshRate, viHistory);
    const VI& newest = viHistory.top().vi;
    // While the newest VI shows nothing, the workload keeps the size it already had.
    if (newest.visible()) {
        const hlslpp::uint2 size = newest.fbSize();
        w.viWidth = size.x;
        w.viHeight = size.y;
    }

    // The profiler stops here and starts again after the hand-over, so time spent waiting for the
    // next workload is not counted as display list time.
    dlCpuProfiler.end();
    dlCpuProfiler.log();
    screenCpuProfiler.log();
    screenCpuProfiler.reset();
    // Noted before the hand-over, while the write index still names the workload that was just
    // finished.
    lastWorkloadIndex = workloadWriteIndex();
    if (userConfig().developerMode && queueSeams.inspect) {
        queueSeams.inspect();
    }

    // Presets. With the libraries empty nothing matches and the defaults stand.
    appendEnabledLights(presetLightsLibrary, w.presetPointLights);
    data.extraParams.reserve(data.extraParams.size() + w.gameCallCount);
    for (uint32_t f = 0; f < w.fbPairCount; f++) {
        FramebufferPair& pair = w.fbPairs[f];
        for (uint32_t p = 0; p < pair.projectionCount; p++) {
            Projection& projection = pair.projections[p];
            for (uint32_t c = 0; c < projection.gameCallCount; c++) {
                GameCall& call = projection.gameCalls[c];
                // Starts from values derived from the call, then lets matching materials change
                // them in turn. If several match, a later one overrides an earlier one's
                // attributes and its interpolation setting.
                interop::ExtraParams params =
                    defaultExtraParams(call.callDesc.otherMode.L, call.callDesc.extraParams.enabledAttributes,
                                       rspLightDiffuseMixEnabled, rspLightDiffuseMix);
                const DrawCallKey key = DrawCallKey::fromDrawCall(call.callDesc, data);
                for (const uint32_t index : presetDrawCallLibrary.findMaterialsInCache(key, presetMaterialLibrary)) {
                    const PresetMaterial& material = presetDrawCallLibrary.materialCache[index];
                    applyExtraAttributes(params, material.description);
                    call.interpolationEnabled = material.interpolationEnabled;
                    // The material's lights sit around the call's model.
                    const uint16_t world = call.callDesc.minWorldMatrix;
                    // The translation is the fourth row of the call's first world matrix. An index
                    // outside the list gives the origin instead of reading past the end.
                    const hlslpp::float3 translation =
                        world < data.worldTransforms.size() ? data.worldTransforms[world][3].xyz() : hlslpp::float3();
                    appendMaterialLights(material, presetLightsLibrary, translation, call.callDesc.primColor,
                                         call.callDesc.envColor, w.presetPointLights);
                }
                data.extraParams.push_back(params);
            }
            // The sun is estimated from the projection's own lights, and only for perspective
            // projections.
            if (projection.type == Projection::Perspective && sunLightEnabled) {
                projection.addPointLight(
                    projection.lightManager.estimatedSunLight(sunLightIntensity, sunLightDistance));
            }
        }
    }

    // Hand-over.
    advanceWorkload(w, false);
    if (queueSeams.advanceToNextWorkload) {
        queueSeams.advanceToNextWorkload();
    }
    dlCpuProfiler.start();

    // Early presentation shows the frame without waiting for the game to switch the VI to it. It
    // needs a screen callback, the matching presentation mode and at least one pair.
    if (queueSeams.updateScreen &&
        enhancementConfig().presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly &&
        w.fbPairCount > 0) {
        const std::array<const VIHistory::Entry*, 3> candidates = earlyPresentCandidates(viHistory);
        std::unordered_set<uint32_t> examined;
        bool presented = false;
        // Goes from the last pair backwards so that the newest drawing to an address is judged.
        // For pairs at A, B and A, the last A is examined and the first is skipped, even if the
        // last was turned down. The search ends at the first match.
        for (uint32_t f = w.fbPairCount; f-- > 0 && !presented;) {
            const FramebufferPair& pair = w.fbPairs[f];
            if (!examined.insert(pair.colorImage.address).second || !pair.earlyPresentCandidate()) {
                continue;
            }
            for (const VIHistory::Entry* entry : candidates) {
                const VI& vi = entry->vi;
                // Address, width and texel size must all agree, as a VI with the same address
                // alone could be showing the memory in another layout.
                if (vi.fbAddress() == pair.colorImage.address && vi.fbSize().x == pair.colorImage.width &&
                    vi.fbSiz() == pair.colorImage.siz) {
                    queueSeams.updateScreen(vi, true);
                    presented = true;
                    break;
                }
            }
        }
    }

    // workload() is asked again because the hand-over moves on to another slot, while w still
    // refers to the finished one. The new workload gets the counter's present value before it is
    // raised.
    workload().begin(workloadCounter++);
    framebufferManager.clearUsedTileCopies();
    framebufferManager.resetTracking();
    // Extended commands and their settings last for one frame, so the game has to enable them
    // again in the next.
    disableExtendedGBI();
    clearExtended();
}

// The sample count is part of the shader flags that fullSync builds, so it has to change together
// with the renderer's targets. Without a renderer only the flag is refreshed.
void State::updateMultisampling() {
    if (fullSyncRenderer != nullptr) {
        fullSyncRenderer->updateMultisampling();
    }
    updateRenderFlagSampleCount();
}

} // namespace VE64
