// Display lists written by game code in a test: a list area in console memory with a
// cursor word holding the write position, as the game's list writers take it, and the
// (w0, w1) command pairs read back from the start up to the cursor.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "recomp/memory.h"

namespace test_support {

struct Command {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    bool operator==(const Command&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Command& c) {
    const auto flags = out.flags();
    out << std::hex << "{0x" << c.w0 << ", 0x" << c.w1 << "}";
    out.flags(flags);
    return out;
}

class DisplayListCapture {
public:
    // Defaults: an area the game's pools and the test stack leave alone.
    static constexpr uint32_t default_cursor = 0x80480000;
    static constexpr uint32_t default_start = 0x80480010;

    explicit DisplayListCapture(uint8_t* rdram, uint32_t start = default_start, uint32_t cursor = default_cursor)
        : rdram_(rdram), start_(start), cursor_(cursor) {
        reset();
    }

    // The address of the cursor word (what list writers take as their first argument).
    uint32_t cursor() const { return cursor_; }
    uint32_t start() const { return start_; }
    // The write position now.
    uint32_t position() const { return recomp::read_u32(rdram_, cursor_); }
    // Points the cursor back at the start.
    void reset() { recomp::write_u32(rdram_, cursor_, start_); }

    // Every command from the start up to the cursor (none when the cursor went back).
    std::vector<Command> commands() const {
        std::vector<Command> out;
        for (uint32_t at = start_; at + 8 <= position(); at += 8) {
            out.push_back({recomp::read_u32(rdram_, at), recomp::read_u32(rdram_, at + 4)});
        }
        return out;
    }

private:
    uint8_t* rdram_;
    uint32_t start_;
    uint32_t cursor_;
};

} // namespace test_support
