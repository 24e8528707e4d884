// A brief deterministic run of the display-list fuzz entry: lists of several dialects
// (one of them loading a microcode the database does not know partway through, one
// loading a known one), then mutants of them and blocks of random bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "display_list_fuzz.h"
#include "gbi/ve64_gbi.h"
#include "test_support/text_mutations.h"

namespace {

using namespace display_list_fuzz;
using VE64::DisplayList;
using VE64::GBIUCode;

// A call or branch target far from the list, so that few mutants of it make a loop
// (which runs to the interpreter's command cap): what lies there ends a list.
constexpr uint32_t Elsewhere = 0x500000;

// The input that runs `commands` with the dialect `ucode` chosen for the task.
std::string input(GBIUCode ucode, const std::vector<DisplayList>& commands) {
    const uint32_t id = static_cast<uint32_t>(ucode);
    std::string bytes(1, static_cast<char>(id - 2));
    bytes.append(reinterpret_cast<const char*>(commands.data()), commands.size() * sizeof(DisplayList));
    return bytes;
}

bool feed(const std::string& bytes) {
    return display_list_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> seeds() {
    const uint32_t s2dex2 = static_cast<uint32_t>(GBIUCode::S2DEX2);
    // A fill of a 320-pixel colour image, as the raster commands of every dialect draw it.
    const std::vector<DisplayList> fill = {
        {0xFF10013F, 0x200000},   {0xED000000, 0x5003C0},   {0xEF300000, 0},
        {0xF7000000, 0x07C107C1}, {0xF604F8EC, 0x00040004},
    };
    auto with = [&](std::vector<DisplayList> head, const std::vector<DisplayList>& tail) {
        head.insert(head.begin(), fill.begin(), fill.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    return {
        // F3DEX: a microcode the database does not know, loaded partway through.
        input(GBIUCode::F3DEX, with({{0xB4000000, UnknownData}, {0xAF000000, UnknownText}},
                                    {{0xF604F8EC, 0x00080008}, {0xB8000000, 0}})),
        // F3DEX loading S2DEX2, whose commands follow.
        input(GBIUCode::F3DEX, with({{0xB4000000, data_of(s2dex2)}, {0xAF000000, text_of(s2dex2)}},
                                    {{0x0A000000, ListAt + 0x200}, {0x09000000, ListAt + 0x200}, {0xDF000000, 0}})),
        // F3DEX2: vertices and triangles from the list's own bytes, a call, then a load
        // of an unknown microcode through its own opcodes.
        input(GBIUCode::F3DEX2, with({{0x01004008, ListAt},
                                      {0x05000204, 0},
                                      {0xDE000000, Elsewhere},
                                      {0xDA380007, ListAt + 0x40},
                                      {0xE1000000, UnknownData},
                                      {0xDD000000, UnknownText}},
                                     {{0xDF000000, 0}})),
        // The game's dialect: a texture load and rectangle, then a full synchronisation.
        input(GBIUCode::F3DQMR, with({{0xFD100000, ListAt},
                                      {0xF5100000, 0x07000000},
                                      {0xE6000000, 0},
                                      {0xF3000000, 0x0703F800},
                                      {0xE4050040, 0x00010000},
                                      {0xB4000000, 0},
                                      {0xB3000000, 0x04000400}},
                                     {{0xE9000000, 0}, {0xB8000000, 0}})),
        // F3D: a matrix, vertices, a triangle, and a branch away from the list.
        input(GBIUCode::F3D,
              with({{0x01030040, ListAt}, {0x04300040, ListAt}, {0xBF000000, 0x00000A14}, {0x06010000, Elsewhere}},
                   {{0xB8000000, 0}})),
        // S2DEX: a background from the list's own bytes.
        input(GBIUCode::S2DEX, with({{0x01000000, ListAt}, {0x02000000, ListAt}}, {{0xB8000000, 0}})),
    };
}

TEST(DisplayListFuzz, SeedsAndMutationsRunCleanly) {
    const std::vector<std::string> all = seeds();
    testing::internal::CaptureStderr(); // unknown microcode and refused loads are reported
    test_support::run_text_mutations(
        {.seeds = all,
         .alphabet = std::string_view("\x00\x01\x04\x05\x06\xAF\xB4\xB8\xDD\xDE\xDF\xE1\xE4\xE9\xF3\xFD\xFF\x10", 18),
         .rng_seed = 64,
         .rounds = 6000,
         .random_blocks = 400,
         .random_length = 256},
        [](const std::string& bytes) { ASSERT_TRUE(feed(bytes)) << bytes.size() << " bytes"; });
    // The first seed's load of an unknown microcode is refused, in its own words.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[VE64] A display list loaded a microcode the GBI database does not know; it was ended there.\n"),
              std::string::npos);
}

} // namespace
