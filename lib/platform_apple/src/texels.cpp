// Texel storage of stand-in textures and the pixel formats whose texels it keeps.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform_apple/platform_apple.h"

namespace papple {

namespace {

// How one channel is stored. DepthStencil is the exception: it describes a whole texel, which
// encodePixel and decodePixel handle before going channel by channel.
enum class Kind : uint8_t {
    Unorm8,
    Snorm8,
    Uint8,
    Sint8,
    Unorm16,
    Snorm16,
    Uint16,
    Sint16,
    Float16,
    Uint32,
    Sint32,
    Float32,
    DepthStencil
};

// Outside DepthStencil the channels of a texel are equally wide, so the code derives a channel's
// size as bytes / channels. A packed format with uneven channels would not fit this table.
struct FormatInfo {
    uint32_t format;
    uint8_t bytes;
    uint8_t channels;
    Kind kind;
    bool bgra;
};

// Numbers of the pixel-format enumeration; sRGB formats keep their encoded values.
constexpr FormatInfo Formats[] = {
    {10, 1, 1, Kind::Unorm8, false},    {12, 1, 1, Kind::Snorm8, false},
    {13, 1, 1, Kind::Uint8, false},     {14, 1, 1, Kind::Sint8, false},
    {20, 2, 1, Kind::Unorm16, false},   {22, 2, 1, Kind::Snorm16, false},
    {23, 2, 1, Kind::Uint16, false},    {24, 2, 1, Kind::Sint16, false},
    {25, 2, 1, Kind::Float16, false},   {30, 2, 2, Kind::Unorm8, false},
    {32, 2, 2, Kind::Snorm8, false},    {33, 2, 2, Kind::Uint8, false},
    {34, 2, 2, Kind::Sint8, false},     {53, 4, 1, Kind::Uint32, false},
    {54, 4, 1, Kind::Sint32, false},    {55, 4, 1, Kind::Float32, false},
    {60, 4, 2, Kind::Unorm16, false},   {62, 4, 2, Kind::Snorm16, false},
    {63, 4, 2, Kind::Uint16, false},    {64, 4, 2, Kind::Sint16, false},
    {65, 4, 2, Kind::Float16, false},   {70, 4, 4, Kind::Unorm8, false},
    {71, 4, 4, Kind::Unorm8, false},    {72, 4, 4, Kind::Snorm8, false},
    {73, 4, 4, Kind::Uint8, false},     {74, 4, 4, Kind::Sint8, false},
    {80, 4, 4, Kind::Unorm8, true},     {81, 4, 4, Kind::Unorm8, true},
    {103, 8, 2, Kind::Uint32, false},   {104, 8, 2, Kind::Sint32, false},
    {105, 8, 2, Kind::Float32, false},  {110, 8, 4, Kind::Unorm16, false},
    {112, 8, 4, Kind::Snorm16, false},  {113, 8, 4, Kind::Uint16, false},
    {114, 8, 4, Kind::Sint16, false},   {115, 8, 4, Kind::Float16, false},
    {123, 16, 4, Kind::Uint32, false},  {124, 16, 4, Kind::Sint32, false},
    {125, 16, 4, Kind::Float32, false}, {250, 2, 1, Kind::Unorm16, false},
    {252, 4, 1, Kind::Float32, false},  {PixelFormatDepth32FloatStencil8, 8, 2, Kind::DepthStencil, false},
};

// Returns null for a format that is not in the table; each caller treats that as a format without
// texels.
const FormatInfo* findFormat(uint32_t format) {
    for (const FormatInfo& info : Formats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

// Converts by moving the sign, rebiasing the exponent from 127 to 15 and cutting the mantissa from
// 23 bits to 10. For example 1.0f (0x3F800000) has a rebiased exponent of 15 and no mantissa,
// giving 0x3C00.
uint16_t floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity becomes 0x7C00 plus the sign. A NaN gets one fixed mantissa bit, since shifting its
    // payload down could leave zero and turn it into infinity.
    if (((bits >> 23) & 0xFF) == 0xFF) {
        return uint16_t(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
    }
    if (exponent >= 31) {
        return uint16_t(sign | 0x7C00u);
    }
    if (exponent <= 0) {
        // Values below 2^-25 are less than half of the smallest subnormal and become a signed
        // zero.
        if (exponent < -10) {
            return uint16_t(sign);
        }
        // A subnormal half has no implied leading one, so the float's is made explicit before
        // shifting. With 2^-15 the exponent is 0 and the shift 14, giving 0x200, which is 512 *
        // 2^-24.
        mantissa |= 0x800000u;
        const uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1u) {
            half++; // round half up: close enough for clear and resolve values
        }
        return uint16_t(sign | half);
    }
    uint32_t half = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
    // Tests the highest dropped bit. A carry may run from the mantissa into the exponent, which is
    // still correct: 65520 starts as 0x7BFF and rounds up to 0x7C00, infinity.
    if (mantissa & 0x1000u) {
        half++;
    }
    return uint16_t(half);
}

float halfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FFu;
    // Zero and subnormals have no implied leading one: the value is the mantissa times 2^-24.
    // Negating the magnitude also preserves negative zero.
    if (exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    // Adding 112 changes the bias from 15 to 127, so 0x3C00 gets exponent 127 and yields 1.0.
    // Exponent 31 maps to all ones instead, keeping infinities and NaNs what they are.
    uint32_t bits =
        sign | (exponent == 31 ? 0x7F800000u | (mantissa << 13) : ((exponent + 112) << 23) | (mantissa << 13));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

float clampf(float value, float low, float high) { return std::min(std::max(value, low), high); }

// Copying bytes lets store and load work at any address, whatever the alignment of T.
template <typename T> void store(uint8_t* at, T value) { std::memcpy(at, &value, sizeof(T)); }
template <typename T> T load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Normalized kinds clamp, scale and round to nearest, so 0.5 as Unorm8 is 127.5 and is stored as
// 128. Integer kinds clamp and drop the fraction, so 2.9 is stored as 2.
void encodeChannel(Kind kind, float value, uint8_t* at) {
    switch (kind) {
    case Kind::Unorm8:
        store<uint8_t>(at, uint8_t(std::lround(clampf(value, 0, 1) * 255.0f)));
        break;
    case Kind::Snorm8:
        // Scaling by 127 makes the range symmetric: -1 is stored as -127, and -128 is never
        // written.
        store<int8_t>(at, int8_t(std::lround(clampf(value, -1, 1) * 127.0f)));
        break;
    case Kind::Uint8:
        store<uint8_t>(at, uint8_t(clampf(value, 0, 255)));
        break;
    case Kind::Sint8:
        store<int8_t>(at, int8_t(clampf(value, -128, 127)));
        break;
    case Kind::Unorm16:
        store<uint16_t>(at, uint16_t(std::lround(clampf(value, 0, 1) * 65535.0f)));
        break;
    case Kind::Snorm16:
        store<int16_t>(at, int16_t(std::lround(clampf(value, -1, 1) * 32767.0f)));
        break;
    case Kind::Uint16:
        store<uint16_t>(at, uint16_t(clampf(value, 0, 65535)));
        break;
    case Kind::Sint16:
        store<int16_t>(at, int16_t(clampf(value, -32768, 32767)));
        break;
    case Kind::Float16:
        store<uint16_t>(at, floatToHalf(value));
        break;
    case Kind::Uint32:
        // The bound is the largest float below 2^32. Writing 4294967295 would round up to 2^32 as
        // a float, and converting that to uint32_t is undefined.
        store<uint32_t>(at, uint32_t(clampf(value, 0, 4294967040.0f)));
        break;
    case Kind::Sint32:
        // The upper bound is likewise the largest float below 2^31; the lower one, -2^31, is
        // exact.
        store<int32_t>(at, int32_t(clampf(value, -2147483648.0f, 2147483520.0f)));
        break;
    case Kind::Float32:
        store<float>(at, value);
        break;
    case Kind::DepthStencil:
        break;
    }
}

float decodeChannel(Kind kind, const uint8_t* at) {
    switch (kind) {
    case Kind::Unorm8:
        return float(load<uint8_t>(at)) / 255.0f;
    case Kind::Snorm8:
        // The stored byte -128 would give about -1.008, so it is clamped to read the same as -127.
        return std::max(float(load<int8_t>(at)) / 127.0f, -1.0f);
    case Kind::Uint8:
        return float(load<uint8_t>(at));
    case Kind::Sint8:
        return float(load<int8_t>(at));
    case Kind::Unorm16:
        return float(load<uint16_t>(at)) / 65535.0f;
    case Kind::Snorm16:
        return std::max(float(load<int16_t>(at)) / 32767.0f, -1.0f);
    case Kind::Uint16:
        return float(load<uint16_t>(at));
    case Kind::Sint16:
        return float(load<int16_t>(at));
    case Kind::Float16:
        return halfToFloat(load<uint16_t>(at));
    case Kind::Uint32:
        // A float has 24 bits of precision, so larger integers may be rounded: 16777217 reads back
        // as 16777216.
        return float(load<uint32_t>(at));
    case Kind::Sint32:
        return float(load<int32_t>(at));
    case Kind::Float32:
        return load<float>(at);
    case Kind::DepthStencil:
        return 0.0f;
    }
    return 0.0f;
}

} // namespace

// A result of 0 marks an unlisted format; allocateTexels then reserves nothing and texel returns
// null.
uint32_t pixelFormatBytes(uint32_t pixelFormat) {
    const FormatInfo* info = findFormat(pixelFormat);
    return info != nullptr ? info->bytes : 0;
}

void encodePixel(uint32_t pixelFormat, const float channels[4], uint8_t* texel) {
    const FormatInfo* info = findFormat(pixelFormat);
    if (info == nullptr) {
        return;
    }
    // Depth is a float in bytes 0 to 3 and stencil an integer in byte 4. The last three bytes of
    // the texel are not written.
    if (info->kind == Kind::DepthStencil) {
        store<float>(texel, channels[0]);
        texel[4] = uint8_t(clampf(channels[1], 0, 255));
        return;
    }
    const uint32_t size = info->bytes / info->channels;
    for (uint32_t c = 0; c < info->channels; c++) {
        // Channels arrive in RGBA order. For bgra formats byte 0 takes channels[2] and byte 2
        // takes channels[0], while green and alpha stay in place.
        const uint32_t source = info->bgra && c != 3 ? 2 - c : c;
        encodeChannel(info->kind, channels[source], texel + c * size);
    }
}

// Writes only the channels the format has, and none for an unlisted format, so the caller must
// fill in defaults for the rest beforehand.
void decodePixel(uint32_t pixelFormat, const uint8_t* texel, float channels[4]) {
    const FormatInfo* info = findFormat(pixelFormat);
    if (info == nullptr) {
        return;
    }
    if (info->kind == Kind::DepthStencil) {
        channels[0] = load<float>(texel);
        channels[1] = float(texel[4]);
        return;
    }
    const uint32_t size = info->bytes / info->channels;
    for (uint32_t c = 0; c < info->channels; c++) {
        const uint32_t target = info->bgra && c != 3 ? 2 - c : c;
        channels[target] = decodeChannel(info->kind, texel + c * size);
    }
}

// Each level halves the size, rounding down but never below 1: a width of 5 gives 5, 2, 1, 1. The
// level must be below 32 for the shift to be defined.
uint32_t Texture::width(uint32_t level) const { return std::max(desc.width >> level, 1u); }
uint32_t Texture::height(uint32_t level) const { return std::max(desc.height >> level, 1u); }
uint32_t Texture::depth(uint32_t level) const { return std::max(desc.depth >> level, 1u); }

// A cube counts six slices per array element, so an array of 2 cubes has 12. An arrayLength of 0
// counts as 1.
uint32_t Texture::slicesPerLevel() const {
    const bool cube = desc.textureType == 5 || desc.textureType == 6;
    return std::max(desc.arrayLength, 1u) * (cube ? 6u : 1u);
}

void Texture::allocateTexels() {
    const uint64_t bytes = pixelFormatBytes(desc.pixelFormat);
    // Views reach their texels through parent and buffer textures through the buffer, so neither
    // gets storage of its own.
    if (bytes == 0 || parent != nullptr || buffer != nullptr) {
        return;
    }
    uint64_t total = 0;
    for (uint32_t level = 0; level < std::max(desc.mipmapLevelCount, 1u); level++) {
        // This sum must match the offsets computed in texel. A single-sample 4x4 texture with
        // 4-byte texels and two levels takes 64 + 16 = 80 bytes.
        total += uint64_t(width(level)) * height(level) * depth(level) * slicesPerLevel() *
                 std::max(desc.sampleCount, 1u) * bytes;
    }
    storage.assign(total, 0);
}

// Resolves a position to an address in the parent, the buffer or the texture's own storage, in
// that order of precedence. Null means out of range or no texels, so callers must check the
// result.
uint8_t* Texture::texel(uint32_t x, uint32_t y, uint32_t z, uint32_t level, uint32_t slice, uint32_t sample) {
    if (parent != nullptr) {
        if (level >= std::max(levelCount, 1u) || slice >= std::max(sliceCount, 1u)) {
            return nullptr;
        }
        // The view's level and slice are checked against its own window, then shifted into the
        // parent's numbering. Coordinates and texel size are judged by the parent, and a view of a
        // view resolves by recursion.
        return parent->texel(x, y, z, level + levelStart, slice + sliceStart, sample);
    }
    const uint64_t bytes = pixelFormatBytes(desc.pixelFormat);
    if (bytes == 0) {
        return nullptr;
    }
    if (buffer != nullptr) {
        const uint64_t at = bufferOffset + uint64_t(y) * bufferBytesPerRow + uint64_t(x) * bytes;
        // A buffer texture is a single 2D image. The end of the texel is checked against the
        // buffer too, as row pitch and offset may carry it past the end.
        if (x >= desc.width || y >= desc.height || z > 0 || level > 0 || slice > 0 || sample > 0 ||
            at + bytes > buffer->length()) {
            return nullptr;
        }
        return static_cast<uint8_t*>(buffer->contents()) + at;
    }
    const uint32_t samples = std::max(desc.sampleCount, 1u);
    // The level test comes before the width, height and depth calls, so they only shift by a level
    // that exists.
    if (storage.empty() || level >= std::max(desc.mipmapLevelCount, 1u) || slice >= slicesPerLevel() ||
        sample >= samples || x >= width(level) || y >= height(level) || z >= depth(level)) {
        return nullptr;
    }
    uint64_t at = 0;
    for (uint32_t l = 0; l < level; l++) {
        at += uint64_t(width(l)) * height(l) * depth(l) * slicesPerLevel() * samples * bytes;
    }
    const uint64_t image = uint64_t(width(level)) * height(level) * depth(level) * bytes;
    // Within a level, images are ordered by slice and then by sample, each sample being a full
    // image. With 4 samples, slice 1 and sample 2 skip 1 * 4 + 2 = 6 images.
    at += (uint64_t(slice) * samples + sample) * image;
    at += ((uint64_t(z) * height(level) + y) * width(level) + x) * bytes;
    return storage.data() + at;
}

} // namespace papple
