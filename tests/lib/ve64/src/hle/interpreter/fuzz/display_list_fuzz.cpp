// Fuzz entry for the display-list interpreter: any bytes as one graphics task's display
// list, run as the graphics thread runs a task (the task's microcode identified, then
// the list interpreted) on a renderer state set up as the application sets it up,
// without the GPU half. The dialects' handlers, the microcode loads inside a list and
// the interpreter's caps all meet outside data here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xxhash.h>

#include "display_list_fuzz.h"
#include "gbi/ve64_gbi_database.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_state.h"
#include "test_support/rdram_fixture.h"

namespace {

using namespace display_list_fuzz;

// What the dialects' addresses reach (24 bits).
constexpr uint32_t AddressedBytes = 0x1000000;

// An end of list in every dialect, at any word: 0xB8 ends the lists of the F3D family
// and the game's, 0xDF those of the F3DEX2 family, and each is no command in the other.
void fillEnds(uint8_t* rdram, uint32_t from, uint32_t to) {
    for (uint32_t at = from & ~15u; at < to; at += 4) {
        const uint32_t word = (at & 8) == 0 ? 0xB8000000u : 0xDF000000u;
        std::memcpy(rdram + at, &word, 4);
    }
}

void writeSegment(uint8_t* rdram, uint32_t at, uint32_t seed) {
    for (uint32_t i = 0; i < SegmentSize; i += 4) {
        const uint32_t word = seed * 0x9E3779B1u + i;
        std::memcpy(rdram + at + i, &word, 4);
    }
}

// Console memory, shared by every run: whatever a list points at ends a list, apart
// from the known microcode segments.
uint8_t* console_memory() {
    static test_support::Rdram memory;
    static const bool filled = [] {
        fillEnds(memory.get(), 0, AddressedBytes);
        for (uint32_t id = 0; id < VE64::GBIUCodeCount; id++) {
            writeSegment(memory.get(), text_of(id), id * 2 + 1);
            writeSegment(memory.get(), data_of(id), id * 2 + 2);
        }
        return true;
    }();
    (void)filled;
    return memory.get();
}

VE64::GBIUCode dialectOf(uint8_t choice) { return static_cast<VE64::GBIUCode>(2 + choice % 11u); }

} // namespace

bool display_list_fuzz_one(const uint8_t* data, size_t size) {
    uint8_t* rdram = console_memory();
    if (size < 1) {
        return true;
    }
    const VE64::GBIUCode ucode = dialectOf(data[0]);
    const size_t listBytes = size - 1 < MaxListBytes ? size - 1 : MaxListBytes;

    // Every dialect's microcode is known by its segments, the raw-RDP one excepted.
    VE64::ScopedTestMicrocodeRows rows;
    for (uint32_t id = 0; id < VE64::GBIUCodeCount; id++) {
        if (id != static_cast<uint32_t>(VE64::GBIUCode::RDP)) {
            rows.add({"fuzz", static_cast<VE64::GBIUCode>(id)}, SegmentSize,
                     XXH3_64bits(rdram + text_of(id), SegmentSize), SegmentSize,
                     XXH3_64bits(rdram + data_of(id), SegmentSize));
        }
    }

    uint32_t miRegister = 0;
    VE64::EmulatorConfiguration emulatorConfig;
    VE64::EnhancementConfiguration enhancementConfig;
    VE64::UserConfiguration userConfig;
    VE64::Interpreter interpreter;
    VE64::State state(rdram, &miRegister, nullptr);
    VE64::State::External ext;
    ext.interpreter = &interpreter;
    ext.emulatorConfig = &emulatorConfig;
    ext.enhancementConfig = &enhancementConfig;
    ext.userConfig = &userConfig;
    state.setup(ext);
    state.rdp->setGBI();
    interpreter.setup(&state);

    std::memcpy(rdram + ListAt, data + 1, listBytes);
    const uint32_t id = static_cast<uint32_t>(ucode);
    interpreter.loadUCodeGBI(text_of(id), data_of(id), true);
    const bool selected = interpreter.gbi != nullptr && interpreter.gbi->ucode == ucode;
    interpreter.processDisplayLists(ListAt, reinterpret_cast<VE64::DisplayList*>(rdram + ListAt));
    const bool ended = interpreter.gbi != nullptr;
    fillEnds(rdram, ListAt, ListAt + MaxListBytes + 16);
    return selected && ended;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!display_list_fuzz_one(data, size)) {
        std::abort();
    }
    return 0;
}
