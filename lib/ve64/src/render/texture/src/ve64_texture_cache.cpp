/*
 * Turns raw TMEM bytes into GPU textures on a background thread, attaches replacement images and
 * answers lookups by hash. Callers append to uploadQueue; uploadThreadLoop takes a burst, copies
 * it on the copy queue, decodes it by compute on the direct queue, waits for the GPU and then
 * enters the results in textureMap. Replacement lookups and stream results arrive through two more
 * queues under the same uploadQueueMutex. textureMapMutex guards the map and lockCounter;
 * uploadQueueMutex may be taken while it is held, not the other way round. Retired textures wait
 * in evictedTextures until lockCounter drops to zero.
 */
#include "render/ve64_texture_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "common/ve64_timer.h"
#include "render/ve64_texture_loading.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

constexpr uint32_t TMEMSize = 4096; // bytes of one staging buffer: the whole TMEM

} // namespace

uint64_t replacementPoolSizeFor(uint64_t dedicatedVideoMemory) {
    // Dividing before multiplying cannot overflow, at the cost of rounding down: 100 gives 33 * 2
    // = 66. Small or zero sizes are raised to the minimum.
    return std::max(dedicatedVideoMemory / 3 * 2, MinimumReplacementPoolSize);
}

// A quarter of the hardware threads, but at least one: 0 to 7 give 1, 8 gives 2 and 16 gives 4.
// Zero matters because the standard library may report it when the count is unknown.
uint32_t streamThreadCountFor(uint32_t hardwareThreads) { return hardwareThreads < 5 ? 1 : hardwareThreads / 4; }

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                           const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    loaderCommandList = copyWorker->commandQueue->createCommandList();
    loaderCommandFence = copyWorker->device->createCommandFence();
    uploadSemaphore = directWorker->device->createCommandSemaphore();
    ruzid::RenderPoolDesc poolDesc;
    poolDesc.heapType = ruzid::RenderHeapType::UPLOAD;
    poolDesc.minBlockCount = 0;
    poolDesc.maxBlockCount = 0;
    poolDesc.useLinearAlgorithm = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);
    // Set before the thread starts, since the loop tests it first and would otherwise return at
    // once.
    uploadThreadRunning = true;
    uploadThread = std::make_unique<std::thread>(&TextureCache::uploadThreadLoop, this);
    // Set to the full count before any stream thread exists. The pack loader waits for this count
    // to reach zero, so it must not read zero while threads are still being created.
    streamDescStackActiveCount = static_cast<int>(threadCount);
    for (uint32_t i = 0; i < threadCount; i++) {
        streamThreads.push_back(std::make_unique<StreamThread>(this));
    }
}

TextureCache::~TextureCache() {
    // Runs while the upload thread is still alive, and before the stream threads are stopped and
    // joined.
    waitForAllStreamThreads(true);
    // Every thread is told to stop before the first is joined, so none picks up work
    // that another one's wake-up would have left.
    for (auto& streamThread : streamThreads) {
        streamThread->stop();
    }
    streamThreads.clear();
    {
        // Changed under the lock the upload thread waits under, so the wake-up cannot
        // fall between its test of the flag and its wait.
        std::unique_lock lock(uploadQueueMutex);
        uploadThreadRunning = false;
    }
    uploadQueueChanged.notify_all();
    // The upload thread uses the descriptor sets, staging buffers and semaphore without a lock, so
    // it has to be joined before any of them is released below.
    uploadThread->join();
    uploadThread.reset();
    // Stream results the upload thread never took.
    for (StreamResult& result : streamResultQueue) {
        // Results in the queue are owned by the queue; once the upload thread takes them, the
        // replacement map holds the textures instead.
        delete result.texture;
    }
    descriptorSets.clear();
    tmemUploadResources.clear();
    replacementUploadResources.clear();
    uploadResourcePool.reset();
    uploadSemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// Copies the bytes into the queue entry, so the caller may reuse its buffer on return. A null
// pointer or a zero count leaves the entry without bytes; the upload thread still creates a
// texture for it but copies nothing. The texture can be found by hash only after the upload pass
// has finished.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, uint32_t byteCount,
                                      uint16_t width, uint16_t height, uint32_t tlut, const LoadTile& loadTile,
                                      bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    if (bytes != nullptr && byteCount > 0) {
        upload.bytesTMEM.assign(bytes, bytes + byteCount);
    }
    upload.decodeTMEM = decodeTMEM;
    {
        std::unique_lock lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

// Entries stay in uploadQueue until their textures are in textureMap, so an empty queue means that
// every queued upload can be looked up. Pending replacement lookups and stream results are not
// waited for. Do not call this while holding textureMapMutex: the upload thread needs it to
// finish.
void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex,
                              interop::float2& textureScale, interop::float3& textureDimensions, bool& textureReplaced,
                              bool& hasMipmaps, bool& shiftedByHalf) {
    std::unique_lock lock(textureMapMutex);
    return textureMap.use(hash, submissionFrame, textureIndex, textureScale, textureDimensions, textureReplaced,
                          hasMipmaps, shiftedByHalf);
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex) {
    interop::float2 scale;
    interop::float3 dimensions;
    bool replaced = false, mipmaps = false, half = false;
    // The longer overload takes textureMapMutex itself, so it must not be held here.
    return useTexture(hash, submissionFrame, textureIndex, scale, dimensions, replaced, mipmaps, half);
}

// The pointer is used after the mutex is released. Evicted textures are freed when decrementLock
// brings the count to zero, so a caller that keeps the pointer needs to hold a count through
// incrementLock.
Texture* TextureCache::getTexture(uint32_t textureIndex) {
    std::unique_lock lock(textureMapMutex);
    return textureMap.get(textureIndex);
}

ruzid::RenderTexture* TextureCache::usePaletteTexture(uint64_t hash, uint64_t frameNumber) {
    uint32_t textureIndex = 0;
    if (!useTexture(hash, frameNumber, textureIndex)) {
        return nullptr;
    }
    const Texture* texture = getTexture(textureIndex);
    // An entry uploaded without decodeTMEM has a TMEM texture but no decoded one, so the result
    // can be null even when the hash is found.
    return texture != nullptr ? texture->texture.get() : nullptr;
}

bool TextureCache::evict(uint64_t submissionFrame, std::vector<uint64_t>& evictedHashes) {
    std::unique_lock lock(textureMapMutex);
    return textureMap.evict(submissionFrame, evictedHashes);
}

// Holds off the freeing of evicted textures until the matching decrementLock. Calls nest: after
// two increments, the first decrement leaves 1 and frees nothing, and the second reaches 0 and
// frees.
void TextureCache::incrementLock() {
    std::unique_lock lock(textureMapMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::unique_lock lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        deleteEvictedTextures();
    }
}

// Expects textureMapMutex to be held and lockCounter to be zero, as decrementLock ensures;
// otherwise a texture still in use could be freed.
void TextureCache::deleteEvictedTextures() {
    for (Texture* texture : textureMap.evictedTextures) {
        delete texture;
    }
    textureMap.evictedTextures.clear();
}

// Stores the limit and nothing more: no texture is evicted here and the upload thread is not
// woken.
void TextureCache::setReplacementPoolMaxSize(uint64_t maxSize) {
    std::unique_lock lock(textureMapMutex);
    textureMap.replacementMap.maxPoolSize = maxSize;
}

void TextureCache::getReplacementPoolStats(uint64_t& usedSize, uint64_t& cachedSize, uint64_t& maxSize) {
    // One lock covers all three reads, so the sizes belong to the same moment.
    std::unique_lock lock(textureMapMutex);
    usedSize = textureMap.replacementMap.usedPoolSize;
    cachedSize = textureMap.replacementMap.cachedPoolSize;
    maxSize = textureMap.replacementMap.maxPoolSize;
}

namespace {

// Carries a match between a cached texture and its replacement from the recording stage to the end
// of the pass, when the GPU is done and textureMap.replace may publish it. The texture pointer is
// not owned; the replacement map holds the texture.
struct ReplacementAttachment {
    uint64_t hash = 0;
    Texture* texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    bool referenceCounted = false;
};

void recordBarriers(ruzid::RenderCommandList* list, ruzid::RenderBarrierStages stages,
                    const std::vector<ruzid::RenderTextureBarrier>& barriers) {
    // Several lists are often empty in a pass, for example when only replacement lookups were
    // queued, so an empty list records no barrier.
    if (!barriers.empty()) {
        list->barriers(stages, nullptr, 0, barriers.data(), static_cast<uint32_t>(barriers.size()));
    }
}

} // namespace

// Each pass takes the queues, registers streamed textures, records TMEM copies and replacement
// loads on the copy list, records decodes on the direct list, waits for the GPU, and only then
// publishes under textureMapMutex. File reads and GPU waits run without that mutex, so lookups
// from other threads are not held up by them.
void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("VE64 Texture");
    uint32_t TMEMGlobalCounter = 0;
    uint32_t TextureGlobalCounter = 0;
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementResolvedPath> resolvedPaths;
    std::vector<StreamResult> streamResults;
    std::vector<ruzid::RenderTextureBarrier> copyBarriers, decodeBarriers, finalBarriers;
    std::vector<std::pair<uint64_t, Texture*>> newTextures;
    std::vector<ReplacementAttachment> attachments;
    const ruzid::RenderBarrierStages graphicsAndCompute =
        ruzid::RenderBarrierStage::GRAPHICS | ruzid::RenderBarrierStage::COMPUTE;
    while (uploadThreadRunning) {
        uploads.clear();
        resolvedPaths.clear();
        streamResults.clear();
        copyBarriers.clear();
        decodeBarriers.clear();
        finalBarriers.clear();
        newTextures.clear();
        attachments.clear();

        {
            std::unique_lock lock(uploadQueueMutex);
            uploadQueueChanged.wait(lock, [this] {
                return !uploadThreadRunning || !uploadQueue.empty() || !resolvedPathQueue.empty() ||
                       !streamResultQueue.empty();
            });
            // Copied, not moved: the entries must stay in uploadQueue until the pass ends, because
            // waitForGPUUploads takes an empty queue as the sign that all work is done. The other
            // two queues have no such waiter and are emptied here.
            uploads = uploadQueue;
            resolvedPaths.insert(resolvedPaths.end(), resolvedPathQueue.begin(), resolvedPathQueue.end());
            resolvedPathQueue.clear();
            streamResults = std::move(streamResultQueue);
            streamResultQueue.clear();
        }

        if (!streamResults.empty()) {
            std::unique_lock lock(textureMapMutex);
            ReplacementMap& map = textureMap.replacementMap;
            for (const StreamResult& result : streamResults) {
                // From here the replacement map holds the texture, and the getFromRelativePath
                // call below can find it.
                map.addLoadedTexture(result.texture, result.directoryIndex, result.relativePath, !result.fromPreload);
                // Preloaded textures are added to both pool totals by hand; the others pass true
                // to addLoadedTexture instead.
                if (result.fromPreload) {
                    map.usedPoolSize += result.texture->memorySize;
                    map.cachedPoolSize += result.texture->memorySize;
                }
            }
            // Runs after all results are registered. Each lookup that was waiting for a finished
            // path goes back into resolvedPaths, where the loop further down finds the loaded
            // texture and attaches it. The barrier is recorded even if no lookup is waiting, so
            // the texture is readable when one comes later.
            for (const StreamResult& result : streamResults) {
                finalBarriers.push_back({result.texture->texture.get(), ruzid::RenderTextureLayout::SHADER_READ});
                if (result.directoryIndex >= map.pendingStreamMaps.size()) {
                    continue;
                }
                auto& pending = map.pendingStreamMaps[result.directoryIndex];
                const auto range = pending.equal_range(result.relativePath);
                for (auto it = range.first; it != range.second; ++it) {
                    resolvedPaths.push_back(std::move(it->second));
                }
                pending.erase(range.first, range.second);
            }
        }

        // A wake-up for shutdown can leave nothing to do; this avoids submitting empty lists, and
        // the loop condition then ends the thread.
        if (uploads.empty() && resolvedPaths.empty() && finalBarriers.empty()) {
            continue;
        }

        ruzid::RenderDevice* copyDevice = copyWorker->device;
        ruzid::RenderDevice* directDevice = directWorker->device;
        {
            std::unique_lock lock(uploadResourcePoolMutex);
            // Staging buffers grow to the largest burst seen and are reused. That is possible
            // because each pass waits for the GPU before the next one writes to them.
            while (tmemUploadResources.size() < uploads.size()) {
                tmemUploadResources.push_back(
                    uploadResourcePool->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(TMEMSize)));
            }
        }
        // One set per upload, since all dispatches of the burst go into one command list and
        // rewriting a shared set would change what the earlier ones read.
        while (descriptorSets.size() < uploads.size()) {
            descriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directDevice));
        }

        ruzid::RenderCommandList* copyList = copyWorker->commandList.get();
        copyList->begin();
        for (size_t i = 0; i < uploads.size(); i++) {
            const TextureUpload& upload = uploads[i];
            auto* texture = new Texture();
            texture->creationFrame = upload.creationFrame;
            texture->format = ruzid::RenderFormat::R8_UINT;
            texture->width = static_cast<uint32_t>(upload.width);
            texture->height = static_cast<uint32_t>(upload.height);
            ruzid::RenderTextureDesc tmemDesc;
            tmemDesc.dimension = ruzid::RenderTextureDimension::TEXTURE_1D;
            // A texture cannot be zero texels wide, so an upload without bytes still gets one
            // texel.
            tmemDesc.width = std::max<uint32_t>(1, static_cast<uint32_t>(upload.bytesTMEM.size()));
            tmemDesc.height = 1;
            tmemDesc.depth = 1;
            tmemDesc.mipLevels = 1;
            tmemDesc.arraySize = 1;
            tmemDesc.format = ruzid::RenderFormat::R8_UINT;
            texture->tmem = copyDevice->createTexture(tmemDesc);
            texture->tmem->setName("Texture Cache TMEM #" + std::to_string(TMEMGlobalCounter++));
            texture->bytesTMEM = upload.bytesTMEM;
            texture->tlut = upload.tlut;
            texture->loadTile = upload.loadTile;
            texture->decodeTMEM = upload.decodeTMEM;
            if (!upload.bytesTMEM.empty()) {
                void* mapped = tmemUploadResources[i]->map();
                // The staging buffer holds TMEMSize bytes, so a longer input must be cut: 5000
                // bytes would copy 4096. The copy command below uses the same limit.
                std::memcpy(mapped, upload.bytesTMEM.data(), std::min<size_t>(upload.bytesTMEM.size(), TMEMSize));
                tmemUploadResources[i]->unmap();
            }
            newTextures.emplace_back(upload.hash, texture);
            copyBarriers.push_back({texture->tmem.get(), ruzid::RenderTextureLayout::COPY_DEST});
        }
        recordBarriers(copyList, ruzid::RenderBarrierStage::COPY, copyBarriers);

        for (size_t i = 0; i < uploads.size(); i++) {
            const TextureUpload& upload = uploads[i];
            Texture* texture = newTextures[i].second;
            if (!upload.bytesTMEM.empty()) {
                const uint32_t byteCount = std::min<uint32_t>(uint32_t(upload.bytesTMEM.size()), TMEMSize);
                copyList->copyTextureRegion(
                    ruzid::RenderTextureCopyLocation::OfSubresource(texture->tmem.get(), 0),
                    ruzid::RenderTextureCopyLocation::OfPlacedFootprint(
                        tmemUploadResources[i].get(), ruzid::RenderFormat::R8_UINT, byteCount, 1, 1, byteCount, 0));
            }
            // Recorded for the direct list, and also for uploads without a decode, so that the raw
            // TMEM can be read by shaders.
            decodeBarriers.push_back({texture->tmem.get(), ruzid::RenderTextureLayout::SHADER_READ});
            // The decoded image starts in GENERAL because the compute shader writes to it, and
            // moves to SHADER_READ after the dispatch. Zero sizes are raised to one texel.
            if (upload.decodeTMEM) {
                texture->format = ruzid::RenderFormat::R8G8B8A8_UNORM;
                texture->texture = directDevice->createTexture(ruzid::RenderTextureDesc::Texture2D(
                    std::max<uint32_t>(1, texture->width), std::max<uint32_t>(1, texture->height), 1,
                    ruzid::RenderFormat::R8G8B8A8_UNORM,
                    ruzid::RenderTextureFlag::STORAGE | ruzid::RenderTextureFlag::UNORDERED_ACCESS));
                texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(TextureGlobalCounter++));
                TextureDecodeDescriptorSet& set = *descriptorSets[i];
                set.get()->setTexture(set.TMEM, texture->tmem.get(), ruzid::RenderTextureLayout::SHADER_READ);
                set.get()->setTexture(set.RGBA32, texture->texture.get(), ruzid::RenderTextureLayout::GENERAL);
                decodeBarriers.push_back({texture->texture.get(), ruzid::RenderTextureLayout::GENERAL});
                std::unique_lock lock(textureMapMutex);
                // This texture is not in textureMap yet, so reloadReplacements cannot see it; the
                // lookup has to happen here. The filter 0 accepts any hash, and textureMapMutex
                // must be held for the call.
                addResolvedPaths(upload.hash, texture->width, texture->height, upload.tlut, upload.loadTile,
                                 upload.bytesTMEM, upload.decodeTMEM, resolvedPaths, 0);
            }
        }

        for (const ReplacementResolvedPath& resolvedPath : resolvedPaths) {
            Texture* texture = nullptr;
            bool lowMip = false;
            std::shared_ptr<FileSystem> fileSystem;
            {
                std::unique_lock lock(textureMapMutex);
                ReplacementMap& map = textureMap.replacementMap;
                // A texture already loaded for this path is shared, whatever its operation, so
                // several hashes can point at one image.
                texture = map.getFromRelativePath(resolvedPath.directoryIndex, resolvedPath.relativePath);
                if (texture == nullptr && resolvedPath.resolvedOperation == ReplacementOperation::Stream) {
                    const auto found = map.lowMipCacheTextures.find(resolvedPath.relativePath);
                    if (found != map.lowMipCacheTextures.end()) {
                        // The pack loader leaves low mip textures in their copy state. The first
                        // use adds the barrier to SHADER_READ, and the flag keeps it from being
                        // recorded again.
                        if (!found->second.used) {
                            finalBarriers.push_back(
                                {found->second.texture->texture.get(), ruzid::RenderTextureLayout::SHADER_READ});
                            found->second.used = true;
                        }
                        texture = found->second.texture;
                        lowMip = true;
                    }
                    // The set admits a path once, so ten textures waiting for one image cause a
                    // single stream request. All ten are kept in pendingStreamMaps and are
                    // attached together when the result arrives.
                    if (resolvedPath.directoryIndex < map.pendingStreamMaps.size()) {
                        if (map.streamRelativePathSets[resolvedPath.directoryIndex]
                                .insert(resolvedPath.relativePath)
                                .second) {
                            pushStreamRequest({resolvedPath.directoryIndex, resolvedPath.relativePath, false});
                        }
                        map.pendingStreamMaps[resolvedPath.directoryIndex].emplace(resolvedPath.relativePath,
                                                                                   resolvedPath);
                    }
                    if (texture == nullptr) {
                        continue;
                    }
                } else if (texture == nullptr && resolvedPath.directoryIndex < map.fileSystems.size()) {
                    // The shared pointer is copied so that the file system outlives the lock, even
                    // if another thread installs new packs during the read below.
                    fileSystem = map.fileSystems[resolvedPath.directoryIndex];
                }
            }
            if (texture == nullptr) {
                std::vector<uint8_t> bytes;
                // Operations other than Stream load the file here, on the upload thread. If the
                // file is missing or cannot be decoded, the texture simply keeps its original
                // image.
                if (fileSystem == nullptr || !fileSystem->load(resolvedPath.relativePath, bytes)) {
                    continue;
                }
                // The staging buffer must live until the GPU has copied from it, so it is kept in
                // this member and cleared after the wait at the end of the pass.
                replacementUploadResources.emplace_back();
                std::unique_ptr<Texture> loaded =
                    loadTextureFromBytes(copyDevice, copyList, bytes, replacementUploadResources.back());
                if (loaded == nullptr) {
                    continue;
                }
                texture = loaded.release();
                std::unique_lock lock(textureMapMutex);
                textureMap.replacementMap.addLoadedTexture(texture, resolvedPath.directoryIndex,
                                                           resolvedPath.relativePath, true);
                finalBarriers.push_back({texture->texture.get(), ruzid::RenderTextureLayout::SHADER_READ});
            }
            attachments.push_back({resolvedPath.hash, texture, resolvedPath.resolvedShift,
                                   resolvedPath.resolvedOperation != ReplacementOperation::Preload && !lowMip});
        }

        copyList->end();
        const ruzid::RenderCommandList* copyLists[] = {copyList};
        ruzid::RenderCommandSemaphore* semaphores[] = {uploadSemaphore.get()};
        // The copy queue signals the semaphore and the direct queue waits on it, so no decode
        // reads TMEM before its copy is complete. No fence is needed here, as the fence of the
        // direct submission covers both.
        copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, semaphores, 1, nullptr);

        ruzid::RenderCommandList* directList = directWorker->commandList.get();
        directList->begin();
        recordBarriers(directList, graphicsAndCompute, decodeBarriers);
        // Every decode of the burst runs the same pipeline: bound once.
        bool decodePipelineBound = false;
        for (size_t i = 0; i < uploads.size(); i++) {
            const TextureUpload& upload = uploads[i];
            if (!upload.decodeTMEM) {
                continue;
            }
            if (!decodePipelineBound) {
                directList->setPipeline(shaderLibrary->textureDecode.pipeline.get());
                directList->setComputePipelineLayout(shaderLibrary->textureDecode.pipelineLayout.get());
                decodePipelineBound = true;
            }
            interop::TextureDecodeCB constants;
            constants.Resolution = {static_cast<uint32_t>(upload.width), static_cast<uint32_t>(upload.height)};
            constants.fmt = upload.loadTile.fmt;
            constants.siz = upload.loadTile.siz;
            constants.address = uint32_t(upload.loadTile.tmem) << 3;
            constants.stride = uint32_t(upload.loadTile.line) << 3;
            constants.tlut = upload.tlut;
            constants.palette = upload.loadTile.palette;
            directList->setComputePushConstants(0, &constants);
            directList->setComputeDescriptorSet(descriptorSets[i]->get(), 0);
            // One group per 8 by 8 block, rounded up so that partial blocks are covered: a 33 by
            // 32 texture takes 5 by 4 groups.
            directList->dispatch((uint32_t(upload.width) + 7) / 8, (uint32_t(upload.height) + 7) / 8, 1);
            finalBarriers.push_back({newTextures[i].second->texture.get(), ruzid::RenderTextureLayout::SHADER_READ});
        }
        recordBarriers(directList, graphicsAndCompute, finalBarriers);
        directList->end();
        const ruzid::RenderCommandList* directLists[] = {directList};
        directWorker->commandQueue->executeCommandLists(directLists, 1, semaphores, 1, nullptr, 0,
                                                        directWorker->commandFence.get());
        // After this wait the staging buffers, descriptor sets and both command lists are free for
        // the next pass, and the textures are ready to be seen by other threads.
        directWorker->wait();
        replacementUploadResources.clear();

        {
            std::unique_lock lock(textureMapMutex);
            // New textures go in before replacements are attached, because an attachment may name
            // a hash that was uploaded in this same pass.
            for (const auto& [hash, texture] : newTextures) {
                textureMap.add(hash, texture->creationFrame, texture);
            }
            for (const ReplacementAttachment& attachment : attachments) {
                textureMap.replace(attachment.hash, attachment.texture, attachment.shift == ReplacementShift::Half,
                                   attachment.referenceCounted);
            }
            // Replacements dropped here go to evictedTextures instead of being deleted, since a
            // frame that holds lockCounter may still use them.
            textureMap.replacementMap.evict(textureMap.evictedTextures, textureMap.textureReplacements);
        }

        {
            std::unique_lock lock(uploadQueueMutex);
            // Removes just the entries handled in this pass. New ones are appended at the back in
            // the meantime: with 3 taken and 2 added since, the first 3 go and the 2 stay for the
            // next pass.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + static_cast<ptrdiff_t>(uploads.size()));
        }
        uploadQueueFinished.notify_all();
    }
}

} // namespace VE64
