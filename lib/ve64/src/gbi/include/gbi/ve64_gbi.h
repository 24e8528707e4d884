// The records every microcode dialect shares: one 64-bit display-list command, the
// command-handler contract, the dialect ids and the per-dialect constants, and the
// dialect record with its 256-entry handler table.
// Knows nothing of the renderer state beyond its name: handlers receive it as an
// opaque pointer. Used only on the graphics thread.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace VE64 {

class State;

// One command as it lies in RDRAM: two 32-bit words in host order, w0 first. The
// opcode is w0 bits 24-31.
struct DisplayList {
    uint32_t w0;
    uint32_t w1;

    // (w0 >> position) masked to its low `bits` bits; p1 does the same on w1.
    uint32_t p0(uint32_t position, uint32_t bits) const { return field(w0, position, bits); }
    uint32_t p1(uint32_t position, uint32_t bits) const { return field(w1, position, bits); }
    uint8_t opcode() const { return static_cast<uint8_t>(w0 >> 24); }

private:
    static uint32_t field(uint32_t word, uint32_t position, uint32_t bits) {
        const uint32_t shifted = position < 32 ? word >> position : 0;
        return bits < 32 ? shifted & ((1u << bits) - 1u) : shifted;
    }
};
static_assert(sizeof(DisplayList) == 8);

// A command handler. It may move the current-command pointer forward over operand
// words it consumed, to one command before a jump target (the interpreter steps one
// command after every handler), or to null, which ends the list.
using GBIFunction = void (*)(State* state, DisplayList** dl);
// Runs when a dialect record is installed; takes only the state.
using GBIResetFunction = void (*)(State* state);

enum class GBIUCode : uint32_t {
    None = 0, // known but unsupported microcode: only the RDP commands are handled
    RDP = 1,  // raw RDP command lists; no database row names it
    F3D = 2,
    F3DVESK = 3,
    F3DTAVIK = 4,
    F3DWAVE = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
    F3DQMR = 12, // the game's own microcode
};
constexpr uint32_t GBIUCodeCount = 13;

// GBI constants whose value differs between dialect families.
enum class F3DENUM : uint32_t {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

struct GBIFlags {
    bool noN = false;       // the microcode does no near-plane clipping
    bool hRevision = false; // one of the "H" revisions of F3DEX2
};

// One dialect. The manager owns one per id; its address stays valid for the
// manager's lifetime.
struct GBI {
    GBIUCode ucode = GBIUCode::None;                  // None while the record has not been set up
    GBIResetFunction resetFunction = nullptr;         // at the start of a graphics task
    GBIResetFunction resetFromLoadFunction = nullptr; // when a list loads the microcode
    std::array<GBIFunction, 256> map{};               // by opcode; empty entries are skipped
    std::unordered_map<F3DENUM, uint32_t> constants;
    GBIFlags flags;
    bool pointLighting = false;

    // A key the dialect did not fill reads as 0.
    uint32_t constant(F3DENUM key) const;
};

// Fill all eleven constants with the values of one dialect family: F3D style (F3D, its
// variants, F3DQMR, F3DEX, S2DEX) or F3DEX2 style (F3DEX2, F3DZEX2, L3DEX2, S2DEX2).
void setF3DStyleConstants(GBI* gbi);
void setF3DEX2StyleConstants(GBI* gbi);

} // namespace VE64
