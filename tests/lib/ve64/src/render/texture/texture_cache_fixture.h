// A texture cache over the recording fake device, with texture packs written into a
// temporary folder: image files, "ve64.json" text, low-mip caches and ".rtz" archives.
#pragma once

#include <stdlib.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../replacement/image_builder.h"
#include "render/ve64_texture_cache.h"
#include "test_support/fake_render_device.h"
#include "test_support/wait.h"

namespace VE64 {

// Reaches the stream request stack, which only the cache's own threads touch.
struct TextureCacheTestPeer {
    // Pushes every request at once, as one burst.
    static void push(TextureCache& cache, const std::vector<TextureCache::StreamDescription>& requests) {
        {
            std::unique_lock lock(cache.streamDescStackMutex);
            cache.streamDescStack.insert(cache.streamDescStack.end(), requests.begin(), requests.end());
        }
        cache.streamDescStackChanged.notify_all();
    }
    static std::vector<TextureCache::StreamDescription> stack(TextureCache& cache) {
        std::unique_lock lock(cache.streamDescStackMutex);
        return {cache.streamDescStack.begin(), cache.streamDescStack.end()};
    }
    static int busy(TextureCache& cache) {
        std::unique_lock lock(cache.streamDescStackMutex);
        return cache.streamDescStackActiveCount;
    }
    // Until the stack is empty and every thread waits.
    static void drain(TextureCache& cache) {
        EXPECT_TRUE(test_support::wait_until([&] { return stack(cache).empty() && busy(cache) == 0; }))
            << "the stream threads never drained the request stack";
    }
    static size_t pendingResults(TextureCache& cache) {
        std::unique_lock lock(cache.uploadQueueMutex);
        return cache.streamResultQueue.size();
    }
};

} // namespace VE64

namespace texture_cache_test {

namespace fs = std::filesystem;
using image_builder::Bytes;

inline constexpr uint32_t R8G8B8A8 = 28;

// An opaque RGBA PNG of the given size.
inline Bytes rgbaPNG(uint32_t width, uint32_t height) {
    return image_builder::png(width, height, 8, 6, image_builder::pattern(size_t(width) * height * 4));
}

inline std::string hex(uint64_t hash) { return VE64::ReplacementDatabase::hashToString(hash); }

inline void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void writeText(const fs::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}
inline std::string readText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A database whose textures are (hash, path) pairs, with the given configuration keys.
inline std::string database(const std::vector<std::pair<uint64_t, std::string>>& textures,
                            const std::string& configuration = R"("defaultOperation": "stall")",
                            const std::string& extra = "") {
    std::string text = "{\"configuration\": {" + configuration + "}, " + extra + "\"textures\": [";
    for (size_t i = 0; i < textures.size(); i++) {
        text += (i > 0 ? ", " : "") + std::string("{\"path\": \"") + textures[i].second +
                "\", \"hashes\": {\"ve64\": \"" + hex(textures[i].first) + "\"}}";
    }
    return text + "]}";
}

// Writes every file of the map into a zip archive.
inline void writeArchive(const fs::path& path, const std::map<std::string, Bytes>& files) {
    zipFile archive = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : files) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip64(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(archive, bytes.data(), unsigned(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(archive), ZIP_OK);
    }
    ASSERT_EQ(zipClose(archive, nullptr), ZIP_OK);
}

class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ve64-texture-cache-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        direct = std::make_unique<VE64::RenderWorker>(&device, "Texture Direct", ruzid::RenderCommandListType::DIRECT);
        copy = std::make_unique<VE64::RenderWorker>(&device, "Texture Copy", ruzid::RenderCommandListType::COPY);
    }
    void TearDown() override {
        cache.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void make(uint32_t streamThreads) {
        cache = std::make_unique<VE64::TextureCache>(direct.get(), copy.get(), streamThreads, &library);
    }

    // An upload that is not decoded and has no bytes: its hash is its key in every
    // hash version.
    void queuePlain(uint64_t hash, uint16_t width = 8, uint16_t height = 8) {
        cache->queueGPUUploadTMEM(hash, 1, nullptr, 0, width, height, 0, VE64::LoadTile{}, false);
    }

    // Returns once every resolved path queued before the call has been attached: a
    // cycle that takes an upload also takes the resolved paths queued before it.
    void settle() {
        queuePlain(0xFFFFFFFFFFFFFFFFull - settleCount++);
        cache->waitForGPUUploads();
    }

    struct Slot {
        bool found = false;
        uint32_t index = 0;
        interop::float3 dimensions = {};
        bool replaced = false;
        bool shiftedByHalf = false;
    };
    Slot slot(uint64_t hash) {
        Slot s;
        interop::float2 scale;
        bool mipmaps = false;
        s.found = cache->useTexture(hash, 1, s.index, scale, s.dimensions, s.replaced, mipmaps, s.shiftedByHalf);
        return s;
    }
    // The replacement's width, 0 without one.
    uint32_t replacementWidth(uint64_t hash) {
        const Slot s = slot(hash);
        std::unique_lock lock(cache->textureMapMutex);
        const VE64::Texture* replacement = s.found ? cache->textureMap.textureReplacements[s.index] : nullptr;
        return replacement != nullptr ? replacement->width : 0;
    }

    size_t logged(const std::string& prefix) const { return device.log.matching(prefix).size(); }

    fs::path folder;
    test_support::FakeRenderDevice device;
    VE64::ShaderLibrary library{false, false};
    std::unique_ptr<VE64::RenderWorker> direct;
    std::unique_ptr<VE64::RenderWorker> copy;
    std::unique_ptr<VE64::TextureCache> cache;
    uint64_t settleCount = 0;
};

} // namespace texture_cache_test
