// Shared pieces of the command-set sources: a command table row and its installation,
// and the host position of a display-list address.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gbi/ve64_gbi.h"
#include "hle/ve64_state.h"

namespace VE64 {

struct CommandRow {
    uint8_t opcode;
    GBIFunction handler; // null empties the entry
};

inline void installRows(GBI* gbi, std::initializer_list<CommandRow> rows) {
    for (const CommandRow& row : rows) {
        gbi->map[row.opcode] = row.handler;
    }
}

// The command at an RDRAM address, minus one command: the interpreter steps one command
// after the handler, onto the target. A target outside RDRAM ends the list (null).
inline DisplayList* jumpTarget(State* state, uint32_t address) {
    uint8_t* host = state->fromRDRAM(address);
    if (host == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<DisplayList*>(host) - 1;
}

// The format, pixel size and width (w0 bits 0-11, plus 1) of the image commands.
struct ImageFields {
    uint8_t format;
    uint8_t size;
    uint16_t width;

    explicit ImageFields(const DisplayList* c)
        : format(static_cast<uint8_t>(c->p0(21, 3))), size(static_cast<uint8_t>(c->p0(19, 2))),
          width(static_cast<uint16_t>(c->p0(0, 12) + 1)) {}
};

inline int16_t signed16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

} // namespace VE64
