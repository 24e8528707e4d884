// A game frame for the whole renderer: a display list in the game's microcode that
// fills an RGBA16 colour image green and draws one red, unculled triangle over its
// centre (a 1/100 scale matrix and the full-screen viewport), with the vertex, triangle,
// matrix and viewport records written into RDRAM where the layout says.
#pragma once

#include <cstdint>
#include <vector>

#include "gbi/ve64_gbi.h"

namespace test_support::triangle_frame {

struct Layout {
    uint32_t colorImage = 0x100000;
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t vertices = 0x200000;
    uint32_t triangles = 0x201000;
    uint32_t matrix = 0x202000;
    uint32_t viewport = 0x203000;
};

// The green the list fills with, as its fill-colour command's word.
constexpr uint32_t GreenFill = 0x07C107C1u;
// The position of the fill-colour command in the list.
constexpr uint32_t FillColorCommand = 3;

// Writes the records (console byte order) and returns the list; its RDRAM place is the
// caller's.
inline std::vector<VE64::DisplayList> write(uint8_t* rdram, const Layout& l = {}) {
    const auto writeHalf = [rdram](uint32_t at, uint16_t value) {
        rdram[at ^ 3] = static_cast<uint8_t>(value >> 8);
        rdram[(at + 1) ^ 3] = static_cast<uint8_t>(value);
    };
    const auto writeByte = [rdram](uint32_t at, uint8_t value) { rdram[at ^ 3] = value; };
    // Three red vertices in model units, half the screen wide.
    const int16_t positions[3][3] = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};
    for (uint32_t v = 0; v < 3; v++) {
        const uint32_t at = l.vertices + 10 * v;
        for (uint32_t c = 0; c < 3; c++) {
            writeHalf(at + 2 * c, static_cast<uint16_t>(positions[v][c]));
        }
        const uint8_t red[4] = {0xFF, 0x00, 0x00, 0xFF};
        for (uint32_t c = 0; c < 4; c++) {
            writeByte(at + 6 + c, red[c]);
        }
    }
    // One triangle record drawn without face culling.
    const uint8_t triangle[4] = {0x40, 0, 1, 2};
    for (uint32_t i = 0; i < 4; i++) {
        writeByte(l.triangles + i, triangle[i]);
    }
    // Model units to clip space: a scale of 1/100 (s15.16: integer halves, then fractions).
    const int32_t diagonal[4] = {655, 655, 655, 65536};
    for (uint32_t k = 0; k < 16; k++) {
        const int32_t value = k % 5 == 0 ? diagonal[k / 5] : 0;
        writeHalf(l.matrix + 2 * k, static_cast<uint16_t>(uint32_t(value) >> 16));
        writeHalf(l.matrix + 32 + 2 * k, static_cast<uint16_t>(value));
    }
    // The full screen, in quarter pixels.
    const int16_t viewport[8] = {int16_t(l.width * 2), int16_t(l.height * 2), 511, 0,
                                 int16_t(l.width * 2), int16_t(l.height * 2), 511, 0};
    for (uint32_t i = 0; i < 8; i++) {
        writeHalf(l.viewport + 2 * i, static_cast<uint16_t>(viewport[i]));
    }
    // One cycle: colour (0 - 0) x 0 + shade, alpha (0 - 0) x 0 + 1, in both cycles' fields.
    const uint32_t combine0 = 0xFC000000u | 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t combine1 =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 | 6u << 9 | 4u << 6 | 7u << 3 | 6u;
    return {
        {0xFF100000u | (l.width - 1), l.colorImage},         // RGBA16 colour image
        {0xED000000u, (l.width * 4) << 12 | (l.height * 4)}, // scissor
        {0xEF300000u, 0},                                    // fill cycle
        {0xF7000000u, GreenFill},                            // fill colour
        {0xF6000000u | ((l.width - 1) * 4) << 12 | ((l.height - 1) * 4), 0},
        {0xEF0000C0u, 0},           // one cycle, RGB dither off
        {combine0, combine1},       // shade
        {0xB7000000u, 0x204},       // shade, smooth shading
        {0x03800010u, l.viewport},  // viewport
        {0x01000040u, l.matrix},    // matrix slot 0
        {0x04100000u, l.vertices},  // three vertices
        {0x05000000u, l.triangles}, // one triangle record
        {0xE9000000u, 0},           // full sync
        {0xB8000000u, 0},           // end
    };
}

} // namespace test_support::triangle_frame
