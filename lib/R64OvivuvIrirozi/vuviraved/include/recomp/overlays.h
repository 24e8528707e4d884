// Code sections, overlays and function lookup: which host function serves a console
// address. The application registers its section table (and optionally patch
// sections, named exports, events and manual patch symbols) on the main thread before
// the game starts; the game start enters the sections into the function map, and from
// then on loads, unloads and lookups run on whichever console thread is running. Only
// one console thread runs at a time, so the maps take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "recomp.h"

// One relocation of a section: where in the section it applies and what it points
// at. This build's sections carry none; the records come with the section table and
// are read by the mod linker.
struct RelocEntry {
    uint32_t offset;         // from the start of the section
    uint32_t target_offset;  // from the start of the target section
    uint16_t target_section; // index into the code-section table
    uint8_t type;            // MIPS relocation type (R_MIPS_HI16, R_MIPS_LO16, R_MIPS_26, R_MIPS_32)
};

// One function of a section. rom_size 0 marks an entry that maps a console SDK
// routine to its runtime replacement.
struct FuncEntry {
    recomp_func_ptr func;
    uint32_t offset;
    uint32_t rom_size;
};

// One code section: a ROM region the game places at a fixed console address.
struct SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    FuncEntry* funcs;
    size_t num_funcs;
    RelocEntry* relocs;
    size_t num_relocs;
    size_t index;          // the section's slot in the section-address table
    uint32_t got_ram_addr; // 0 when the section has no global offset table
};

// A named base-game function mods may import (a null name ends a list).
struct FunctionExport {
    const char* name;
    uint32_t ram_addr;
};

// A console address (top byte 0x8F) that mods may link against, and what it means on
// the host (a null target ends a list).
struct ManualPatchSymbol {
    uint32_t ram_addr;
    void* target;
};

namespace recomp::overlays {

struct overlay_section_table_data_t {
    SectionTableEntry* code_sections;
    size_t num_code_sections;
    size_t total_num_sections;
};

struct overlays_by_index_t {
    int32_t* table; // section index per overlay index; -1 for none
    size_t len;
};

struct LoadedSection {
    int32_t loaded_ram_addr;
    size_t section_table_index;
};

struct BasePatchedFunction {
    size_t patch_section;
    size_t function_index;
};

using ext_base_export_t = void (*)(uint8_t* rdram, recomp_context* ctx, size_t);

// Section index that selects the manual patch symbols.
constexpr uint16_t manual_patch_symbol_section = 0xFFFE;

// Registration, main thread, before the game starts. The registry keeps the pointers:
// the tables must outlive it. init_overlays sorts the code-section table in place.
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays);
void register_patches(const char* data, size_t size, SectionTableEntry* sections, size_t count);
void register_base_export(const std::string& name, recomp_func_ptr func);
void register_ext_base_export(const std::string& name, ext_base_export_t func);
void register_base_exports(const FunctionExport* list);
void register_base_events(const char* const* names);
void register_manual_patch_symbols(const ManualPatchSymbol* list);

// Loading, on the game start thread and then on console threads.
void init_overlays();
void add_loaded_function(int32_t ram, recomp_func_ptr func);
void read_patch_data(uint8_t* rdram, uint64_t address);

// Lookup.
recomp_func_ptr get_func_by_section_index_function_offset(uint16_t section, uint32_t offset);
bool get_func_entry_by_section_index_function_offset(uint16_t section, uint32_t offset, FuncEntry& out);
bool get_patch_func_entry_by_section_index_function_offset(uint16_t section, uint32_t offset, FuncEntry& out);
recomp_func_ptr get_func_by_section_rom_function_vram(uint32_t section_rom, uint32_t function_vram);
uint32_t get_section_ram_addr(uint16_t section);
uint32_t get_section_got_ram_addr(uint16_t section);
std::span<const RelocEntry> get_section_relocs(uint16_t section);
const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map();
const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map();
uint32_t get_patch_section_ram_addr(uint16_t section);
uint32_t get_patch_section_rom_addr(uint16_t section);
const FuncEntry* get_patch_function_entry(uint16_t section, size_t i);
std::span<const RelocEntry> get_patch_section_relocs(uint16_t section);
std::span<const uint8_t> get_patch_binary();
recomp_func_ptr get_base_export(const std::string& name);
ext_base_export_t get_ext_base_export(const std::string& name);
size_t get_base_event_index(const std::string& name);
size_t num_base_events();
std::unordered_map<recomp_func_ptr, BasePatchedFunction> get_base_patched_funcs();

// Inspection for tests and tools.
std::span<const LoadedSection> loaded_sections();
uint32_t section_address(size_t slot); // where the section of a slot currently lives
// The section-address table itself (signed RAM address per slot), which relocated
// mod code reads; it keeps its place from register_overlays on.
const int32_t* get_section_addresses();

// Forgets every registration and every loaded function (test fixtures only).
void reset_registry();

} // namespace recomp::overlays

// Unmangled: the game's loading hooks and the mod system call these.
extern "C" {
void load_overlays(uint32_t rom, int32_t ram, uint32_t size);
void unload_overlays(int32_t ram, uint32_t size);
void load_overlay_by_id(uint32_t id, uint32_t ram);
void unload_overlay_by_id(uint32_t id);
// The host function at ram. A miss prints "Failed to find function at 0x%08X" and
// ends the process with status 1.
recomp_func_ptr get_function(int32_t ram);
bool is_manual_patch_symbol(uint32_t vram);
}
