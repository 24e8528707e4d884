/*
 * Tests the overlay registry, which ties sections of code in ROM to the RAM addresses they are
 * loaded at and finds the native function for a RAM address. The fixture registers a boot section
 * and one overlay; the tests then load, move and unload them by ROM range, RAM range or overlay
 * index and check what get_function returns. Later tests add patches, exports, events and manual
 * symbols to the same registry. Registration comes first, then init_overlays, then loading. The
 * registry is shared by the whole process, so the fixture resets it before and after each test.
 */
#include "recomp/overlays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_support/rdram_fixture.h"

namespace {

// These functions are only compared by address here, never called. Their bodies store different
// values, so a linker that merges identical functions cannot give two of them one address.
RECOMP_FUNC void boot_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 1; }
RECOMP_FUNC void game_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 2; }
RECOMP_FUNC void osGetCount_recomp_stand_in(uint8_t*, recomp_context* ctx) { ctx->r2 = 3; }
RECOMP_FUNC void overlay_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 4; }
RECOMP_FUNC void patch_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 5; }
RECOMP_FUNC void other_patch_function(uint8_t*, recomp_context* ctx) { ctx->r2 = 6; }

// Two code sections, registered out of ROM order: an overlay at ROM 0x200000 and the
// boot section at ROM 0x1000 (boot function, a game function and an SDK entry).
class Overlays : public ::testing::Test {
protected:
    // Member initializers run before this body, so the tables are already filled when they are
    // registered. They live as long as the fixture, and the destructor resets the registry before
    // they go away.
    Overlays() {
        recomp::overlays::reset_registry();
        recomp::overlays::register_overlays({sections_, 2, 2}, {overlay_table_, 2});
        recomp::overlays::init_overlays();
    }
    ~Overlays() override { recomp::overlays::reset_registry(); }

    // Each entry holds a function, its offset in the section and its size. With the section at
    // 0x80000400, offset 0x100 gives 0x80000500 and offset 0x400 gives 0x80000800. The last entry
    // has size 0 and must still be found.
    FuncEntry boot_funcs_[3] = {
        {boot_function, 0, 0x100}, {game_function, 0x100, 0x80}, {osGetCount_recomp_stand_in, 0x400, 0}};
    FuncEntry overlay_funcs_[2] = {{overlay_function, 0, 0x40}, {game_function, 0x40, 0x40}};
    RelocEntry overlay_relocs_[1] = {{0x10, 0x100, 0, 4}};
    // The tests use the indices after sorting by ROM address: 0 is the boot section and 1 the
    // overlay, the reverse of the order here.
    SectionTableEntry sections_[2] = {
        {0x200000, 0x80400000, 0x1000, overlay_funcs_, 2, overlay_relocs_, 1, 1, 0x80401000},
        {0x1000, 0x80000400, 0x1000, boot_funcs_, 3, nullptr, 0, 0, 0},
    };
    // The position is the overlay index and the value the section: index 0 maps to none, and index
    // 1 to section 1.
    int32_t overlay_table_[2] = {-1, 1}; // after sorting, the overlay is section 1
};

TEST_F(Overlays, BootSectionLoadsAtTheEntryAddress) {
    // Covers ROM 0x1000 up to 0x101000, which holds the whole boot section and stops short of the
    // overlay at 0x200000. The cast is needed because the address does not fit a positive int32_t.
    load_overlays(0x1000, static_cast<int32_t>(0x80000400), 0x100000);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80000400)), boot_function);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80000500)), game_function);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80000800)), osGetCount_recomp_stand_in);
    ASSERT_EQ(recomp::overlays::loaded_sections().size(), 1u); // the overlay lies outside the range
    EXPECT_EQ(recomp::overlays::loaded_sections()[0].section_table_index, 0u);
    EXPECT_EQ(recomp::overlays::get_vrom_to_section_map().at(0x1000), 0u);
    // The map lists registered sections whether or not they are loaded.
    EXPECT_EQ(recomp::overlays::get_vrom_to_section_map().at(0x200000), 1u);
}

TEST_F(Overlays, MissesAreFatal) {
    load_overlays(0x1000, static_cast<int32_t>(0x80000400), 0x100000);
    // EXPECT_EXIT runs its statement in a child process, so the test goes on with its own registry
    // intact. The address lies inside boot_function but is not its start: the lookup matches exact
    // entry addresses only.
    EXPECT_EXIT(get_function(static_cast<int32_t>(0x80000404)), ::testing::ExitedWithCode(1),
                "^Failed to find function at 0x80000404\n$");
    EXPECT_EXIT(get_function(static_cast<int32_t>(0x80400000)), ::testing::ExitedWithCode(1),
                "Failed to find function at 0x80400000");
}

TEST_F(Overlays, RangeLoadSkipsSectionsThatStraddleItsEnd) {
    // The range stops at ROM 0x1800 while the section runs to 0x2000. A section is loaded whole or
    // not at all.
    load_overlays(0x1000, static_cast<int32_t>(0x80000400), 0x800); // ends inside the boot section
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());
}

// Loading by ROM range adds a second copy instead of moving the first. Both addresses resolve, two
// entries are listed, and section_address reports the latest one.
TEST_F(Overlays, SameSectionAtTwoAddresses) {
    load_overlays(0x200000, static_cast<int32_t>(0x80400000), 0x1000);
    load_overlays(0x200000, static_cast<int32_t>(0x80500000), 0x1000);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80400000)), overlay_function);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80500040)), game_function);
    EXPECT_EQ(recomp::overlays::loaded_sections().size(), 2u);
    EXPECT_EQ(recomp::overlays::section_address(1), 0x80500000u);
}

TEST_F(Overlays, UnloadByRange) {
    load_overlays(0x1000, static_cast<int32_t>(0x80000400), 0x100000);
    load_overlays(0x200000, static_cast<int32_t>(0x80500000), 0x1000);
    // The range is half open: 0x804FF000 plus 0x1000 is 0x80500000, which is no longer part of it.
    unload_overlays(static_cast<int32_t>(0x804FF000), 0x1000); // ends exactly where the overlay begins
    EXPECT_EQ(recomp::overlays::loaded_sections().size(), 2u);
    unload_overlays(static_cast<int32_t>(0x80500000), 0x1000);
    ASSERT_EQ(recomp::overlays::loaded_sections().size(), 1u);
    EXPECT_EQ(recomp::overlays::loaded_sections()[0].section_table_index, 0u);
    EXPECT_EQ(recomp::overlays::section_address(1), 0x80400000u); // back at its own address
    EXPECT_EXIT(get_function(static_cast<int32_t>(0x80500000)), ::testing::ExitedWithCode(1), "Failed to find");
    // Half of the 0x1000-byte boot section cannot be unloaded on its own, so the call ends the
    // process instead of leaving a section with some of its functions missing.
    EXPECT_EXIT(unload_overlays(static_cast<int32_t>(0x80000400), 0x800), ::testing::ExitedWithCode(1),
                "^Cannot partially unload section\n  rom: 0x00001000 size: 0x00001000 loaded_addr: 0x80000400\n"
                "  unloaded_ram: 0x80000400 unloaded_size : 0x00000800\n$");
}

TEST_F(Overlays, ByOverlayIndex) {
    load_overlay_by_id(0, 0x80600000); // index 0 selects no section
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());
    load_overlay_by_id(7, 0x80600000); // out of range
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());

    load_overlay_by_id(1, 0x80600000);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80600000)), overlay_function);
    // Unlike a load by ROM range, this leaves one entry rather than two, and the functions at the
    // old address are gone.
    load_overlay_by_id(1, 0x80700000); // relocated: the earlier load goes first
    ASSERT_EQ(recomp::overlays::loaded_sections().size(), 1u);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80700000)), overlay_function);
    EXPECT_EXIT(get_function(static_cast<int32_t>(0x80600000)), ::testing::ExitedWithCode(1), "Failed to find");
    unload_overlay_by_id(1);
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());
    unload_overlay_by_id(1); // not loaded: nothing happens
}

// Nothing is loaded here: these lookups work on the registered tables alone. A miss gives nullptr,
// false or an empty list, where get_function would end the process.
TEST_F(Overlays, LookupsBySectionAndRom) {
    using namespace recomp::overlays;
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0x100), game_function);
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0x104), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(5, 0), nullptr);
    // The address is taken relative to the section's own RAM address: 0x80400040 minus 0x80400000
    // is offset 0x40, the overlay's second function.
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x200000, 0x80400040), game_function);
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x300000, 0x80400040), nullptr);

    FuncEntry entry{};
    EXPECT_TRUE(get_func_entry_by_section_index_function_offset(1, 0x40, entry));
    EXPECT_EQ(entry.func, game_function);
    EXPECT_EQ(entry.rom_size, 0x40u);
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(1, 0x44, entry));
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(1, 0x1000, entry)); // past the section's end
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(2, 0, entry));

    EXPECT_EQ(get_section_ram_addr(1), 0x80400000u);
    EXPECT_EQ(get_section_got_ram_addr(1), 0x80401000u);
    EXPECT_EQ(get_section_relocs(1).size(), 1u);
    EXPECT_TRUE(get_section_relocs(0).empty());
    EXPECT_TRUE(get_section_relocs(9).empty());
}

TEST_F(Overlays, ManualPatchSymbols) {
    using namespace recomp::overlays;
    // Only the address of this variable matters; it serves as a recognizable pointer and is never
    // called.
    static int marker = 0;
    // An entry with a null pointer ends the list. The symbol at 0x80000010 is passed over without
    // an error, while the one at 0x8F000010 is kept.
    const ManualPatchSymbol symbols[] = {{0x8F000010, &marker}, {0x80000010, &marker}, {0, nullptr}};
    register_manual_patch_symbols(symbols);
    EXPECT_TRUE(is_manual_patch_symbol(0x8F000010));
    EXPECT_FALSE(is_manual_patch_symbol(0x80000010));
    // With this special section index, the second argument is the symbol's full address, not an
    // offset.
    EXPECT_EQ(
        reinterpret_cast<void*>(get_func_by_section_index_function_offset(manual_patch_symbol_section, 0x8F000010)),
        &marker);
    EXPECT_EQ(get_func_by_section_index_function_offset(manual_patch_symbol_section, 0x80000010), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(manual_patch_symbol_section, 0x8F000020), nullptr);

    const ManualPatchSymbol duplicate[] = {{0x8F000010, &marker}, {0, nullptr}};
    // Registering an address twice is fatal even when both entries hold the same pointer.
    EXPECT_EXIT(register_manual_patch_symbols(duplicate), ::testing::ExitedWithCode(1),
                "Duplicate manual patch symbol address \\(syms.ld\\)!");
}

TEST_F(Overlays, WithoutPatches) {
    using namespace recomp::overlays;
    // 0xFFFFFFFF stands for "no such section", since 0 could be taken for a real address.
    EXPECT_EQ(get_patch_section_ram_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_section_rom_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_function_entry(0, 0), nullptr);
    EXPECT_TRUE(get_patch_section_relocs(0).empty());
    EXPECT_TRUE(get_patch_binary().empty());
    EXPECT_TRUE(get_base_patched_funcs().empty());
}

TEST_F(Overlays, PatchSectionsExportsAndData) {
    using namespace recomp::overlays;
    // A patch section whose first function is also the boot section's game function.
    FuncEntry patch_funcs[2] = {{game_function, 0, 0x20}, {patch_function, 0x20, 0x20}};
    SectionTableEntry patches[1] = {{0x900000, 0x80801000, 0x40, patch_funcs, 2, nullptr, 0, 0, 0}};
    const char data[] = {1, 2, 3, 4, 5};
    register_patches(data, sizeof(data), patches, 1);
    // Patches are not loaded by a ROM range. They become callable when init_overlays runs after
    // register_patches, so 0x80801000 + 0x20 resolves with no load call.
    init_overlays();
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80801020)), patch_function); // entered by init_overlays
    EXPECT_EQ(get_patch_section_ram_addr(0), 0x80801000u);
    EXPECT_EQ(get_patch_section_rom_addr(0), 0x900000u);
    EXPECT_EQ(get_patch_vrom_to_section_map().at(0x900000), 0u);
    ASSERT_NE(get_patch_function_entry(0, 1), nullptr);
    EXPECT_EQ(get_patch_function_entry(0, 1)->func, patch_function);
    EXPECT_EQ(get_patch_function_entry(0, 2), nullptr);
    FuncEntry entry{};
    EXPECT_TRUE(get_patch_func_entry_by_section_index_function_offset(0, 0x20, entry));
    EXPECT_EQ(entry.func, patch_function);

    // A null name ends the list. Each address is resolved to the function loaded there, so the
    // patches have to be in place first. Nothing starts at 0x80801100, and that export is simply
    // absent rather than fatal.
    const FunctionExport exports[] = {{"patched", 0x80801020}, {"unbacked", 0x80801100}, {nullptr, 0}};
    register_base_exports(exports);
    EXPECT_EQ(get_base_export("patched"), patch_function);
    EXPECT_EQ(get_base_export("unbacked"), nullptr);
    register_base_export("patched", other_patch_function); // the first function stays
    EXPECT_EQ(get_base_export("patched"), patch_function);

    // The map pairs a base function with the patch entry that has the same function pointer. Only
    // game_function is in both tables; patch_function belongs to no base section and is left out.
    const auto patched = get_base_patched_funcs();
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched.at(game_function).patch_section, 0u);
    EXPECT_EQ(patched.at(game_function).function_index, 0u);

    test_support::Rdram memory;
    uint8_t* rdram = memory.get();
    // The address is 0x80801000 sign-extended to 64 bits, the form in which the MEM macros expect
    // it.
    read_patch_data(rdram, 0xFFFFFFFF80801000ull);
    for (uint8_t i = 0; i < 5; ++i) {
        // MEM_BU takes no memory argument and uses the local named rdram. Five bytes also cover a
        // length that is not a multiple of four.
        EXPECT_EQ(MEM_BU(i, 0xFFFFFFFF80801000ull), i + 1) << "byte " << int{i};
    }
}

TEST_F(Overlays, EventsAndExtendedExports) {
    using namespace recomp::overlays;
    const char* const events[] = {"on_frame", "on_load", "on_frame", nullptr};
    // A null pointer ends the list, and a repeated name keeps its first index: the three names
    // give two events, with "on_frame" at 0 and "on_load" at 1.
    register_base_events(events);
    EXPECT_EQ(num_base_events(), 2u);
    EXPECT_EQ(get_base_event_index("on_frame"), 0u);
    EXPECT_EQ(get_base_event_index("on_load"), 1u);
    EXPECT_EQ(get_base_event_index("missing"), static_cast<size_t>(-1));
    const ext_base_export_t ext = [](uint8_t*, recomp_context*, size_t) {};
    register_ext_base_export("ext", ext);
    EXPECT_EQ(get_ext_base_export("ext"), ext);
    EXPECT_EQ(get_ext_base_export("other"), nullptr);
}

TEST_F(Overlays, AddedFunctionReplaces) {
    load_overlays(0x1000, static_cast<int32_t>(0x80000400), 0x100000);
    // Takes over the address where the boot section had placed game_function.
    recomp::overlays::add_loaded_function(static_cast<int32_t>(0x80000500), patch_function);
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80000500)), patch_function);
    // Loaded sections are dropped as well, so even the boot section would have to be loaded again.
    recomp::overlays::init_overlays(); // a new start forgets it
    EXPECT_TRUE(recomp::overlays::loaded_sections().empty());
    EXPECT_EXIT(get_function(static_cast<int32_t>(0x80000500)), ::testing::ExitedWithCode(1), "Failed to find");
}

} // namespace
