// Turns replacement image bytes (PNG or DDS) and a pack's low-mip cache into GPU
// textures. Image bytes come with mods: every size, offset, mip count and dimension
// is checked before anything is allocated or copied. The reading and the layout of
// the staging buffer are plain functions (plan*, parseLowMipCache) apart from the
// calls that record GPU work (load*, set*), which only record a barrier and
// buffer-to-texture copies into the given command list: the caller submits it and
// keeps the staging buffer alive until the copies have run.
// Staging layout: rows of texels (or of 4x4 blocks) padded to multiples of 256 bytes,
// DDS mips starting at multiples of 512.
// Threads: the functions touch only their arguments. The pool mutex is for callers
// that share one memory pool; the low-mip table must be guarded by its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/ve64_texture.h"
#include "ruzid/render_interface.h"

namespace VE64 {

inline constexpr uint32_t TextureStagingRowAlignment = 256;
inline constexpr uint32_t TextureStagingMipAlignment = 512;
inline constexpr uint32_t TextureMaximumSide = 16384;

// One buffer-to-texture copy of an upload, and how its bytes reach the staging buffer.
struct TextureUploadMip {
    uint64_t stagingOffset = 0;
    uint32_t width = 0; // footprint, texels
    uint32_t height = 0;
    uint32_t rowWidth = 0;       // footprint row, texels
    uint64_t stagingPitch = 0;   // bytes per staging row
    uint32_t stagingRows = 0;    // rows of texels or blocks
    uint64_t sourceOffset = 0;   // where the mip's bytes start in the source
    uint64_t sourcePitch = 0;    // bytes between source rows
    uint64_t sourceRowBytes = 0; // bytes copied of each source row
    uint32_t sourceRows = 0;
};

struct TextureUploadPlan {
    ruzid::RenderTextureDesc desc;
    uint64_t stagingSize = 0;
    std::vector<TextureUploadMip> mips;
};

// Decoded 8-bit RGBA pixels, rows rowPitch bytes apart. False for a side of 0 or
// above TextureMaximumSide, or pixels too short for the rows.
[[nodiscard]] bool planRGBA32Upload(uint32_t width, uint32_t height, uint64_t rowPitch, uint64_t byteCount,
                                    TextureUploadPlan& plan);
// The first image of a DDS file with all its mips. False for what decodeHeader
// refuses, cube maps and files of no texture dimension, formats the renderer cannot
// sample, and 1D textures taller than one texel or block-compressed.
[[nodiscard]] bool planDDSUpload(const uint8_t* bytes, uint64_t byteCount, TextureUploadPlan& plan);

// A PNG's size, read before decoding; false when the bytes are no PNG or a side is 0
// or above TextureMaximumSide.
[[nodiscard]] bool readPNGSize(const uint8_t* bytes, uint64_t byteCount, uint32_t& width, uint32_t& height);
// 8-bit RGBA pixels of a PNG of any colour type and depth; empty on failure.
std::vector<uint8_t> decodePNG(const uint8_t* bytes, uint64_t byteCount, uint32_t& width, uint32_t& height);

// One entry of a low-mip cache file ("ve64-low-mip-cache.bin"), every mip's copy
// checked to lie inside the file.
struct LowMipCacheMip {
    uint64_t offset = 0; // of the mip's data, from the start of the file
    uint32_t dataSize = 0;
    uint32_t rowPitch = 0;
};

struct LowMipCacheEntry {
    std::string path; // relative path of the replacement in the pack, '/' separators
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0; // DXGI number
    std::vector<LowMipCacheMip> mips;
};

// The copy of mip `mip` of an entry from a staging buffer holding the whole file.
TextureUploadMip lowMipCacheCopy(const LowMipCacheEntry& entry, uint32_t mip);

// Every entry of the file. False on a bad magic or a version above 3, and on an entry
// whose header, tables, path or mip data pass the end of the file, whose sides, mip
// count or format no texture can have, or whose copies would read past the file.
[[nodiscard]] bool parseLowMipCache(const uint8_t* bytes, uint64_t byteCount, std::vector<LowMipCacheEntry>& entries);

using LowMipCacheTable = std::unordered_map<std::string, LowMipCacheTexture>;

// A new texture of a PNG or DDS file, or null when the bytes are neither or fail to read.
// With reusableUploadSize, dstUploadBuffer may hold an idle staging buffer of that many
// bytes from an earlier upload: it is taken again when large enough, and the size is
// updated when a new one is made.
std::unique_ptr<Texture> loadTextureFromBytes(ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                                              const std::vector<uint8_t>& bytes,
                                              std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer,
                                              ruzid::RenderPool* resourcePool = nullptr,
                                              std::mutex* uploadResourcePoolMutex = nullptr,
                                              uint64_t* reusableUploadSize = nullptr);
// Fills the texture from 8-bit RGBA pixels; false (nothing made) when planRGBA32Upload refuses.
[[nodiscard]] bool setRGBA32(Texture* texture, ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                             const uint8_t* bytes, uint64_t byteCount, uint32_t width, uint32_t height,
                             uint64_t rowPitch, std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer,
                             ruzid::RenderPool* resourcePool = nullptr, std::mutex* uploadResourcePoolMutex = nullptr,
                             uint64_t* reusableUploadSize = nullptr);
// Fills the texture from a DDS file; false (nothing made) when planDDSUpload refuses.
[[nodiscard]] bool setDDS(Texture* texture, ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                          const uint8_t* bytes, uint64_t byteCount,
                          std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer,
                          ruzid::RenderPool* resourcePool = nullptr, std::mutex* uploadResourcePoolMutex = nullptr,
                          uint64_t* reusableUploadSize = nullptr);
// Makes a texture of every entry of a low-mip cache file whose path the table lacks,
// stages the whole file in one buffer and records the copies; adds the textures'
// memory sizes to totalMemory. An empty file makes nothing and succeeds. False, with
// nothing made and the table unchanged, when parseLowMipCache refuses the file.
[[nodiscard]] bool setLowMipCache(ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                                  const uint8_t* bytes, uint64_t byteCount,
                                  std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer, LowMipCacheTable& table,
                                  uint64_t& totalMemory);

} // namespace VE64
