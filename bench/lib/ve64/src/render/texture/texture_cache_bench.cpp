// The texture cache on the Vulkan device, next to a plain memcpy of the same bytes:
// bursts of 256 decoded TMEM uploads (4096 bytes, 64 x 64) per waitForGPUUploads
// against single-upload cycles, and 1 MiB DDS replacements through the stream path.
// Measured on a shared 8-CPU build machine (lavapipe): a decoded upload costs 0.4-0.7 ms
// in a burst and 0.5-0.8 ms alone, nearly all of it lavapipe handing each decode
// dispatch to its worker threads and back (about 13 context switches per upload); an
// undecoded one 2-5 us in a burst. A 1 MiB image streams in about 9 ms of wall time,
// mostly lavapipe's CPU copy into the new texture's fresh pages and the upload cycles'
// submit and wait.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hle/ve64_tmem_hasher.h"
#include "render/ve64_texture_cache.h"
#include "replacement/image_builder.h"
#include "ruzid/ruzid.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t Side = 64;
constexpr uint32_t TMEMBytes = 4096;
constexpr uint32_t DDSSide = 512; // 512 x 512 RGBA8: 1 MiB
constexpr uint32_t DDSFiles = 24;

struct Context {
    std::unique_ptr<ruzid::RenderInterface> renderInterface;
    std::unique_ptr<ruzid::RenderDevice> device;
    std::unique_ptr<VE64::ShaderLibrary> library;
    std::unique_ptr<VE64::RenderWorker> direct;
    std::unique_ptr<VE64::RenderWorker> copy;
    std::unique_ptr<VE64::TextureCache> cache;
    uint64_t nextHash = 1;
    uint64_t frame = 1;

    Context() {
        renderInterface = ruzid::CreateVulkanInterface();
        if (renderInterface) {
            device = renderInterface->createDevice("");
        }
        if (!device) {
            return;
        }
        library = std::make_unique<VE64::ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(renderInterface.get(), device.get())) {
            device.reset();
            return;
        }
        direct =
            std::make_unique<VE64::RenderWorker>(device.get(), "Texture Direct", ruzid::RenderCommandListType::DIRECT);
        copy = std::make_unique<VE64::RenderWorker>(device.get(), "Texture Copy", ruzid::RenderCommandListType::COPY);
        cache = std::make_unique<VE64::TextureCache>(direct.get(), copy.get(), 1, library.get());
        cache->setReplacementPoolMaxSize(VE64::MinimumReplacementPoolSize);
    }
    ~Context() {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
    }

    // Retires every slot and deletes its textures, so runs do not pile textures up.
    void retireAll() {
        std::vector<uint64_t> evicted;
        frame += 1000;
        cache->incrementLock();
        cache->evict(frame, evicted);
        cache->decrementLock();
    }
};

Context& context() {
    static Context c;
    return c;
}

std::vector<uint8_t> tmemBytes() {
    std::vector<uint8_t> tmem(TMEMBytes);
    for (uint32_t i = 0; i < TMEMBytes; i++) {
        tmem[i] = uint8_t(i * 151 + 7);
    }
    return tmem;
}

VE64::LoadTile rgba16Tile() {
    VE64::LoadTile tile;
    tile.siz = 2;
    tile.line = Side * 2 / 8;
    return tile;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(size, 0x5A), destination(size);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), size);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// 256 TMEM copies and one DDS image are both 1 MiB.
static_assert(256 * TMEMBytes == DDSSide * DDSSide * 4);
BENCHMARK(BM_Memcpy)->Arg(DDSSide* DDSSide * 4);

// range(0) uploads per waitForGPUUploads, decoded when range(1) is 1; time per upload
// is reported as a counter.
void BM_TMEMUploads(benchmark::State& state) {
    Context& c = context();
    if (!c.device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const int64_t burst = state.range(0);
    const bool decode = state.range(1) != 0;
    const std::vector<uint8_t> tmem = tmemBytes();
    const VE64::LoadTile tile = rgba16Tile();
    for (auto _ : state) {
        for (int64_t i = 0; i < burst; i++) {
            c.cache->queueGPUUploadTMEM(c.nextHash++, c.frame, tmem.data(), TMEMBytes, Side, Side, 0, tile, decode);
        }
        c.cache->waitForGPUUploads();
        state.PauseTiming();
        c.retireAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * burst * TMEMBytes);
    state.counters["per_upload"] = benchmark::Counter(double(state.iterations() * burst),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TMEMUploads)->Args({1, 1})->Args({256, 1})->Args({1, 0})->Args({256, 0})->UseRealTime();

// A decoded upload whose replacement is a 1 MiB DDS image, streamed by the stream
// thread and attached by the upload thread; each iteration a new image.
void BM_DDSStream(benchmark::State& state) {
    Context& c = context();
    if (!c.device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "ve64-texture-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path pack = pattern;
    const VE64::LoadTile tile = rgba16Tile();
    const image_builder::Bytes data = image_builder::pattern(size_t(DDSSide) * DDSSide * 4);
    const image_builder::Bytes dds = image_builder::dds(DDSSide, DDSSide, 1, 28, data);
    std::vector<std::vector<uint8_t>> tmems;
    std::string textures;
    for (uint32_t i = 0; i < DDSFiles; i++) {
        std::vector<uint8_t> tmem = tmemBytes();
        tmem[0] = uint8_t(i);
        tmem[1] = uint8_t(i >> 8);
        const uint64_t hash = VE64::TMEMHasher::hash(tmem.data(), tile, Side, Side, 0, 5);
        tmems.push_back(std::move(tmem));
        const std::string name = "image" + std::to_string(i);
        std::ofstream(pack / (name + ".dds"), std::ios::binary)
            .write(reinterpret_cast<const char*>(dds.data()), std::streamsize(dds.size()));
        textures += (i > 0 ? ", " : "") + std::string("{\"path\": \"") + name + "\", \"hashes\": {\"ve64\": \"" +
                    VE64::ReplacementDatabase::hashToString(hash) + "\"}}";
    }
    std::ofstream(pack / "ve64.json") << R"({"configuration": {"defaultOperation": "stream"}, "textures": [)"
                                      << textures << "]}";
    if (!c.cache->loadReplacementDirectory({pack.string(), ""})) {
        state.SkipWithError("the pack did not load");
        return;
    }
    uint32_t next = 0;
    for (auto _ : state) {
        if (next == DDSFiles) {
            state.PauseTiming();
            c.retireAll();
            c.cache->clearReplacementDirectories();
            (void)c.cache->loadReplacementDirectory({pack.string(), ""});
            next = 0;
            state.ResumeTiming();
        }
        const std::vector<uint8_t>& tmem = tmems[next++];
        const uint64_t hash = VE64::TMEMHasher::hash(tmem.data(), tile, Side, Side, 0, 5);
        c.cache->queueGPUUploadTMEM(hash, c.frame, tmem.data(), TMEMBytes, Side, Side, 0, tile, true);
        c.cache->waitForGPUUploads();
        // The streamed image arrives in a later cycle; empty uploads drive the cycles.
        for (;;) {
            uint32_t index = 0;
            interop::float2 scale;
            interop::float3 dimensions = {};
            bool replaced = false, mipmaps = false, half = false;
            c.cache->useTexture(hash, c.frame, index, scale, dimensions, replaced, mipmaps, half);
            if (replaced) {
                break;
            }
            c.cache->queueGPUUploadTMEM(c.nextHash++, c.frame, nullptr, 0, 1, 1, 0, VE64::LoadTile{}, false);
            c.cache->waitForGPUUploads();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    c.cache->clearReplacementDirectories();
    c.retireAll();
    std::error_code ec;
    fs::remove_all(pack, ec);
}
BENCHMARK(BM_DDSStream)->UseRealTime();

} // namespace
