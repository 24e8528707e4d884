// Reading display lists in the game renderer's dialect back as text: one row per
// command the game's writers emit (opcode and name), the vertex-load and triangle-list
// fields the level drawing encodes, and addresses turned back from physical into
// console addresses. Used over a DisplayListCapture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support/display_list.h"

namespace test_support::dialect {

// clang-format off
#define QMR_DIALECT_COMMANDS(X)          \
    X(0x04, vertices)                    \
    X(0x05, triangles)                   \
    X(0x07, call_texture_load)           \
    X(0xB6, clear_geometry_mode)         \
    X(0xB7, set_geometry_mode)           \
    X(0xBC, move_word)                   \
    X(0xE6, load_sync)                   \
    X(0xE7, pipe_sync)                   \
    X(0xEF, set_other_mode)              \
    X(0xF2, set_tile_size)               \
    X(0xF3, load_block)                  \
    X(0xF5, set_tile)                    \
    X(0xFA, set_primitive_colour)        \
    X(0xFB, set_environment_colour)      \
    X(0xFC, set_combine)                 \
    X(0xFD, set_texture_image)
// clang-format on

// The command's name, or null for an opcode outside the table.
const char* name(uint8_t opcode);

// The console address of a physical address in a command (top bit set again).
constexpr uint32_t console_address(uint32_t physical) { return physical | 0x80000000u; }

struct VertexLoad {
    uint32_t count;   // 1-32
    uint32_t address; // console address of the first vertex
};
std::optional<VertexLoad> vertex_load(const Command& c);

struct TriangleList {
    uint32_t count; // 1-16
    bool textured;
    uint32_t address; // console address of the first triangle
};
std::optional<TriangleList> triangle_list(const Command& c);

// One line per command: "vertices 4 from 0x80123450", "triangles 2 textured from
// 0x80123500", "set_environment_colour 0xFFFFFF00", "<name> 0xW0 0xW1", or
// "unknown 0xW0 0xW1".
std::string describe(const Command& c);
std::string describe(const std::vector<Command>& commands);

} // namespace test_support::dialect
