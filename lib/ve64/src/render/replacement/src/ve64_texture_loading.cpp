/*
 * Turns PNG and DDS files, raw RGBA pixels and the low-mip cache file into GPU textures. For
 * single textures a plan is made first, giving each mip's place in the source and in the staging
 * buffer; recordUpload then checks it against the source, fills the staging and records the
 * copies. The cache file is instead parsed whole and staged as it is. Copies run only when the
 * command list executes, so the caller must keep dstUploadBuffer alive until then. Textures are
 * left in the COPY_DEST layout, and the caller has to move them on before sampling.
 */
#include "render/ve64_texture_loading.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "render/ve64_dds.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Must be defined before stb_image.h is included, because the decoder compiled here takes its
// limit from it.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace VE64 {

namespace {

// Keeps the PNG decoder and validSide refusing the same sizes.
static_assert(STBI_MAX_DIMENSIONS == TextureMaximumSide);

// Works by division, so the alignment need not be a power of two: roundUp(1000, 768) is 1536. The
// plan for 12-byte texels needs this.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }
uint32_t mipSide(uint32_t side, uint32_t mip) { return std::max(1u, side >> mip); }
bool validSide(uint32_t side) { return side >= 1 && side <= TextureMaximumSide; }

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The source bytes every copy of the plan reads lie inside the source.
bool sourceCovers(const TextureUploadPlan& plan, uint64_t byteCount) {
    for (const TextureUploadMip& mip : plan.mips) {
        // Besides having nothing to read, a mip without rows would make sourceRows - 1 below wrap
        // around.
        if (mip.sourceRows == 0) {
            continue;
        }
        // The last row needs its bytes but not its full pitch: 3 rows of 80 bytes at a pitch of
        // 100 reach 280 bytes, not 300.
        const uint64_t extent = (mip.sourceRows - 1) * mip.sourcePitch + mip.sourceRowBytes;
        // Comparing by subtraction avoids an overflowing sum of offset and extent. The last two
        // tests keep fillStaging from writing past a staging row or past the mip's rows.
        if (mip.sourceOffset > byteCount || byteCount - mip.sourceOffset < extent ||
            mip.sourceRowBytes > mip.stagingPitch || mip.sourceRows > mip.stagingRows) {
            return false;
        }
    }
    return true;
}

// Without a pool the buffer comes straight from the device. The mutex guards only the creation in
// the pool, for callers that share one between threads.
std::unique_ptr<ruzid::RenderBuffer> createStaging(ruzid::RenderDevice* device, uint64_t size, ruzid::RenderPool* pool,
                                                   std::mutex* poolMutex) {
    const ruzid::RenderBufferDesc desc = ruzid::RenderBufferDesc::UploadBuffer(size);
    if (pool == nullptr) {
        return device->createBuffer(desc);
    }
    if (poolMutex == nullptr) {
        return pool->createBuffer(desc);
    }
    const std::lock_guard lock(*poolMutex);
    return pool->createBuffer(desc);
}

void recordCopies(ruzid::RenderCommandList* commandList, const ruzid::RenderBuffer* staging,
                  const ruzid::RenderTexture* texture, ruzid::RenderFormat format,
                  const std::vector<TextureUploadMip>& mips) {
    // The position in the vector is the mip level, so plans must list their mips from the largest
    // down without gaps.
    for (uint32_t m = 0; m < mips.size(); m++) {
        const TextureUploadMip& mip = mips[m];
        commandList->copyTextureRegion(ruzid::RenderTextureCopyLocation::OfSubresource(texture, m),
                                       ruzid::RenderTextureCopyLocation::OfPlacedFootprint(
                                           staging, format, mip.width, mip.height, 1, mip.rowWidth, mip.stagingOffset),
                                       0, 0, 0, nullptr);
    }
}

// Creates the texture and the staging buffer of the plan, copies the source into the
// staging rows and records the barrier and the copies.
// Zeroes what the mips leave of the staging (row tails, rows the source lacks, the
// alignment between mips and after the last) and copies the rest: each byte is written
// once. Mips out of order fall back to clearing everything first.
void fillStaging(uint8_t* mapped, const TextureUploadPlan& plan, const uint8_t* source) {
    bool ordered = true;
    uint64_t end = 0;
    for (const TextureUploadMip& mip : plan.mips) {
        // Ordered means that each mip starts at or after the end of the one before, so the gaps
        // can be zeroed while moving forward.
        ordered = ordered && mip.stagingOffset >= end;
        end = mip.stagingOffset + mip.stagingPitch * mip.stagingRows;
    }
    const auto zero = [&](uint64_t from, uint64_t to) {
        // Does nothing in the unordered case: everything was cleared already, and zeroing a gap
        // then could wipe out a mip copied earlier.
        if (ordered && to > from) {
            std::memset(mapped + from, 0, to - from);
        }
    };
    if (!ordered) {
        std::memset(mapped, 0, plan.stagingSize);
    }
    uint64_t written = 0;
    for (const TextureUploadMip& mip : plan.mips) {
        zero(written, mip.stagingOffset);
        const uint8_t* from = source + mip.sourceOffset;
        uint8_t* to = mapped + mip.stagingOffset;
        // With equal pitches and no padding the rows lie end to end on both sides, so one copy
        // does.
        if (mip.sourcePitch == mip.stagingPitch && mip.sourceRowBytes == mip.stagingPitch) {
            std::memcpy(to, from, mip.sourceRows * mip.stagingPitch);
        } else {
            for (uint32_t row = 0; row < mip.sourceRows; row++) {
                std::memcpy(to + row * mip.stagingPitch, from + row * mip.sourcePitch, mip.sourceRowBytes);
                // Clears the row's tail: with 200 bytes in a pitch of 256, bytes 200 to 255 of the
                // first row and 456 to 511 of the second.
                zero(mip.stagingOffset + row * mip.stagingPitch + mip.sourceRowBytes,
                     mip.stagingOffset + (row + 1) * mip.stagingPitch);
            }
        }
        written = mip.stagingOffset + mip.stagingPitch * mip.stagingRows;
        // Clears the staging rows the source has no data for; when it has them all, the range is
        // empty.
        zero(mip.stagingOffset + mip.stagingPitch * mip.sourceRows, written);
    }
    zero(written, plan.stagingSize);
}

// The texture's fields are set only after the last step that can return false, so a refused upload
// leaves it as it was.
bool recordUpload(Texture* texture, ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                  const TextureUploadPlan& plan, const uint8_t* source, uint64_t byteCount,
                  std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer, ruzid::RenderPool* pool,
                  std::mutex* poolMutex, uint64_t* reusableUploadSize) {
    if (!sourceCovers(plan, byteCount)) {
        return false;
    }
    std::unique_ptr<ruzid::RenderTexture> gpuTexture = device->createTexture(plan.desc);
    if (gpuTexture == nullptr) {
        return false;
    }
    // A caller that knows its last buffer is idle lends it back; only a larger upload
    // takes a new one.
    std::unique_ptr<ruzid::RenderBuffer> staging;
    // The null test matters beside the size: if mapping a lent buffer fails, that buffer is gone
    // while the remembered size stays.
    if (reusableUploadSize != nullptr && dstUploadBuffer != nullptr && *reusableUploadSize >= plan.stagingSize) {
        staging = std::move(dstUploadBuffer);
    } else {
        staging = createStaging(device, plan.stagingSize, pool, poolMutex);
        if (staging == nullptr) {
            return false;
        }
        if (reusableUploadSize != nullptr) {
            *reusableUploadSize = plan.stagingSize;
        }
    }
    auto* mapped = static_cast<uint8_t*>(staging->map());
    if (mapped == nullptr) {
        return false;
    }
    fillStaging(mapped, plan, source);
    staging->unmap();

    const ruzid::RenderTextureBarrier barrier{gpuTexture.get(), ruzid::RenderTextureLayout::COPY_DEST};
    // The copies need the texture in this layout, so the barrier has to be recorded before them.
    commandList->barriers(ruzid::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    recordCopies(commandList, staging.get(), gpuTexture.get(), plan.desc.format, plan.mips);

    texture->texture = std::move(gpuTexture);
    texture->format = plan.desc.format;
    texture->width = plan.desc.width;
    texture->height = plan.desc.height;
    texture->mipmaps = plan.desc.mipLevels;
    // The size includes row padding and alignment gaps; the replacement map's pools add and
    // subtract this same number.
    texture->memorySize = plan.stagingSize;
    // The buffer goes to the caller because the recorded copies still read from it.
    dstUploadBuffer = std::move(staging);
    return true;
}

// The header reader knows cubemaps, but there is no upload for them: they map to UNKNOWN and
// planDDSUpload refuses them.
ruzid::RenderTextureDimension dimensionOf(DDS::TextureType type) {
    switch (type) {
    case DDS::TextureType::Texture1D:
        return ruzid::RenderTextureDimension::TEXTURE_1D;
    case DDS::TextureType::Texture2D:
        return ruzid::RenderTextureDimension::TEXTURE_2D;
    case DDS::TextureType::Texture3D:
        return ruzid::RenderTextureDimension::TEXTURE_3D;
    case DDS::TextureType::Cubemap:
    case DDS::TextureType::Unknown:
        return ruzid::RenderTextureDimension::UNKNOWN;
    }
    return ruzid::RenderTextureDimension::UNKNOWN;
}

// Tests the first four of the signature's eight bytes, enough to choose a decoder; stb_image
// checks the rest.
bool isPNG(const uint8_t* bytes, uint64_t size) {
    return size >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

bool isDDS(const uint8_t* bytes, uint64_t size) { return size >= 4 && readU32(bytes) == DDS::Magic; }

} // namespace

bool planRGBA32Upload(uint32_t width, uint32_t height, uint64_t rowPitch, uint64_t byteCount, TextureUploadPlan& plan) {
    const uint64_t rowBytes = uint64_t(width) * 4;
    // The sides come first, so height - 1 cannot wrap. Holding rowPitch to byteCount then keeps
    // the product from overflowing for any real buffer. The last row may end after its pixels,
    // without the padding of the pitch.
    if (!validSide(width) || !validSide(height) || rowPitch < rowBytes || rowPitch > byteCount ||
        byteCount < (height - 1) * rowPitch + rowBytes) {
        return false;
    }
    const uint64_t paddedPitch = roundUp(rowPitch, TextureStagingRowAlignment);
    plan.desc = ruzid::RenderTextureDesc::Texture2D(width, height, 1, ruzid::RenderFormat::R8G8B8A8_UNORM);
    // Unlike the source, the staging holds the last row at full pitch. A width of 100 has 400
    // bytes a row, which an alignment of 256 would pad to 512.
    plan.stagingSize = height * paddedPitch;
    TextureUploadMip mip;
    mip.width = width;
    mip.height = height;
    // The copy wants the row length in texels, hence the division by 4 bytes.
    mip.rowWidth = static_cast<uint32_t>(paddedPitch / 4);
    mip.stagingPitch = paddedPitch;
    mip.stagingRows = height;
    mip.sourcePitch = rowPitch;
    mip.sourceRowBytes = rowBytes;
    mip.sourceRows = height;
    plan.mips = {mip};
    return true;
}

// Reads only the header and needs no device. It refuses more than decodeHeader does: cubemaps,
// unknown dimensions and formats the renderer lacks.
bool planDDSUpload(const uint8_t* bytes, uint64_t byteCount, TextureUploadPlan& plan) {
    DDS::Descriptor dds;
    if (!DDS::decodeHeader(bytes, byteCount, dds)) {
        return false;
    }
    const ruzid::RenderTextureDimension dimension = dimensionOf(dds.type);
    const ruzid::RenderFormat format = toRenderFormat(dds.format);
    if (dimension == ruzid::RenderTextureDimension::UNKNOWN || format == ruzid::RenderFormat::UNKNOWN) {
        return false;
    }
    const bool blocks = ruzid::RenderFormatIsBlockCompressed(format);
    if (dimension == ruzid::RenderTextureDimension::TEXTURE_1D && (dds.height != 1 || blocks)) {
        return false;
    }
    // A block-compressed texture is made in whole blocks: 10x10 becomes 12x12. The file's own
    // sizes stay in dds and are still used to find its data.
    const uint32_t width = static_cast<uint32_t>(roundUp(dds.width, dds.blockWidth));
    const uint32_t height = static_cast<uint32_t>(roundUp(dds.height, dds.blockHeight));
    // Rows and mips stay whole texels apart for every texel size (12-byte formats too).
    const uint64_t formatSize = ruzid::RenderFormatSize(format);
    // Were the alignment 256, 12-byte texels would give lcm(256, 12) = 768, which is 64 whole
    // texels.
    const uint64_t rowAlignment = std::lcm<uint64_t>(TextureStagingRowAlignment, formatSize);
    const uint64_t mipAlignment = std::lcm<uint64_t>(TextureStagingMipAlignment, formatSize);

    plan.desc = ruzid::RenderTextureDesc::Texture2D(width, height, dds.numMips, format);
    plan.desc.dimension = dimension;
    plan.mips.clear();
    uint64_t total = 0;
    for (uint32_t m = 0; m < dds.numMips; m++) {
        TextureUploadMip mip;
        mip.width = mipSide(width, m);
        mip.height = mipSide(height, m);
        // The file's rows are packed without padding, so this is both the source pitch and the
        // bytes to copy.
        const uint64_t fileRowBytes = DDS::mipRowBytes(dds, m);
        // A rounded side can hold one more block than the file's own mip; the
        // staging row takes the texture's.
        const uint64_t textureRowBytes = divideUp(mip.width, dds.blockWidth) * dds.bitsPerPixelOrBlock / 8;
        // Takes the larger of the two. A BC width of 9 becomes 12, so mip 1 is 4 pixels and one
        // block in the file but 6 pixels and two blocks in the texture.
        mip.stagingPitch = roundUp(std::max(fileRowBytes, textureRowBytes), rowAlignment);
        mip.stagingRows = static_cast<uint32_t>(std::max<uint64_t>(1, divideUp(mip.height, dds.blockHeight)));
        mip.stagingOffset = roundUp(total, mipAlignment);
        // Converts the pitch to texels: for BC1 a pitch of 256 is 32 blocks of 8 bytes, so 128
        // texels.
        mip.rowWidth = static_cast<uint32_t>(dds.blockWidth * (mip.stagingPitch / formatSize));
        mip.sourceOffset = dds.headerSize + DDS::mipOffset(dds, m);
        mip.sourcePitch = fileRowBytes;
        mip.sourceRowBytes = fileRowBytes;
        // The texture can have a block row more than the file, as with a height of 9 at mip 1.
        // Only the file's rows are read, and fillStaging zeroes the others.
        mip.sourceRows = std::min(mip.stagingRows, DDS::mipRows(dds, m));
        total = mip.stagingOffset + mip.stagingPitch * mip.stagingRows;
        plan.mips.push_back(mip);
    }
    plan.stagingSize = total;
    return true;
}

bool readPNGSize(const uint8_t* bytes, uint64_t byteCount, uint32_t& width, uint32_t& height) {
    int x = 0, y = 0, channels = 0;
    // stb_image takes the length as an int, so anything longer is refused before the cast.
    if (!isPNG(bytes, byteCount) || byteCount > INT_MAX ||
        stbi_info_from_memory(bytes, static_cast<int>(byteCount), &x, &y, &channels) == 0) {
        return false;
    }
    if (x <= 0 || y <= 0 || !validSide(uint32_t(x)) || !validSide(uint32_t(y))) {
        return false;
    }
    // The outputs are written only once the whole check has passed.
    width = uint32_t(x);
    height = uint32_t(y);
    return true;
}

// An empty vector means failure. The header is checked first, so a file with a bad size never
// reaches the pixel decoder.
std::vector<uint8_t> decodePNG(const uint8_t* bytes, uint64_t byteCount, uint32_t& width, uint32_t& height) {
    uint32_t infoWidth = 0, infoHeight = 0;
    if (!readPNGSize(bytes, byteCount, infoWidth, infoHeight)) {
        return {};
    }
    int x = 0, y = 0, channels = 0;
    // The final 4 asks for RGBA whatever channels the file has, which planRGBA32Upload relies on.
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(byteCount), &x, &y, &channels, 4);
    if (pixels == nullptr) {
        return {};
    }
    std::vector<uint8_t> rgba;
    // The length copied comes from the header's size, so it must agree with what was really
    // decoded. If not, rgba stays empty, and the pixels are freed either way.
    if (uint32_t(x) == infoWidth && uint32_t(y) == infoHeight) {
        rgba.assign(pixels, pixels + uint64_t(infoWidth) * infoHeight * 4);
        width = infoWidth;
        height = infoHeight;
    }
    stbi_image_free(pixels);
    return rgba;
}

// Describes the copy of one cached mip. The whole file is staged unchanged, so the source and
// staging offsets are the same. The entry must have passed the format check, since the format size
// is a divisor here.
TextureUploadMip lowMipCacheCopy(const LowMipCacheEntry& entry, uint32_t mip) {
    const ruzid::RenderFormat format = toRenderFormat(entry.format);
    const uint64_t formatSize = ruzid::RenderFormatSize(format);
    const bool blocks = ruzid::RenderFormatIsBlockCompressed(format);
    const LowMipCacheMip& source = entry.mips[mip];
    TextureUploadMip copy;
    copy.stagingOffset = source.offset;
    copy.width = mipSide(entry.width, mip);
    copy.height = mipSide(entry.height, mip);
    copy.rowWidth = static_cast<uint32_t>(divideUp(source.rowPitch, formatSize) * (blocks ? 4 : 1));
    // A pitch that is no whole number of texels or blocks is rounded up: 250 with 8-byte blocks
    // becomes 256, or 128 texels for rowWidth.
    copy.stagingPitch = divideUp(source.rowPitch, formatSize) * formatSize;
    copy.stagingRows = static_cast<uint32_t>(blocks ? divideUp(copy.height, 4) : copy.height);
    copy.sourceOffset = source.offset;
    copy.sourcePitch = copy.stagingPitch;
    copy.sourceRowBytes = (blocks ? divideUp(copy.width, 4) : copy.width) * formatSize;
    copy.sourceRows = copy.stagingRows;
    return copy;
}

// Each entry is a 28-byte header, a table of mip sizes, a table of row pitches, the path and then
// the mip data; the next entry follows the last mip directly. One bad entry refuses the whole file
// and leaves the caller's list alone, while an empty file gives an empty list.
bool parseLowMipCache(const uint8_t* bytes, uint64_t byteCount, std::vector<LowMipCacheEntry>& entries) {
    constexpr uint32_t LowMipMagic = 0x434D4F4C; // "LOMC" read little-endian
    constexpr uint32_t LowMipMaximumVersion = 3;
    constexpr uint64_t EntryHeaderSize = 28;
    std::vector<LowMipCacheEntry> parsed;
    uint64_t position = 0;
    while (position < byteCount) {
        const uint64_t left = byteCount - position;
        if (left < EntryHeaderSize) {
            return false;
        }
        const uint8_t* header = bytes + position;
        if (readU32(header) != LowMipMagic || readU32(header + 4) > LowMipMaximumVersion) {
            return false;
        }
        LowMipCacheEntry entry;
        entry.width = readU32(header + 8);
        entry.height = readU32(header + 12);
        entry.format = readU32(header + 16);
        const uint32_t mipCount = readU32(header + 20);
        const uint32_t pathLength = readU32(header + 24);
        const ruzid::RenderFormat format = toRenderFormat(entry.format);
        // The sides must pass first, because the mip limit is derived from them: 64x32 allows
        // bit_width(64) = 7 mips. The limit also keeps the tables small.
        if (!validSide(entry.width) || !validSide(entry.height) || format == ruzid::RenderFormat::UNKNOWN ||
            mipCount == 0 || mipCount > uint32_t(std::bit_width(std::max(entry.width, entry.height)))) {
            return false;
        }
        const uint64_t tablesSize = uint64_t(mipCount) * 8;
        // Each part is taken off what is left before the next is compared, so no sum of file
        // values can overflow. Three mips need 24 bytes of tables.
        if (left - EntryHeaderSize < tablesSize || left - EntryHeaderSize - tablesSize < pathLength) {
            return false;
        }
        const uint8_t* sizes = header + EntryHeaderSize;
        const uint8_t* pitches = sizes + 4 * mipCount;
        entry.path.assign(reinterpret_cast<const char*>(pitches + 4 * mipCount), pathLength);
        // Paths become table keys, so both kinds of slash have to end up as one spelling.
        std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        position += EntryHeaderSize + tablesSize + pathLength;
        const uint64_t formatSize = ruzid::RenderFormatSize(format);
        for (uint32_t m = 0; m < mipCount; m++) {
            // The alignment counts from the start of the file, not of the entry, because the file
            // is staged from offset 0.
            const uint64_t offset = roundUp(position, TextureStagingMipAlignment);
            const uint32_t dataSize = readU32(sizes + 4 * m);
            if (offset > byteCount || byteCount - offset < dataSize) {
                return false;
            }
            // The mip has to be in the entry before lowMipCacheCopy below looks it up by index.
            entry.mips.push_back({offset, dataSize, readU32(pitches + 4 * m)});
            position = offset + dataSize;
            // The copy reads whole rows of the pitch from the staged file.
            const TextureUploadMip copy = lowMipCacheCopy(entry, m);
            const uint64_t extent = (copy.stagingRows - 1) * copy.stagingPitch + copy.sourceRowBytes;
            // The offset must fall on a whole texel or block: 1024 is no multiple of 12, so a
            // 12-byte format there is refused. A pitch of 0 fails the second test.
            if (offset % formatSize != 0 || copy.stagingPitch < copy.sourceRowBytes || byteCount - offset < extent) {
                return false;
            }
        }
        parsed.push_back(std::move(entry));
    }
    entries = std::move(parsed);
    return true;
}

// Chooses the decoder by the first bytes, not by a file name. Bytes that start like a PNG but do
// not decode give null without being tried as DDS.
std::unique_ptr<Texture> loadTextureFromBytes(ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
                                              const std::vector<uint8_t>& bytes,
                                              std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer,
                                              ruzid::RenderPool* resourcePool, std::mutex* uploadResourcePoolMutex,
                                              uint64_t* reusableUploadSize) {
    auto texture = std::make_unique<Texture>();
    if (isPNG(bytes.data(), bytes.size())) {
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels = decodePNG(bytes.data(), bytes.size(), width, height);
        if (!pixels.empty() &&
            setRGBA32(texture.get(), device, commandList, pixels.data(), pixels.size(), width, height,
                      uint64_t(width) * 4, dstUploadBuffer, resourcePool, uploadResourcePoolMutex,
                      reusableUploadSize)) {
            return texture;
        }
        return nullptr;
    }
    if (isDDS(bytes.data(), bytes.size()) && setDDS(texture.get(), device, commandList, bytes.data(), bytes.size(),
                                                    dstUploadBuffer, resourcePool, uploadResourcePoolMutex,
                                                    reusableUploadSize)) {
        return texture;
    }
    return nullptr;
}

bool setRGBA32(Texture* texture, ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList,
               const uint8_t* bytes, uint64_t byteCount, uint32_t width, uint32_t height, uint64_t rowPitch,
               std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer, ruzid::RenderPool* resourcePool,
               std::mutex* uploadResourcePoolMutex, uint64_t* reusableUploadSize) {
    TextureUploadPlan plan;
    // A failed plan ends the expression here, before any GPU object is made or the caller's buffer
    // is touched.
    return planRGBA32Upload(width, height, rowPitch, byteCount, plan) &&
           recordUpload(texture, device, commandList, plan, bytes, byteCount, dstUploadBuffer, resourcePool,
                        uploadResourcePoolMutex, reusableUploadSize);
}

bool setDDS(Texture* texture, ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList, const uint8_t* bytes,
            uint64_t byteCount, std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer, ruzid::RenderPool* resourcePool,
            std::mutex* uploadResourcePoolMutex, uint64_t* reusableUploadSize) {
    TextureUploadPlan plan;
    return planDDSUpload(bytes, byteCount, plan) &&
           recordUpload(texture, device, commandList, plan, bytes, byteCount, dstUploadBuffer, resourcePool,
                        uploadResourcePoolMutex, reusableUploadSize);
}

// Works in two stages: first all textures and the staging buffer are made, and only then are
// copies recorded and the table filled. A failure in the first stage frees the textures made so
// far and leaves table and totalMemory unchanged.
bool setLowMipCache(ruzid::RenderDevice* device, ruzid::RenderCommandList* commandList, const uint8_t* bytes,
                    uint64_t byteCount, std::unique_ptr<ruzid::RenderBuffer>& dstUploadBuffer, LowMipCacheTable& table,
                    uint64_t& totalMemory) {
    if (byteCount == 0) {
        return true;
    }
    std::vector<LowMipCacheEntry> entries;
    if (!parseLowMipCache(bytes, byteCount, entries)) {
        return false;
    }
    // Owns a texture until the table takes it. The entry pointer leads into entries, which must
    // not change while made is in use.
    struct Made {
        const LowMipCacheEntry* entry;
        std::unique_ptr<Texture> texture;
    };
    std::vector<Made> made;
    std::unordered_set<std::string> paths;
    for (const LowMipCacheEntry& entry : entries) {
        // The first entry of a path wins, within the file as across packs.
        if (table.contains(entry.path) || !paths.insert(entry.path).second) {
            continue;
        }
        auto texture = std::make_unique<Texture>();
        const ruzid::RenderFormat format = toRenderFormat(entry.format);
        texture->texture = device->createTexture(ruzid::RenderTextureDesc::Texture2D(
            entry.width, entry.height, static_cast<uint32_t>(entry.mips.size()), format));
        if (texture->texture == nullptr) {
            return false;
        }
        texture->format = format;
        texture->width = entry.width;
        texture->height = entry.height;
        texture->mipmaps = static_cast<uint32_t>(entry.mips.size());
        for (const LowMipCacheMip& mip : entry.mips) {
            // Counts the mip data as stored in the file, without the alignment gaps between mips.
            texture->memorySize += mip.dataSize;
        }
        made.push_back({&entry, std::move(texture)});
    }
    // Every path was already known, so no staging is made and dstUploadBuffer stays as it was.
    if (made.empty()) {
        return true;
    }
    std::unique_ptr<ruzid::RenderBuffer> staging =
        device->createBuffer(ruzid::RenderBufferDesc::UploadBuffer(byteCount));
    void* mapped = staging != nullptr ? staging->map() : nullptr;
    if (mapped == nullptr) {
        return false;
    }
    // Copying the file whole is what makes the offsets found by parseLowMipCache valid in the
    // staging buffer.
    std::memcpy(mapped, bytes, byteCount);
    staging->unmap();

    std::vector<ruzid::RenderTextureBarrier> barriers;
    for (const Made& m : made) {
        barriers.push_back({m.texture->texture.get(), ruzid::RenderTextureLayout::COPY_DEST});
    }
    // One call moves all the textures to the copy layout before the first copy is recorded.
    commandList->barriers(ruzid::RenderBarrierStage::COPY, nullptr, 0, barriers.data(),
                          static_cast<uint32_t>(barriers.size()));
    for (Made& m : made) {
        std::vector<TextureUploadMip> copies;
        for (uint32_t mip = 0; mip < m.entry->mips.size(); mip++) {
            copies.push_back(lowMipCacheCopy(*m.entry, mip));
        }
        recordCopies(commandList, staging.get(), m.texture->texture.get(), m.texture->format, copies);
        totalMemory += m.texture->memorySize;
        // The table takes the raw pointer over. The insertion cannot meet an existing key, because
        // known and repeated paths were skipped above; otherwise the released texture would have
        // no owner.
        table.emplace(m.entry->path, LowMipCacheTexture{m.texture.release(), false});
    }
    dstUploadBuffer = std::move(staging);
    return true;
}

} // namespace VE64
