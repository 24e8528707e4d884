// The stream threads: a stack of requests (the latest demand first), each thread with
// its own worker so uploads run side by side, results handed to the upload thread.
#include <cstdio>
#include <exception>
#include <mutex>

#include "common/ve64_timer.h"
#include "render/ve64_texture_cache.h"
#include "render/ve64_texture_loading.h"

namespace VE64 {

// The loop runs as soon as the thread exists, so the running flag and the worker it uses are set
// up first. The loop starts by lowering streamDescStackActiveCount, so the count has to include
// this thread before it is constructed.
TextureCache::StreamThread::StreamThread(TextureCache* textureCache) : textureCache(textureCache) {
    running = true;
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "VE64 Stream Worker",
                                            ruzid::RenderCommandListType::COPY);
    thread = std::make_unique<std::thread>(&StreamThread::loop, this);
}

TextureCache::StreamThread::~StreamThread() {
    running = false;
    {
        // Taken so the notification cannot fall between the loop's test and its wait.
        std::unique_lock lock(textureCache->streamDescStackMutex);
    }
    // The running flag belongs to one stream thread but the condition is shared, so waking a
    // single waiter could reach a different thread that just goes back to sleep. If the stack
    // still holds requests, this thread may take and finish one more before the join returns.
    textureCache->streamDescStackChanged.notify_all();
    thread->join();
    thread.reset();
    // Released after the join, because the loop uses the buffer and the worker until it ends.
    uploadBuffer.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    Thread::setCurrentThreadName("VE64 Stream");
    while (running) {
        StreamDescription description;
        bool taken = false;
        {
            std::unique_lock lock(textureCache->streamDescStackMutex);
            // A thread counts as active from taking a request until it comes back here for the
            // next. The count goes up again in the same lock hold that pops the request, so
            // waitForAllStreamThreads cannot read 0 while a request is being worked on.
            textureCache->streamDescStackActiveCount--;
            textureCache->streamDescStackChanged.wait(
                lock, [this] { return !running || !textureCache->streamDescStack.empty(); });
            textureCache->streamDescStackActiveCount++;
            if (!textureCache->streamDescStack.empty()) {
                description = std::move(textureCache->streamDescStack.back());
                textureCache->streamDescStack.pop_back();
                taken = true;
            }
        }
        // Nothing is taken when the destructor wakes the thread on an empty stack; the loop test
        // then ends it.
        if (!taken || description.relativePath.empty()) {
            continue;
        }
        // The loader replaces file systems only while every stream thread waits on an
        // empty stack, so this one stays alive during the read.
        const std::vector<std::shared_ptr<FileSystem>>& fileSystems =
            textureCache->textureMap.replacementMap.fileSystems;
        if (description.directoryIndex >= fileSystems.size() || fileSystems[description.directoryIndex] == nullptr) {
            continue;
        }
        std::unique_ptr<Texture> texture;
        try {
            texture = readAndDecode(*fileSystems[description.directoryIndex], description.relativePath);
        } catch (const std::exception& error) {
            // A damaged file costs its own replacement, never the thread.
            std::fprintf(stderr, "Texture pack file %s could not be streamed: %s\n", description.relativePath.c_str(),
                         error.what());
            continue;
        }
        // A request that fails its index check, its read or its decoding leaves no entry in the
        // result queue.
        if (texture == nullptr) {
            continue;
        }
        // Runs the commands readAndDecode recorded. After the wait the texture is filled before
        // another thread gets it, and the upload buffer and command list are free for the next
        // image.
        worker->execute();
        worker->wait();
        {
            std::unique_lock lock(textureCache->uploadQueueMutex);
            // The queue entry holds a raw pointer, so whoever takes the entry takes over ownership
            // of the texture.
            textureCache->streamResultQueue.push_back(
                {texture.release(), description.directoryIndex, description.relativePath, description.fromPreload});
        }
        textureCache->uploadQueueChanged.notify_all();
    }
}

// Returns null before opening the command list if the file cannot be read. Otherwise the list is
// closed on every way out, and executing it is left to the loop.
std::unique_ptr<Texture> TextureCache::StreamThread::readAndDecode(const FileSystem& fileSystem,
                                                                   const std::string& relativePath) {
    // The file buffer is kept between images, so a stream of files allocates once.
    std::vector<uint8_t>& bytes = fileBytes;
    const ElapsedTimer timer;
    const bool read = fileSystem.load(relativePath, bytes);
    // Failed reads are counted too; decoding is not part of the time.
    textureCache->addStreamLoadTime(static_cast<uint64_t>(timer.elapsedMicroseconds()));
    if (!read) {
        return nullptr;
    }
    worker->commandList->begin();
    std::unique_ptr<Texture> texture;
    try {
        texture = loadTextureFromBytes(worker->device, worker->commandList.get(), bytes, uploadBuffer, nullptr, nullptr,
                                       &uploadBufferSize);
    } catch (...) {
        // The same list is opened again for the next request, so it must be closed before the
        // exception reaches the loop, which skips execution.
        worker->commandList->end();
        throw;
    }
    worker->commandList->end();
    return texture;
}

void TextureCache::pushStreamRequest(StreamDescription description) {
    {
        std::unique_lock lock(streamDescStackMutex);
        streamDescStack.push_back(std::move(description));
    }
    streamDescStackChanged.notify_all();
}

// Clearing drops requests not yet taken; those already taken are still finished. Must not be
// called from a stream thread, whose own active count would keep it waiting forever.
void TextureCache::waitForAllStreamThreads(bool clearQueueImmediately) {
    if (clearQueueImmediately) {
        std::unique_lock lock(streamDescStackMutex);
        streamDescStack.clear();
    }
    std::unique_lock lock(streamDescStackMutex);
    while (streamDescStackActiveCount > 0) {
        // A thread needs this mutex to lower the count, so it is released during the sleep.
        lock.unlock();
        Thread::sleepMilliseconds(1);
        lock.lock();
    }
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::unique_lock lock(streamPerformanceMutex);
    streamLoadTimeTotal += microseconds;
    streamLoadCount++;
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::unique_lock lock(streamPerformanceMutex);
    if (streamLoadTimeTotal == 0 || streamLoadCount == 0) {
        return 0;
    }
    // Whole microseconds, rounded down: 1501 over 2 loads gives 750.
    return streamLoadTimeTotal / streamLoadCount;
}

void TextureCache::resetStreamPerformanceCounters() {
    std::unique_lock lock(streamPerformanceMutex);
    streamLoadTimeTotal = 0;
    streamLoadCount = 0;
}

} // namespace VE64
