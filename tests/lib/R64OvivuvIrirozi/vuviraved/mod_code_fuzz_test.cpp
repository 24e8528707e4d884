// Runs the code-mod placement fuzz entry point on symbol files and binaries from the
// symbol writer and on deterministic mutations of them, so every CI run (under the
// sanitizers) goes through the placement checks.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "V64Ivivid/mod_symbols.h"
#include "test_support/text_mutations.h"

// Declared by hand with C linkage to match the definition in mod_code_fuzz.cpp. That function
// traps when a rule is broken, so a failure ends the whole test process instead of failing an
// expectation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Builds one input in the layout the entry point splits: length, symbol file, binary. A symbol
// file of 0x1234 bytes starts the input with 34 12 00 00. The binary is a fixed pattern (1, 14, 27
// and so on), so inputs are the same in each run.
std::string seed(const V64Ivivid::Context& context, size_t binary_size) {
    const std::vector<uint8_t> symbols = V64Ivivid::symbols_to_bin_v1(context);
    EXPECT_FALSE(symbols.empty());
    std::string input(4, '\0');
    for (size_t i = 0; i < 4; ++i) {
        input[i] = static_cast<char>(symbols.size() >> (8 * i));
    }
    input.append(symbols.begin(), symbols.end());
    for (size_t i = 0; i < binary_size; ++i) {
        input.push_back(static_cast<char>(i * 13 + 1));
    }
    return input;
}

V64Ivivid::Section section(uint32_t rom, uint32_t ram, uint32_t size, uint32_t bss) {
    V64Ivivid::Section s;
    s.rom = rom;
    s.ram = ram;
    s.size = size;
    s.bss_size = bss;
    s.relocatable = true;
    return s;
}

V64Ivivid::Function function(uint32_t vram, uint32_t rom, uint16_t section_index, size_t words) {
    V64Ivivid::Function f;
    f.vram = vram;
    f.rom = rom;
    f.section_index = section_index;
    f.words.assign(words, 0);
    return f;
}

} // namespace

TEST(ModCodeFuzz, SeedsAndMutationsRunCleanly) {
    using namespace V64Ivivid;
    // Two placed sections with words relocated between them, and a fixed-address one.
    Context placed;
    // The ROM ranges follow each other: 0x0 to 0x40, 0x40 to 0x60 and, for the fixed section, 0x60
    // to 0x70. That is why the seed below gets a binary of 0x70 bytes.
    placed.sections = {section(0x0, 0x80400000, 0x40, 0x20), section(0x40, 0x80500000, 0x20, 0)};
    Section fixed = section(0x60, 0x80300000, 0x10, 0);
    fixed.fixed_address = true;
    fixed.globally_loaded = true;
    placed.sections.push_back(fixed);
    // Offset 0x4 in section 1, offset 0x8 in the fixed section 2, and a jump to import 0.
    placed.sections[0].relocs = {{0x80400020, 0x4, 0, 1, R_MIPS_32, false},
                                 {0x80400024, 0x8, 0, 2, R_MIPS_32, false},
                                 {0x80400000, 0, 0, ImportSection, R_MIPS_26, true}};
    placed.sections[2].relocs = {{0x80300004, 0x0, 0, 0, R_MIPS_32, false}};
    placed.functions = {function(0x80400000, 0x0, 0, 4), function(0x80500000, 0x40, 1, 2)};
    placed.section_functions = {{0}, {1}, {}};
    // 0x1000 is the one game section the entry point passes in, so the replacement and the hook
    // below name a section it knows.
    placed.reference_sections = {{0x1000, 0x80001000, 0x100, false}};
    (void)placed.add_dependency("*");
    (void)placed.add_dependency("dep");
    // Index 1 is "dep", the second dependency added; the entry point's manifest declares it.
    placed.add_import_symbol("spare_wheel", 1);
    size_t event = 0;
    (void)placed.add_dependency_event("tick", 1, event);
    placed.add_callback(event, 1);
    placed.add_event_symbol("mine");
    placed.exported_funcs = {0};
    placed.functions[0].name = "entry";
    placed.replacements = {{1, 0x1000, 0x80001000, 0}};
    placed.hooks = {{0, 0x1000, 0x80001010, 1}};

    Context one;
    one.sections = {section(0x0, 0x80400000, 0x100, 0x20)};
    one.functions = {function(0x80400000, 0x0, 0, 2)};
    one.section_functions = {{0}};

    const std::vector<std::string> seeds = {seed(placed, 0x70), seed(one, 0x100), seed(Context{}, 0)};
    testing::internal::CaptureStdout(); // the symbol reader reports every corrupt variant
    // The alphabet begins with a zero byte, so its length of 11 is given; taken as a C string it
    // would be empty. The fixed rng_seed makes a failing run repeatable.
    test_support::run_text_mutations({.seeds = seeds,
                                      .alphabet = std::string_view("\x00\x01\x02\x04\x10\x20\x7f\x80\xfc\xfd\xff", 11),
                                      .rng_seed = 111,
                                      .rounds = 3000,
                                      .random_blocks = 100,
                                      .random_length = 96},
                                     [](const std::string& input) {
                                         LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()),
                                                                input.size());
                                     });
    (void)testing::internal::GetCapturedStdout();
}
