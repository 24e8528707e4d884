/*
 * Reads the header of a DDS file into a Descriptor and works out where each mip lies in the data
 * after it. decodeHeader takes the format number from the DX10 extension when the file has one and
 * otherwise from legacyFormat, then fills in the unit size and block size that the mip functions
 * divide by. Those functions trust the descriptor, so decodeHeader checks format, sides and mip
 * count before it calls mipOffset to compare the image size with the file. A format number of 0,
 * or one without a known unit size, makes it fail.
 */
#include "render/ve64_dds.h"

#include <algorithm>
#include <bit>

namespace VE64::DDS {

namespace {

// DXGI_FORMAT numbers named by the legacy pixel-format mapping.
enum : uint32_t {
    R32G32B32A32_FLOAT = 2,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_SNORM = 13,
    R32G32_FLOAT = 16,
    R10G10B10A2_UNORM = 24,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_SNORM = 31,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_SNORM = 37,
    R32_FLOAT = 41,
    R8G8_UNORM = 49,
    R8G8_SNORM = 51,
    R16_FLOAT = 54,
    R16_UNORM = 56,
    R8_UNORM = 61,
    A8_UNORM = 65,
    R8G8_B8G8_UNORM = 68,
    G8R8_G8B8_UNORM = 69,
    BC1_UNORM = 71,
    BC2_UNORM = 74,
    BC3_UNORM = 77,
    BC4_UNORM = 80,
    BC4_SNORM = 81,
    BC5_UNORM = 83,
    BC5_SNORM = 84,
    B5G6R5_UNORM = 85,
    B5G5R5A1_UNORM = 86,
    B8G8R8A8_UNORM = 87,
    B8G8R8X8_UNORM = 88,
    B4G4R4A4_UNORM = 115,
};

// Pixel-format flags of the legacy header.
constexpr uint32_t AlphaPixels = 0x1;
constexpr uint32_t Alpha = 0x2;
constexpr uint32_t FourCC = 0x4;
constexpr uint32_t RGB = 0x40;
constexpr uint32_t Luminance = 0x20000;
constexpr uint32_t BumpDuDv = 0x80000;
// These two bits are tested in the header's caps2 word, not in the pixel-format flags.
constexpr uint32_t Caps2Cubemap = 0x200;
constexpr uint32_t Caps2Volume = 0x200000;
// Tested in the misc word of the DX10 extension; it shares its value with FourCC but belongs to
// another field.
constexpr uint32_t DX10MiscCube = 0x4;

// Packs the first letter into the lowest byte, as readU32 reads it from the file: "DX10" gives
// 0x30315844. The uint8_t casts keep a negative char from spreading its sign bits, and constexpr
// lets the results serve as case labels.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Built byte by byte, so the pointer needs no alignment and the result is the same on a big-endian
// host.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The fields follow the order of the header's words, because decodeHeader fills them positionally.
struct PixelFormat {
    uint32_t flags, fourCC, bitCount, r, g, b, a;
    bool masks(uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma) const {
        return r == mr && g == mg && b == mb && a == ma;
    }
};

// 0 when the legacy description names no DXGI format.
uint32_t legacyFormat(const PixelFormat& pf) {
    if (pf.flags & FourCC) {
        switch (pf.fourCC) {
        case fourCC('D', 'X', 'T', '1'):
            return BC1_UNORM;
        // DXT2 and DXT4 hold the same blocks as DXT3 and DXT5 and differ in premultiplied alpha,
        // which the format number cannot express.
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'):
            return BC2_UNORM;
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'):
            return BC3_UNORM;
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'):
            return BC4_UNORM;
        case fourCC('B', 'C', '4', 'S'):
            return BC4_SNORM;
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'):
            return BC5_UNORM;
        case fourCC('B', 'C', '5', 'S'):
            return BC5_SNORM;
        case fourCC('R', 'G', 'B', 'G'):
            return R8G8_B8G8_UNORM;
        case fourCC('G', 'R', 'G', 'B'):
            return G8R8_G8B8_UNORM;
        // Direct3D 9 format numbers stored in the four-character code.
        case 36:
            return R16G16B16A16_UNORM;
        case 110:
            return R16G16B16A16_SNORM;
        case 111:
            return R16_FLOAT;
        case 112:
            return R16G16_FLOAT;
        case 113:
            return R16G16B16A16_FLOAT;
        case 114:
            return R32_FLOAT;
        case 115:
            return R32G32_FLOAT;
        case 116:
            return R32G32B32A32_FLOAT;
        default:
            return 0;
        }
    }
    // Without the AlphaPixels flag the expected alpha mask is 0, and since masks() compares it
    // with the header's own mask, a stray alpha mask then matches none of the RGB layouts.
    const uint32_t alpha = (pf.flags & AlphaPixels) ? pf.a : 0;
    if (pf.flags & RGB) {
        switch (pf.bitCount) {
        case 32:
            if (pf.masks(0xFF, 0xFF00, 0xFF0000, alpha) && alpha == 0xFF000000) {
                return R8G8B8A8_UNORM;
            }
            // A mask names bits of the little-endian pixel: red at 0xFF0000 is the third byte, so
            // the bytes run B, G, R, A.
            if (pf.masks(0xFF0000, 0xFF00, 0xFF, alpha) && alpha == 0xFF000000) {
                return B8G8R8A8_UNORM;
            }
            if (pf.masks(0xFF0000, 0xFF00, 0xFF, 0)) {
                return B8G8R8X8_UNORM;
            }
            if (pf.masks(0x3FF, 0xFFC00, 0x3FF00000, alpha)) {
                return R10G10B10A2_UNORM;
            }
            if (pf.masks(0xFFFF, 0xFFFF0000, 0, 0)) {
                return R16G16_UNORM;
            }
            if (pf.masks(0xFFFFFFFF, 0, 0, 0)) {
                return R32_FLOAT;
            }
            return 0;
        case 16:
            if (pf.masks(0xF800, 0x7E0, 0x1F, 0)) {
                return B5G6R5_UNORM;
            }
            // Passing alpha itself as the expected mask accepts the layout with or without an
            // alpha bit; the 4444 and 10-10-10-2 layouts are matched the same way.
            if (pf.masks(0x7C00, 0x3E0, 0x1F, alpha)) {
                return B5G5R5A1_UNORM;
            }
            if (pf.masks(0xF00, 0xF0, 0xF, alpha)) {
                return B4G4R4A4_UNORM;
            }
            return 0;
        default:
            return 0;
        }
    }
    if (pf.flags & Luminance) {
        if (pf.bitCount == 8 && pf.r == 0xFF) {
            return R8_UNORM;
        }
        if (pf.bitCount == 16 && pf.r == 0xFFFF) {
            return R16_UNORM;
        }
        // Luminance with alpha becomes a two-channel format, luminance in red and alpha in green.
        if (pf.bitCount == 16 && pf.r == 0xFF && alpha == 0xFF00) {
            return R8G8_UNORM;
        }
        return 0;
    }
    if ((pf.flags & Alpha) && pf.bitCount == 8) {
        return A8_UNORM;
    }
    if (pf.flags & BumpDuDv) {
        if (pf.bitCount == 16 && pf.r == 0xFF && pf.g == 0xFF00) {
            return R8G8_SNORM;
        }
        if (pf.bitCount == 32 && pf.r == 0xFF && pf.g == 0xFF00 && pf.b == 0xFF0000) {
            return R8G8B8A8_SNORM;
        }
        if (pf.bitCount == 32 && pf.r == 0xFFFF && pf.g == 0xFFFF0000) {
            return R16G16_SNORM;
        }
    }
    return 0;
}

// A side stops at 1 while the others go on halving: 8x2 at mip 2 is 2x1. The mip must stay below
// 32 for the shift to be defined, which the mip count check in decodeHeader ensures.
uint32_t side(uint32_t value, uint32_t mip) { return std::max(1u, value >> mip); }

} // namespace

// The result counts bits per pixel for plain formats and bits per 4x4 block for BC formats. It
// returns 0 for 68 and 69 although legacyFormat can name them, so decodeHeader refuses such files.
uint32_t bitsPerPixelOrBlock(uint32_t format) {
    if (format >= 1 && format <= 4) {
        return 128;
    }
    if (format <= 8 && format >= 5) {
        return 96;
    }
    if (format >= 9 && format <= 22) {
        return 64;
    }
    if (format >= 23 && format <= 47) {
        return 32;
    }
    if (format >= 48 && format <= 59) {
        return 16;
    }
    if (format >= 60 && format <= 65) {
        return 8;
    }
    if (format == 67) {
        return 32;
    }
    if ((format >= 70 && format <= 72) || (format >= 79 && format <= 81)) {
        return 64; // BC1, BC4
    }
    if ((format >= 73 && format <= 78) || (format >= 82 && format <= 84) || (format >= 94 && format <= 99)) {
        return 128; // BC2, BC3, BC5, BC6H, BC7
    }
    if (format == 85 || format == 86 || format == 115) {
        return 16;
    }
    if (format >= 87 && format <= 93) {
        return 32;
    }
    // R1_UNORM, the packed 4:2:2 formats and the video formats are not read.
    return 0;
}

void getBlockSize(uint32_t format, uint32_t& blockWidth, uint32_t& blockHeight) {
    // These ranges must cover the same numbers as the block ranges in bitsPerPixelOrBlock, or
    // sizes would count blocks as pixels.
    const bool blocks = (format >= 70 && format <= 84) || (format >= 94 && format <= 99);
    blockWidth = blocks ? 4 : 1;
    blockHeight = blocks ? 4 : 1;
}

uint64_t mipRowBytes(const Descriptor& d, uint32_t mip) {
    // Partial blocks count as whole ones: a BC1 mip 10 pixels wide has (10 + 3) / 4 = 3 blocks of
    // 64 bits, so 24 bytes.
    const uint64_t units = (side(d.width, mip) + d.blockWidth - 1) / d.blockWidth;
    return (units * d.bitsPerPixelOrBlock + 7) / 8;
}

uint32_t mipRows(const Descriptor& d, uint32_t mip) {
    return (side(d.height, mip) + d.blockHeight - 1) / d.blockHeight;
}

uint64_t mipSize(const Descriptor& d, uint32_t mip) {
    // For a volume the depth halves with each mip too; for the other types depth is 1 and drops
    // out.
    return mipRowBytes(d, mip) * mipRows(d, mip) * side(d.depth, mip);
}

// Relative to the end of the headers, with the mips packed without gaps. For an 8x8 BC1 texture,
// mip 0 takes 32 bytes and mip 1 takes 8, so mip 2 starts at 40.
uint64_t mipOffset(const Descriptor& d, uint32_t mip) {
    uint64_t offset = 0;
    for (uint32_t m = 0; m < mip; m++) {
        offset += mipSize(d, m);
    }
    return offset;
}

// The descriptor is written only on success, so a caller's earlier contents survive a refused
// file.
bool decodeHeader(const uint8_t* bytes, uint64_t size, Descriptor& descriptor) {
    if (bytes == nullptr || size < 4 + HeaderSize || readU32(bytes) != Magic) {
        return false;
    }
    const uint8_t* header = bytes + 4;
    Descriptor d;
    d.height = readU32(header + 8);
    d.width = readU32(header + 12);
    const uint32_t fileDepth = readU32(header + 20);
    // A count of 0 means that the file holds just the base image.
    d.numMips = std::max(1u, readU32(header + 24));
    const PixelFormat pf = {readU32(header + 76), readU32(header + 80), readU32(header + 84), readU32(header + 88),
                            readU32(header + 92), readU32(header + 96), readU32(header + 100)};
    const uint32_t caps2 = readU32(header + 108);
    d.headerSize = 4 + HeaderSize;
    d.depth = 1;
    d.arraySize = 1;
    if ((pf.flags & FourCC) && pf.fourCC == fourCC('D', 'X', '1', '0')) {
        if (size < 4 + HeaderSize + DX10HeaderSize) {
            return false;
        }
        const uint8_t* extension = header + HeaderSize;
        d.format = readU32(extension);
        const uint32_t dimension = readU32(extension + 4);
        const uint32_t misc = readU32(extension + 8);
        d.arraySize = std::max(1u, readU32(extension + 12));
        d.headerSize += DX10HeaderSize;
        switch (dimension) {
        case 2:
            d.type = TextureType::Texture1D;
            break;
        case 3:
            d.type = (misc & DX10MiscCube) ? TextureType::Cubemap : TextureType::Texture2D;
            break;
        case 4:
            d.type = TextureType::Texture3D;
            d.depth = fileDepth;
            break;
        default:
            // An unknown dimension does not fail here; dimensionOf later maps it to UNKNOWN and
            // planDDSUpload refuses it.
            d.type = TextureType::Unknown;
            break;
        }
    } else {
        d.format = legacyFormat(pf);
        if (caps2 & Caps2Cubemap) {
            d.type = TextureType::Cubemap;
        } else if (caps2 & Caps2Volume) {
            d.type = TextureType::Texture3D;
            // Only volumes take the depth from the file, so a zero there fails the side check
            // below for them alone.
            d.depth = fileDepth;
        } else {
            d.type = TextureType::Texture2D;
        }
    }
    d.bitsPerPixelOrBlock = bitsPerPixelOrBlock(d.format);
    getBlockSize(d.format, d.blockWidth, d.blockHeight);
    if (d.bitsPerPixelOrBlock == 0) {
        return false;
    }
    for (const uint32_t s : {d.width, d.height, d.depth}) {
        if (s == 0 || s > MaximumSide) {
            return false;
        }
    }
    // A full chain ends at 1x1x1: a largest side of 256 allows bit_width(256) = 9 mips. Checking
    // this before mipOffset keeps a wild count from driving its loop and the shifts in side().
    const uint32_t chain = std::bit_width(std::max({d.width, d.height, d.depth}));
    if (d.numMips > chain) {
        return false;
    }
    const uint64_t imageBytes = mipOffset(d, d.numMips);
    // The subtraction cannot wrap, because the size was compared with the headers above.
    if (size - d.headerSize < imageBytes) {
        return false;
    }
    descriptor = d;
    return true;
}

} // namespace VE64::DDS
