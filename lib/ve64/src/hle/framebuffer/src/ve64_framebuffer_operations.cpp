// The framebuffer manager's GPU half: RDRAM uploads turned into changes or discards,
// the preparation of tile copies and reinterpretations, and their recording as one
// batch of full-screen copy draws and one batch of compute dispatches.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "common/ve64_rdram.h"
#include "hle/ve64_framebuffer_manager.h"
#include "render/ve64_rect_conversion.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_target_manager.h"
#include "render/ve64_shader_library.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

namespace Stage = ruzid::RenderBarrierStage;
using ruzid::RenderTextureLayout;

// A framebuffer whose lastWriteFmt has this value is uploaded as depth; any other format is
// uploaded as color.
constexpr uint8_t DepthFormat = 5;
constexpr uint32_t GroupSize = 8;
constexpr uint32_t DummyTLUTWidth = 4;

// One prepared copy draw. The pointers are borrowed from tileCopies and the render targets, which
// must outlive the recording of the batch.
struct CopyRecord {
    ruzid::RenderTexture* source = nullptr;
    ruzid::RenderTexture* destination = nullptr;
    ruzid::RenderFramebuffer* framebuffer = nullptr;
    ruzid::RenderDescriptorSet* descriptorSet = nullptr;
    interop::TextureCopyCB constants;
    uint32_t width = 0; // the copied size, uvScale as whole pixels
    uint32_t height = 0;
};

// One prepared dispatch, with the same borrowed pointers; the palette is reachable only through
// the descriptor set.
struct ReinterpretRecord {
    ruzid::RenderTexture* source = nullptr;
    ruzid::RenderTexture* destination = nullptr;
    interop::FbReinterpretCB constants;
    ruzid::RenderDescriptorSet* descriptorSet = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Scratch lists of one recording thread, kept so steady-state recording allocates nothing.
struct CommandListCopies {
    std::vector<CopyRecord> records;
    // A set, so a target that feeds several copies gets a single barrier.
    std::set<RenderTarget*> sourceTargets;
};
thread_local CommandListCopies cmdListCopies;
thread_local std::vector<ReinterpretRecord> cmdListReinterpretations;
thread_local std::vector<ruzid::RenderTexture*> cmdListDiscards;
thread_local std::vector<ruzid::RenderTextureBarrier> scratchBarriers;

// Rounds to nearest, halves away from zero, into [low, MaxDimension].
uint32_t scaled(float scale, uint32_t value, uint32_t low) {
    // At a scale of 1.5, a value of 3 gives 4.5 and so 5. Callers pass a low of 1 for sizes, which
    // keeps textures from having no extent, and 0 for origins.
    const double v = std::round(double(scale) * double(value));
    return uint32_t(std::clamp(v, double(low), double(RenderTarget::MaxDimension)));
}

// Already aligned values stay: 64 gives 64 and 65 gives 96.
uint32_t roundUp32(uint32_t value) { return (value + 31u) & ~31u; }

// Rounds up so that a partly filled last group is still dispatched: 20 pixels need 3 groups.
uint32_t groups(uint32_t size) { return (size + GroupSize - 1) / GroupSize; }

void recordTextureBarriers(ruzid::RenderCommandList* list, ruzid::RenderBarrierStages stages,
                           const std::vector<ruzid::RenderTextureBarrier>& barriers) {
    if (!barriers.empty()) {
        list->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
}

// Makes (or grows) the copy's texture in 32-pixel steps; the framebuffer too when asked.
void ensureTexture(RenderWorker* worker, FramebufferManager::TileCopy& copy, uint32_t width, uint32_t height,
                   bool withFramebuffer, bool usesHDR) {
    // Too small in either direction means a new texture. The framebuffer goes first because it was
    // created on the old texture.
    if (copy.textureWidth < width || copy.textureHeight < height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        // Sized from this request alone, so the other side may shrink: a 64 by 128 texture asked
        // for 100 by 40 becomes 128 by 64.
        copy.textureWidth = roundUp32(width);
        copy.textureHeight = roundUp32(height);
        // Copies are written by a draw and reinterpretations by a compute shader. Either may later
        // reuse the same entry, so the texture allows both.
        const ruzid::RenderTextureFlags flags = ruzid::RenderTextureFlag::RENDER_TARGET |
                                                ruzid::RenderTextureFlag::STORAGE |
                                                ruzid::RenderTextureFlag::UNORDERED_ACCESS;
        copy.texture = worker->device->createTexture(ruzid::RenderTextureDesc::Texture2D(
            copy.textureWidth, copy.textureHeight, 1, RenderTarget::colorBufferFormat(usesHDR), flags));
        // Tells recordOperations to discard the contents before the first write.
        copy.newTexture = true;
    }
    if (withFramebuffer && copy.framebuffer == nullptr) {
        const ruzid::RenderTexture* attachment = copy.texture.get();
        ruzid::RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = worker->device->createFramebuffer(desc);
    }
}

// Clears a target and draws into it the rows of the framebuffer stored for the pair.
void reloadFromStorage(RenderWorker* worker, Framebuffer& fb, RenderTarget* target, Framebuffer::Type type,
                       FramebufferChangePool& pool, const FramebufferStorage* storage, uint32_t pairIndex,
                       const ShaderLibrary* library) {
    // The clear comes first, so rows that the storage does not hold, or a missing storage, leave
    // cleared pixels rather than undefined ones.
    if (type == Framebuffer::Type::Depth) {
        target->clearDepthTarget(worker);
    } else {
        target->clearColorTarget(worker);
    }
    if (storage == nullptr) {
        return;
    }
    // Depth is read with the depth format whatever the last write used, while color keeps the
    // format of the last write.
    const uint8_t fmt = type == Framebuffer::Type::Depth ? DepthFormat : fb.lastWriteFmt;
    FramebufferChange* change =
        fb.readChangeFromStorage(worker, *storage, pool, type, fmt, pairIndex, 0, fb.height, library);
    if (change != nullptr) {
        target->copyFromChanges(worker, *change, fb.width, fb.height, 0, library);
    }
}

void setEntry(ruzid::RenderCommandList* list, const ShaderLibraryEntry& entry, bool compute) {
    list->setPipeline(entry.pipeline.get());
    if (compute) {
        list->setComputePipelineLayout(entry.pipelineLayout.get());
    } else {
        list->setGraphicsPipelineLayout(entry.pipelineLayout.get());
    }
}

} // namespace

// Compares console memory with the native copy of each listed framebuffer and turns the outcome
// into either a WriteChanges operation or an address to discard. operations is emptied first, but
// discards is only appended to. The changes live in the given pool, so the same pool must reach
// writeChanges before it is reset.
void FramebufferManager::uploadRAM(RenderWorker* worker, Framebuffer* const* list, size_t count,
                                   FramebufferChangePool& pool, const uint8_t* rdram, bool canDiscard,
                                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                                   const ShaderLibrary* library) {
    operations.clear();
    for (size_t i = 0; i < count; i++) {
        Framebuffer& fb = *list[i];
        const FramebufferChange::Type type =
            fb.lastWriteFmt == DepthFormat ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color;
        // Rows past the end of console memory are not read.
        const uint32_t rowBytes = fb.imageRowBytes(fb.width);
        const uint32_t available = rdramSpan(fb.addressStart, uint64_t{rowBytes} * fb.height);
        // Only whole rows count: with 640-byte rows and 1500 bytes available, 2 rows are read.
        const uint32_t rows = rowBytes > 0 ? std::min(fb.height, available / rowBytes) : 0;
        if (rows == 0) {
            // Nothing was read into a change, so writing one would copy stale pixels over the target.
            continue;
        }
        FramebufferChange& change = pool.use(worker, type, fb.width, fb.height, library->usesHDR);
        const uint8_t* bytes = rdram + (available > 0 ? fb.addressStart : 0);
        const uint32_t changed =
            fb.copyRAMToNativeAndChanges(worker, change, bytes, 0, rows, fb.lastWriteFmt, false, library);
        // Turns pixels into bytes; the shift by one at the end covers siz 0, where two pixels
        // share a byte. 100 pixels at siz 2 give 400 >> 1 = 200 bytes. The sum carries over from
        // earlier uploads.
        fb.modifiedBytes += (changed << fb.siz) >> 1;
        // Once a quarter of the framebuffer's bytes were modified, the record is given up instead
        // of patched. For 153600 bytes the limit is 38400.
        if (canDiscard && fb.modifiedBytes >= (fb.RAMBytes >> 2)) {
            discards.push_back(fb.addressStart);
        } else {
            FramebufferOperation op;
            op.type = FramebufferOperation::Type::WriteChanges;
            op.writeChanges = {fb.addressStart, change.id};
            operations.push_back(op);
        }
    }
}

// Draws an uploaded change into the target of the framebuffer's last write type. The framebuffer
// is looked up again by address, because it may have been discarded since the operation was made.
void FramebufferManager::writeChanges(RenderWorker* worker, FramebufferChangePool& pool,
                                      const FramebufferOperation& operation, RenderTargetManager& targetManager,
                                      const ShaderLibrary* library) {
    Framebuffer* fb = find(operation.writeChanges.address);
    if (fb == nullptr || fb->lastWriteType == Framebuffer::Type::None) {
        return;
    }
    FramebufferChange* change = pool.get(operation.writeChanges.changeId);
    if (change == nullptr) {
        return;
    }
    RenderTarget* target =
        targetManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, fb->lastWriteType), false);
    // An empty target has no pixels to patch, so the change is dropped.
    if (!target->isEmpty()) {
        target->copyFromChanges(worker, *change, fb->width, fb->height, 0, library);
    }
}

// Sizes the copy and its source target ahead of recording. The tile is in console pixels and the
// copy in scaled ones: at a scale of 2, a tile from 10 to 170 gives left 20 and width 320.
void FramebufferManager::createTileCopySetup(RenderWorker* worker, const FramebufferOperation& operation,
                                             hlslpp::float2 resolutionScale, RenderTargetManager& targetManager,
                                             std::unordered_set<RenderTarget*>* resizedTargets) {
    const FramebufferOperation::CreateTileCopy& op = operation.createTileCopy;
    TileCopy& copy = useTileCopy(op.tileCopyId);
    Framebuffer* fb = find(op.address);
    if (fb == nullptr) {
        // The entry exists by now through useTileCopy, so the flag is what makes recordOperations
        // pass over it.
        copy.skip = true;
        return;
    }
    const FramebufferTile& tile = op.tile;
    const float sx = float(resolutionScale.x);
    const float sy = float(resolutionScale.y);
    copy.address = op.address;
    copy.width = scaled(sx, tile.right - tile.left, 1);
    copy.height = scaled(sy, tile.bottom - tile.top, 1);
    copy.left = scaled(sx, tile.left, 0);
    copy.top = scaled(sy, tile.top, 0);
    copy.ulScale[0] = true;
    // A shift of 0 and a full mask leave texel coordinates as they are. The entry may be reused,
    // so values from an earlier reinterpretation have to be overwritten.
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
    // Dithering follows the position in the framebuffer rather than in the copy, so the scaled
    // origin travels along, also into reinterpretations of this copy.
    copy.ditherOffset[0] = copy.left;
    copy.ditherOffset[1] = copy.top;
    copy.ditherPattern = tile.ditherPattern;
    // Cleared here because the resize step below only ever sets them; an old value would make
    // recordOperations reload the target again.
    copy.colorResized = false;
    copy.depthResized = false;
    copy.skip = false;
    ensureTexture(worker, copy, copy.width, copy.height, true, targetManager.usesHDR);

    uint32_t scaledWidth = 0, scaledHeight = 0, misalignment = 0;
    RenderTarget::computeScaledSize(fb->width, fb->height, resolutionScale, scaledWidth, scaledHeight, misalignment);
    // Brings a target to the size for the current scale. The resized flag asks recordOperations to
    // refill it from storage, and resizedTargets passes the news on to the caller.
    auto resize = [&](Framebuffer::Type type, bool& resized) {
        RenderTarget* target = targetManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, type), false);
        if (target->resize(worker, scaledWidth, scaledHeight)) {
            target->resolutionScale = resolutionScale;
            if (resizedTargets != nullptr) {
                resizedTargets->insert(target);
            }
            resized = true;
        }
    };
    resize(Framebuffer::Type::Color, copy.colorResized);
    if (fb->usedAsDepth) {
        resize(Framebuffer::Type::Depth, copy.depthResized);
    }
}

// Prepares the destination of a reinterpretation from its source. The source's size and dither
// values are read here, so the operation that makes the source must come earlier in the list.
void FramebufferManager::reinterpretTileSetup(RenderWorker* worker, const FramebufferOperation& operation,
                                              bool usesHDR) {
    const FramebufferOperation::ReinterpretTile& op = operation.reinterpretTile;
    TileCopy& src = useTileCopy(op.srcTileCopyId);
    if (src.texture == nullptr) {
        // The destination is left untouched in this case, and recordOperations sees the flag on
        // the source and records nothing.
        src.skip = true;
        return;
    }
    // The source's texture holds its last copy, which tiles sample as it is: it is
    // reinterpreted even when the copy could not be made again since.
    src.skip = false;
    uint32_t width = src.width;
    float sampleScale = 1.0f;
    // The bytes per row stay the same while the texel size changes. From siz 1 to siz 2, a width
    // of 64 becomes 32 and the shader steps 2 source texels; from siz 2 to siz 1 it becomes 128
    // with a step of 0.5.
    if (op.srcSiz < op.dstSiz) {
        const uint32_t shift = op.dstSiz - op.srcSiz;
        width >>= shift;
        sampleScale = float(1u << shift);
    } else if (op.srcSiz > op.dstSiz) {
        const uint32_t shift = op.srcSiz - op.dstSiz;
        width <<= shift;
        sampleScale = 1.0f / float(1u << shift);
    }
    const uint32_t height = src.height;
    const uint32_t ditherOffset[2] = {src.ditherOffset[0], src.ditherOffset[1]};
    const uint32_t ditherPattern = src.ditherPattern;

    // This call may insert into tileCopies; by now the source values it needs are held in locals.
    TileCopy& dst = useTileCopy(op.dstTileCopyId);
    dst.ulScale[0] = op.ulScaleS;
    dst.ulScale[1] = op.ulScaleT;
    dst.texelShift[0] = op.texelShift[0];
    dst.texelShift[1] = op.texelShift[1];
    dst.texelMask[0] = op.texelMask[0];
    dst.texelMask[1] = op.texelMask[1];
    // Shifting down a narrow source can reach 0, which the lower bound turns into 1 so that the
    // texture can be created.
    dst.width = std::clamp(width, 1u, RenderTarget::MaxDimension);
    dst.height = std::clamp(height, 1u, RenderTarget::MaxDimension);
    dst.sampleScale = sampleScale;
    dst.ditherOffset[0] = ditherOffset[0];
    dst.ditherOffset[1] = ditherOffset[1];
    dst.ditherPattern = ditherPattern;
    // No framebuffer is needed, since the compute shader writes the texture directly.
    ensureTexture(worker, dst, dst.width, dst.height, false, usesHDR);
}

void FramebufferManager::setupOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                         hlslpp::float2 resolutionScale, RenderTargetManager& targetManager,
                                         std::unordered_set<RenderTarget*>* resizedTargets) {
    // Runs in list order, so a copy is sized before a later reinterpretation reads its width.
    for (const FramebufferOperation& op : operations) {
        switch (op.type) {
        case FramebufferOperation::Type::CreateTileCopy:
            createTileCopySetup(worker, op, resolutionScale, targetManager, resizedTargets);
            break;
        case FramebufferOperation::Type::ReinterpretTile:
            reinterpretTileSetup(worker, op, targetManager.usesHDR);
            break;
        case FramebufferOperation::Type::None:
        case FramebufferOperation::Type::WriteChanges:
            break;
        }
    }
}

// Walks the operations once to collect work, then records it in batches: discards, copy draws,
// dispatches. Copies come before reinterpretations, so one list can create a copy and reinterpret
// it. WriteChanges, target reloads and resolves are not batched but recorded during the walk.
// Textures and sizes must already be in place from setupOperations.
void FramebufferManager::recordOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                          const FramebufferStorage* storage, const ShaderLibrary* library,
                                          PaletteTextures* palettes,
                                          const std::vector<FramebufferOperation>& operations,
                                          RenderTargetManager& targetManager, hlslpp::float2 resolutionScale,
                                          uint32_t pairIndex, uint64_t frameNumber) {
    cmdListCopies.records.clear();
    cmdListCopies.sourceTargets.clear();
    cmdListReinterpretations.clear();
    cmdListDiscards.clear();
    ruzid::RenderCommandList* list = worker->commandList.get();

    for (const FramebufferOperation& operation : operations) {
        switch (operation.type) {
        case FramebufferOperation::Type::ReinterpretTile: {
            const FramebufferOperation::ReinterpretTile& op = operation.reinterpretTile;
            auto srcIt = tileCopies.find(op.srcTileCopyId);
            auto dstIt = tileCopies.find(op.dstTileCopyId);
            // An entry may be absent or have no texture if its setup ended early, and then the
            // operation is dropped.
            if (srcIt == tileCopies.end() || srcIt->second.skip || srcIt->second.texture == nullptr ||
                dstIt == tileCopies.end() || dstIt->second.texture == nullptr) {
                break;
            }
            TileCopy& src = srcIt->second;
            TileCopy& dst = dstIt->second;
            if (dst.newTexture) {
                cmdListDiscards.push_back(dst.texture.get());
                dst.newTexture = false;
            }
            // Each reinterpretation takes a set of its own, because all dispatches are recorded
            // after this loop and a shared set would show only the last textures. The pool grows
            // when all sets are taken.
            if (reinterpretDescriptorSetsUsed >= reinterpretDescriptorSets.size()) {
                reinterpretDescriptorSets.push_back(std::make_unique<ReinterpretDescriptorSet>(worker->device));
            }
            ReinterpretDescriptorSet& set = *reinterpretDescriptorSets[reinterpretDescriptorSetsUsed++];
            set.get()->setTexture(set.gInputColor, src.texture.get(), RenderTextureLayout::SHADER_READ);
            set.get()->setTexture(set.gOutput, dst.texture.get(), RenderTextureLayout::GENERAL);
            // A palette the cache does not hold reads the dummy rather than whatever the
            // set held from an earlier frame.
            ruzid::RenderTexture* palette = nullptr;
            if (op.tlutHash != 0 && palettes != nullptr) {
                palette = palettes->usePaletteTexture(op.tlutHash, frameNumber);
            }
            if (palette == nullptr) {
                // Created once and kept. Its barrier is recorded only then, and the texture stays
                // readable by compute shaders afterwards.
                if (dummyTLUTTexture == nullptr) {
                    ruzid::RenderTextureDesc desc;
                    desc.dimension = ruzid::RenderTextureDimension::TEXTURE_1D;
                    desc.width = DummyTLUTWidth;
                    desc.height = 1;
                    desc.format = ruzid::RenderFormat::R8_UINT;
                    dummyTLUTTexture = worker->device->createTexture(desc);
                    const ruzid::RenderTextureBarrier barrier{dummyTLUTTexture.get(), RenderTextureLayout::SHADER_READ};
                    list->barriers(Stage::COMPUTE, nullptr, 0, &barrier, 1);
                }
                palette = dummyTLUTTexture.get();
            }
            set.get()->setTexture(set.gInputTLUT, palette, RenderTextureLayout::SHADER_READ);

            ReinterpretRecord record;
            record.source = src.texture.get();
            record.destination = dst.texture.get();
            record.descriptorSet = set.get();
            interop::FbReinterpretCB& cb = record.constants;
            cb.resolution = {dst.width, dst.height};
            record.width = dst.width;
            record.height = dst.height;
            cb.sampleScale = dst.sampleScale;
            cb.srcSiz = op.srcSiz;
            cb.srcFmt = op.srcFmt;
            cb.dstSiz = op.dstSiz;
            cb.dstFmt = op.dstFmt;
            // Shifted up by one so that 0 is free to mean no palette: format 0 is sent as 1.
            cb.tlutFormat = op.tlutHash != 0 ? op.tlutFormat + 1 : 0;
            cb.ditherPattern = dst.ditherPattern;
            // Differs between copies and changes with writeTimestamp, so the noise does not repeat
            // the same pattern.
            cb.ditherRandomSeed = uint32_t(dst.id) + uint32_t(writeTimestamp);
            cb.ditherOffset = {dst.ditherOffset[0], dst.ditherOffset[1]};
            cb.usesHDR = library->usesHDR ? 1 : 0;
            cmdListReinterpretations.push_back(record);
            break;
        }
        case FramebufferOperation::Type::CreateTileCopy: {
            const FramebufferOperation::CreateTileCopy& op = operation.createTileCopy;
            auto copyIt = tileCopies.find(op.tileCopyId);
            Framebuffer* fb = find(op.address);
            if (copyIt == tileCopies.end() || copyIt->second.skip || copyIt->second.texture == nullptr ||
                fb == nullptr) {
                break;
            }
            TileCopy& copy = copyIt->second;
            RenderTarget* color =
                targetManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, Framebuffer::Type::Color));
            // A resized target was flagged during setup; its pixels are rebuilt from the rows
            // stored for this pair before anything is copied from it. The change comes from the
            // member changePool, not from the pool passed in.
            if (copy.colorResized) {
                reloadFromStorage(worker, *fb, color, Framebuffer::Type::Color, changePool, storage, pairIndex,
                                  library);
            }
            // This also ends the depth case below, as depth values are copied into the color
            // target first.
            if (color->isEmpty()) {
                break;
            }
            if (fb->lastWriteType == Framebuffer::Type::Depth) {
                // A framebuffer last written as depth is copied as its depth values.
                RenderTarget* depth =
                    targetManager.get(RenderTargetKey(fb->addressStart, fb->width, fb->siz, Framebuffer::Type::Depth));
                if (copy.depthResized) {
                    reloadFromStorage(worker, *fb, depth, Framebuffer::Type::Depth, changePool, storage, pairIndex,
                                      library);
                }
                if (!depth->isEmpty()) {
                    // Only the area of the last write is taken over, scaled to target pixels.
                    const ruzid::RenderRect r = convertFixedRect(fb->lastWriteRect, resolutionScale, int32_t(fb->width),
                                                                 1.0f, 0.0f, 0, NoRectOrigin, NoRectOrigin);
                    // Negative edges become 0 before the cast, which would otherwise turn them
                    // into huge unsigned values. The far edges are cut at the size of the color
                    // target.
                    const uint32_t x = uint32_t(std::max(r.left, 0));
                    const uint32_t y = uint32_t(std::max(r.top, 0));
                    const uint32_t right = std::min(uint32_t(std::max(r.right, 0)), color->width);
                    const uint32_t bottom = std::min(uint32_t(std::max(r.bottom, 0)), color->height);
                    if (right > x && bottom > y) {
                        color->copyFromTarget(worker, depth, x, y, right - x, bottom - y, library);
                    }
                }
                // Reached even when the depth target was empty or the rectangle had no area.
                fb->discardLastWrite();
            }
            // Copies sample the resolved texture, so it has to be brought up to date before the
            // draws below.
            color->resolveTarget(worker, library);
            cmdListCopies.sourceTargets.insert(color);
            if (copy.newTexture) {
                cmdListDiscards.push_back(copy.texture.get());
                copy.newTexture = false;
            }
            // Made once per target and shared by its copies, which lets the draw loop skip
            // repeated binds.
            if (color->tileCopyDescSet == nullptr) {
                color->tileCopyDescSet = std::make_unique<TextureCopyDescriptorSet>(worker->device);
                color->tileCopyDescSet->get()->setTexture(color->tileCopyDescSet->gInput, color->getResolvedTexture(),
                                                          RenderTextureLayout::SHADER_READ,
                                                          color->getResolvedTextureView());
            }
            // A copy reaching past the target is cut at its edge; one starting past it
            // has nothing to copy.
            const uint32_t right = std::min(color->width, copy.left + copy.width);
            const uint32_t bottom = std::min(color->height, copy.top + copy.height);
            if (right <= copy.left || bottom <= copy.top) {
                break;
            }
            CopyRecord record;
            record.source = color->getResolvedTexture();
            record.destination = copy.texture.get();
            record.framebuffer = copy.framebuffer.get();
            record.descriptorSet = color->tileCopyDescSet->get();
            record.constants.uvScroll = {float(copy.left), float(copy.top)};
            // The size after cutting: a copy at 600 with width 100 on a target 640 wide draws 40
            // pixels. The viewport and scissor use the same numbers, so pixels are copied one to
            // one.
            record.constants.uvScale = {float(right - copy.left), float(bottom - copy.top)};
            record.width = right - copy.left;
            record.height = bottom - copy.top;
            cmdListCopies.records.push_back(record);
            break;
        }
        case FramebufferOperation::Type::WriteChanges:
            // Recorded at once, ahead of the copy draws that follow the loop.
            writeChanges(worker, pool, operation, targetManager, library);
            break;
        case FramebufferOperation::Type::None:
            break;
        }
    }

    // New textures start without stale contents.
    if (!cmdListDiscards.empty()) {
        scratchBarriers.clear();
        for (ruzid::RenderTexture* texture : cmdListDiscards) {
            scratchBarriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        // The textures are moved to the color write layout before the discard. This covers
        // reinterpretation targets too, which change to the general layout further down.
        recordTextureBarriers(list, Stage::GRAPHICS, scratchBarriers);
        for (ruzid::RenderTexture* texture : cmdListDiscards) {
            list->discardTexture(texture);
        }
    }

    if (!cmdListCopies.records.empty()) {
        scratchBarriers.clear();
        for (const CopyRecord& record : cmdListCopies.records) {
            scratchBarriers.push_back({record.destination, RenderTextureLayout::COLOR_WRITE});
        }
        // Sources and destinations change layout in one call, before any draw samples or writes
        // them.
        for (RenderTarget* target : cmdListCopies.sourceTargets) {
            scratchBarriers.push_back({target->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
        }
        recordTextureBarriers(list, Stage::GRAPHICS, scratchBarriers);
        setEntry(list, library->textureCopy, false);
        // Copies from the same target in a row share a descriptor set, which is then bound only
        // once.
        ruzid::RenderDescriptorSet* bound = nullptr;
        for (const CopyRecord& record : cmdListCopies.records) {
            list->setFramebuffer(record.framebuffer);
            // Limited to the copied size, as the texture is rounded up to steps of 32 pixels and
            // may be larger.
            const ruzid::RenderViewport viewport{0.0f, 0.0f, float(record.width), float(record.height), 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const ruzid::RenderRect scissor{0, 0, int32_t(record.width), int32_t(record.height)};
            list->setScissors(&scissor, 1);
            if (record.descriptorSet != bound) {
                list->setGraphicsDescriptorSet(record.descriptorSet, 0);
                bound = record.descriptorSet;
            }
            list->setGraphicsPushConstants(0, &record.constants, 0, sizeof(record.constants));
            // Three vertices without a vertex buffer: one triangle that covers the viewport.
            list->drawInstanced(3, 1, 0, 0);
        }
        scratchBarriers.clear();
        for (const CopyRecord& record : cmdListCopies.records) {
            scratchBarriers.push_back({record.destination, RenderTextureLayout::SHADER_READ});
        }
        // Compute is included because the dispatches below may read these copies, whose sets
        // declare them in the shader read layout.
        recordTextureBarriers(list, Stage::GRAPHICS | Stage::COMPUTE, scratchBarriers);
    }

    // No barrier for the sources is needed here: both batches leave what they wrote in the shader
    // read layout.
    if (!cmdListReinterpretations.empty()) {
        scratchBarriers.clear();
        for (const ReinterpretRecord& record : cmdListReinterpretations) {
            scratchBarriers.push_back({record.destination, RenderTextureLayout::GENERAL});
        }
        recordTextureBarriers(list, Stage::COMPUTE, scratchBarriers);
        setEntry(list, library->fbReinterpret, true);
        for (const ReinterpretRecord& record : cmdListReinterpretations) {
            list->setComputeDescriptorSet(record.descriptorSet, 0);
            list->setComputePushConstants(0, &record.constants, 0, sizeof(record.constants));
            // The scaled size decides the group count: 640 by 480 pixels take 80 by 60 groups.
            list->dispatch(groups(record.width), groups(record.height), 1);
        }
        scratchBarriers.clear();
        for (const ReinterpretRecord& record : cmdListReinterpretations) {
            scratchBarriers.push_back({record.destination, RenderTextureLayout::SHADER_READ});
        }
        // From here on the results can be sampled by draws, or serve as the source of a
        // reinterpretation in a later call.
        recordTextureBarriers(list, Stage::GRAPHICS | Stage::COMPUTE, scratchBarriers);
    }
}

// Runs one list from start to end. Setup must come before recording, as it creates the textures,
// resizes the targets and sets the skip and resized flags that recording reads. Both steps take
// the same resolutionScale, so the sizes agree.
void FramebufferManager::performOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                           const FramebufferStorage* storage, const ShaderLibrary* library,
                                           PaletteTextures* palettes,
                                           const std::vector<FramebufferOperation>& operations,
                                           RenderTargetManager& targetManager, hlslpp::float2 resolutionScale,
                                           uint32_t pairIndex, uint64_t frameNumber,
                                           std::unordered_set<RenderTarget*>* resizedTargets) {
    resetOperations();
    setupOperations(worker, operations, resolutionScale, targetManager, resizedTargets);
    recordOperations(worker, pool, storage, library, palettes, operations, targetManager, resolutionScale, pairIndex,
                     frameNumber);
}

} // namespace VE64
