// A reader of DDS file headers: the "DDS " magic, the 124-byte header, the DX10
// extension and the common legacy pixel formats, giving the DXGI format, the texture
// kind, the sizes and the mip layout of the file's first image. DDS files come with
// mods: decodeHeader checks every size against the bytes it is given.
// Plain functions of their arguments: any thread may call them.
#pragma once

#include <cstdint>

namespace VE64::DDS {

enum class TextureType : uint32_t { Unknown = 0, Texture1D = 1, Texture2D = 2, Texture3D = 3, Cubemap = 4 };

inline constexpr uint32_t Magic = 0x20534444; // "DDS " read little-endian
inline constexpr uint32_t HeaderSize = 124;
inline constexpr uint32_t DX10HeaderSize = 20;
inline constexpr uint32_t MaximumSide = 16384;

struct Descriptor {
    uint32_t format = 0; // DXGI_FORMAT number
    TextureType type = TextureType::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t numMips = 0;   // at least 1
    uint32_t arraySize = 0; // images in the file; only the first is read
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t headerSize = 0; // bytes before the first image: magic, header, extension
};

// Bits per texel, or per block for block formats; 0 for formats this reader does not size.
uint32_t bitsPerPixelOrBlock(uint32_t format);
// 4 x 4 for the BC formats, else 1 x 1.
void getBlockSize(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight);
// Bytes of one row of texels (or of blocks) and rows of mip level `mip` of the first image.
uint64_t mipRowBytes(const Descriptor& descriptor, uint32_t mip);
uint32_t mipRows(const Descriptor& descriptor, uint32_t mip);
// Where mip level `mip` of the first image starts, counted from headerSize, and its size
// (every depth slice).
uint64_t mipOffset(const Descriptor& descriptor, uint32_t mip);
uint64_t mipSize(const Descriptor& descriptor, uint32_t mip);

// Reads the header. False when the bytes are too short, the magic is wrong, the format
// has no known size, a side is 0 or above MaximumSide, the mip count exceeds the length
// of the mip chain (0 counts as 1), or the bytes do not hold every mip of the first image.
[[nodiscard]] bool decodeHeader(const uint8_t* bytes, uint64_t size, Descriptor& descriptor);

} // namespace VE64::DDS
