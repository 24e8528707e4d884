/*
 * Decodes display list commands into text for test output. The decoders return nothing for a
 * command with another opcode, so describe tries each in turn and falls back to the command's name
 * and raw words.
 */
#include "test_support/dialect.h"

#include <cstdio>

namespace test_support::dialect {

namespace {

uint8_t opcode(const Command& c) { return static_cast<uint8_t>(c.w0 >> 24); }

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

} // namespace

const char* name(uint8_t op) {
    switch (op) {
// The command table becomes one case per entry; a code not in it yields null, which callers must
// handle.
#define QMR_DIALECT_NAME(code, text)                                                                                   \
    case code:                                                                                                         \
        return #text;
        QMR_DIALECT_COMMANDS(QMR_DIALECT_NAME)
#undef QMR_DIALECT_NAME
    default:
        return nullptr;
    }
}

std::optional<VertexLoad> vertex_load(const Command& c) {
    if (opcode(c) != 0x04) {
        return std::nullopt;
    }
    // The count is stored less one in five bits, giving 1 to 32: w0 = 0x04380000 means 8 vertices.
    return VertexLoad{(((c.w0 >> 16) & 0xF8) >> 3) + 1, console_address(c.w1)};
}

std::optional<TriangleList> triangle_list(const Command& c) {
    if (opcode(c) != 0x05) {
        return std::nullopt;
    }
    // w0 = 0x05310000 means 4 triangles, textured; the count ranges from 1 to 16.
    return TriangleList{((c.w0 >> 20) & 0xF) + 1, ((c.w0 >> 16) & 1) != 0, console_address(c.w1)};
}

std::string describe(const Command& c) {
    if (const auto v = vertex_load(c)) {
        return "vertices " + std::to_string(v->count) + " from " + hex(v->address);
    }
    if (const auto t = triangle_list(c)) {
        return "triangles " + std::to_string(t->count) + (t->textured ? " textured" : "") + " from " + hex(t->address);
    }
    const char* text = name(opcode(c));
    // For these two opcodes only the second word is printed.
    if (opcode(c) == 0xFA || opcode(c) == 0xFB) {
        return std::string(text) + " " + hex(c.w1);
    }
    return std::string(text ? text : "unknown") + " " + hex(c.w0) + " " + hex(c.w1);
}

std::string describe(const std::vector<Command>& commands) {
    std::string out;
    for (const Command& c : commands) {
        out += describe(c) + "\n";
    }
    return out;
}

} // namespace test_support::dialect
