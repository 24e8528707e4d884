// TextureDecodeCS on the software Vulkan device, against the CPU decoder over a
// synthetic texture memory.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "shared/ve64_gpu_records.h"
#include "test_support/gpu_reference.h"
#include "test_support/gpu_shader_harness.h"

namespace {

using namespace ruzid;
using namespace test_support::gpu;
using test_support::ShaderResources;

constexpr uint32_t Width = 8, Height = 4;

// Every byte different from its neighbours and from the same offset in the other half.
std::vector<uint8_t> syntheticTmem() {
    std::vector<uint8_t> tmem(4096);
    for (uint32_t i = 0; i < tmem.size(); i++) {
        // Neighbours differ by 151, or by 151 + 89 = 240 where i crosses a multiple of 256. Over
        // 2048 bytes the first term repeats modulo 256, but the second moves by 8 * 89 = 712,
        // which is 200 modulo 256.
        tmem[i] = uint8_t(i * 151 + (i >> 8) * 89 + 7);
    }
    return tmem;
}

class TextureDecodeShader : public test_support::GpuShaderTest {
protected:
    // Runs the shader for one tile and returns its texels row by row, so texel (x, y) is at y *
    // Width + x.
    std::vector<float4> decode(const std::vector<uint8_t>& tmem, const interop::TextureDecodeCB& cb) {
        ShaderResources r;
        r["TMEM"] = image1D(4096, RenderFormat::R8_UINT, tmem.data());
        r["RGBA32"] = image2D(Width, Height, RenderFormat::R32G32B32A32_FLOAT, nullptr, true);
        dispatch("TextureDecodeCS", r, &cb, 1, 1);
        return readImage<float4>(r["RGBA32"]);
    }

    // Address, stride and palette are the same nonzero values for each tile, so a decoder that
    // ignored one of them would read other bytes. The stride of 40 leaves a gap even after eight
    // 32-bit texels.
    static interop::TextureDecodeCB tile(uint32_t siz, uint32_t fmt, uint32_t tlut = 0) {
        interop::TextureDecodeCB cb;
        cb.Resolution = {Width, Height};
        cb.siz = siz;
        cb.fmt = fmt;
        cb.address = 136;
        cb.stride = 40;
        cb.tlut = tlut;
        cb.palette = 3;
        return cb;
    }
};

void expectTexel(const float4& gpu, const float4& cpu) {
    // Compares in steps of 1/255 after rounding, so float noise between device and CPU passes
    // while a difference of one 8-bit level fails.
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(rne(gpu[c] * 255.0f), rne(cpu[c] * 255.0f)) << "channel " << c;
    }
}

TEST_F(TextureDecodeShader, EveryFormatAndSizeMatchesTheCpuDecoder) {
    const std::vector<uint8_t> tmem = syntheticTmem();
    std::vector<interop::TextureDecodeCB> tiles;
    // Takes in pairs that name no format, for which both decoders must agree as well.
    for (uint32_t siz = 0; siz < 5; siz++) {
        for (uint32_t fmt = 0; fmt < 6; fmt++) {
            tiles.push_back(tile(siz, fmt));
        }
    }
    for (const uint32_t tlut : {0x8000u, 0xC000u, 0x4000u}) {
        for (uint32_t siz = 0; siz < 3; siz++) {
            tiles.push_back(tile(siz, 2, tlut));
        }
    }
    // Addresses past the end wrap within the masked range.
    interop::TextureDecodeCB wrapping = tile(2, 0);
    // Row 3 starts at 4000 + 3 * 40 = 4120, past the 4096 bytes.
    wrapping.address = 4000;
    tiles.push_back(wrapping);
    interop::TextureDecodeCB wrappingRgba32 = tile(3, 0);
    // A 32-bit texel takes two bytes from each 2048-byte half, so the wrap comes earlier: row 1
    // starts at 2040 and its eight texels run on to 2055.
    wrappingRgba32.address = 2000;
    tiles.push_back(wrappingRgba32);

    for (const interop::TextureDecodeCB& cb : tiles) {
        SCOPED_TRACE(testing::Message() << "siz " << cb.siz << " fmt " << cb.fmt << " tlut " << std::hex << cb.tlut
                                        << " address " << std::dec << cb.address);
        const std::vector<float4> texels = decode(tmem, cb);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
                expectTexel(texels[y * Width + x], decodeTexel(tmem, cb, x, y));
            }
        }
    }
}

// Hand-placed bytes at the addresses the layout rules give, so that the decoder and
// its CPU twin are both held to the rules rather than only to each other.
TEST_F(TextureDecodeShader, ReadsTheAddressesOfTheMemoryLayout) {
    const float4 Red = {1.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        const char* name;
        interop::TextureDecodeCB cb;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;
        uint32_t x, y;
        float4 expected;
    };
    // The address keeps its default here; the byte positions in the cases count from 0.
    auto cb = [](uint32_t siz, uint32_t fmt, uint32_t stride, uint32_t tlut, uint32_t palette) {
        interop::TextureDecodeCB t;
        t.Resolution = {Width, Height};
        t.siz = siz;
        t.fmt = fmt;
        t.stride = stride;
        t.tlut = tlut;
        t.palette = palette;
        return t;
    };
    // 0xF801 is RGBA16 red: five red bits set and the alpha bit. The extra bytes in the swap cases
    // sit at the unswapped address and give another colour if read. Palette entries lie 8 bytes
    // apart from 2048 on: entry 5 of palette 3 is 2048 + (3 * 16 + 5) * 8 = 0x9A8. IA4 nibble 0xB
    // has intensity bits 101, widened to 0xB6, and alpha bit 1.
    const Case cases[] = {
        // Row 1 of a 16-bit texture with stride 8: byte 8 of the texture is read at 12.
        {"odd row words swapped", cb(2, 0, 8, 0, 0), {{12, 0xF8}, {13, 0x01}, {8, 0x07}, {9, 0xC1}}, 0, 1, Red},
        {"stride 0 odd row, swapped from the offset", cb(2, 0, 0, 0, 0), {{6, 0xF8}, {7, 0x01}, {2, 0x07}}, 1, 1, Red},
        {"even row in place", cb(2, 0, 8, 0, 0), {{4, 0xF8}, {5, 0x01}, {0, 0x07}}, 2, 0, Red},
        {"RGBA32 second half",
         cb(3, 0, 16, 0, 0),
         {{0, 0x10}, {1, 0x20}, {2048, 0x30}, {2049, 0x40}, {2, 0xEE}},
         0,
         0,
         {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f}},
        {"4-bit even x high nibble", cb(0, 0, 8, 0, 0), {{0, 0xA5}}, 0, 0, float4(0xAA / 255.0f)},
        {"4-bit odd x low nibble", cb(0, 0, 8, 0, 0), {{0, 0xA5}}, 1, 0, float4(0x55 / 255.0f)},
        {"CI4 palette 3 entry 5", cb(0, 2, 8, 0x8000, 3), {{0, 0x5C}, {0x9A8, 0xF8}, {0x9A9, 0x01}}, 0, 0, Red},
        {"CI8 IA16 palette",
         cb(1, 2, 8, 0xC000, 0),
         {{0, 0x02}, {2048 + 16, 0x80}, {2048 + 17, 0x40}},
         0,
         0,
         {0x80 / 255.0f, 0x80 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f}},
        {"IA4", cb(0, 3, 8, 0, 0), {{0, 0xB0}}, 0, 0, {0xB6 / 255.0f, 0xB6 / 255.0f, 0xB6 / 255.0f, 1.0f}},
        {"IA8", cb(1, 3, 8, 0, 0), {{0, 0x3C}}, 0, 0, {0x33 / 255.0f, 0x33 / 255.0f, 0x33 / 255.0f, 0xCC / 255.0f}},
        {"unknown pair", cb(1, 1, 8, 0, 0), {{0, 0xFF}}, 0, 0, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh, zeroed memory for each case, so that only the bytes listed can produce the
        // expected colour.
        std::vector<uint8_t> tmem(4096);
        for (const auto& [address, value] : c.bytes) {
            tmem[address] = value;
        }
        const std::vector<float4> texels = decode(tmem, c.cb);
        expectTexel(texels[c.y * Width + c.x], c.expected);
        expectTexel(decodeTexel(tmem, c.cb, c.x, c.y), c.expected);
    }
}

} // namespace
