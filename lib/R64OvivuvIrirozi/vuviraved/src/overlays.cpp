/*
 * Maps the addresses used by the game to recompiled functions and follows which code sections are
 * loaded where. The register functions fill one registry with section tables, patches, exports and
 * events; init_overlays then sorts the sections by ROM address and enters the patch functions.
 * Loading and unloading overlays adds and removes functions in func_map, and get_function looks
 * them up for indirect calls. Registration has to come before init_overlays, and init_overlays
 * before load_overlays, whose binary search needs the sorted table. No lock is taken here, so
 * callers must keep changes and lookups from overlapping.
 */
#include "recomp/overlays.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "zaduzudavov/error_handling.h"

namespace recomp::overlays {

namespace {

struct Registry {
    // Holds pointers to the caller's tables, not copies. The tables must stay alive, and
    // init_overlays reorders the code sections in place.
    overlay_section_table_data_t sections_info{};
    overlays_by_index_t overlays_info{};
    // The current RAM address of each section, by SectionTableEntry::index. That is not the
    // position in the sorted table, which loaded_sections and code_sections_by_rom use.
    std::vector<uint32_t> section_addresses;
    std::unordered_map<uint32_t, uint16_t> code_sections_by_rom;
    std::vector<LoadedSection> loaded_sections;
    // Keyed by the start address of each function as a signed 32-bit value, the form in which
    // recompiled code passes addresses.
    std::unordered_map<int32_t, recomp_func_ptr> func_map;

    SectionTableEntry* patch_code_sections = nullptr;
    size_t num_patch_code_sections = 0;
    std::unordered_map<uint32_t, uint16_t> patch_code_sections_by_rom;
    std::vector<uint8_t> patch_data;

    std::unordered_map<std::string, recomp_func_ptr> base_exports;
    std::unordered_map<std::string, ext_base_export_t> ext_base_exports;
    std::unordered_map<std::string, size_t> base_events;
    std::unordered_map<uint32_t, void*> manual_patch_symbols_by_vram;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Gives an empty span before anything is registered, so loops and bounds checks need no null test
// of their own.
std::span<SectionTableEntry> code_sections() {
    const Registry& r = registry();
    if (r.sections_info.code_sections == nullptr) {
        return {};
    }
    return {r.sections_info.code_sections, r.sections_info.num_code_sections};
}

std::span<SectionTableEntry> patch_sections() {
    const Registry& r = registry();
    if (r.patch_code_sections == nullptr) {
        return {};
    }
    return {r.patch_code_sections, r.num_patch_code_sections};
}

std::span<const FuncEntry> functions_of(const SectionTableEntry& section) {
    if (section.funcs == nullptr) {
        return {};
    }
    return {section.funcs, section.num_funcs};
}

std::span<const RelocEntry> relocs_of(const SectionTableEntry& section) {
    if (section.relocs == nullptr) {
        return {};
    }
    return {section.relocs, section.num_relocs};
}

// Matches only the exact start of a function; an offset into its body gives null. The search is
// linear.
const FuncEntry* find_by_offset(const SectionTableEntry& section, uint32_t offset) {
    for (const FuncEntry& entry : functions_of(section)) {
        if (entry.offset == offset) {
            return &entry;
        }
    }
    return nullptr;
}

// The sum is made in unsigned arithmetic, which wraps instead of overflowing. 0x80100000 + 0x40
// gives 0x80100040, stored as -2146435008.
int32_t at(uint32_t base, uint32_t offset) { return static_cast<int32_t>(base + offset); }

// Places a section at ram. Its functions enter the map, a record is added to loaded_sections and
// the section's slot receives the new address. All three are needed, since unload_loaded_section
// works from the record and relocated code reads the slot.
void load_overlay(size_t section_table_index, int32_t ram) {
    Registry& r = registry();
    const SectionTableEntry& section = code_sections()[section_table_index];
    for (const FuncEntry& entry : functions_of(section)) {
        // Assignment, not emplace: a function already entered at the same address is replaced by
        // the one loaded last.
        r.func_map[at(static_cast<uint32_t>(ram), entry.offset)] = entry.func;
    }
    r.loaded_sections.push_back({ram, section_table_index});
    if (section.index >= r.section_addresses.size()) {
        r.section_addresses.resize(section.index + 1, 0);
    }
    r.section_addresses[section.index] = static_cast<uint32_t>(ram);
}

// Undoes load_overlay for one record. The function addresses are rebuilt from the recorded RAM
// address, not from the slot.
void unload_loaded_section(size_t loaded_index) {
    Registry& r = registry();
    const LoadedSection loaded = r.loaded_sections[loaded_index];
    const SectionTableEntry& section = code_sections()[loaded.section_table_index];
    for (const FuncEntry& entry : functions_of(section)) {
        r.func_map.erase(at(static_cast<uint32_t>(loaded.loaded_ram_addr), entry.offset));
    }
    // The slot goes back to the link address, the same value init_overlays gives a section that
    // has not been loaded.
    r.section_addresses[section.index] = section.ram_addr;
    // Later records move down by one, so positions held across this call are no longer valid.
    r.loaded_sections.erase(r.loaded_sections.begin() + static_cast<std::ptrdiff_t>(loaded_index));
}

// The code-section index an overlay index selects, or -1.
int64_t section_of_overlay(uint32_t id) {
    const Registry& r = registry();
    if (r.overlays_info.table == nullptr || id >= r.overlays_info.len) {
        return -1;
    }
    const int32_t section = r.overlays_info.table[id];
    // Table entries that are negative or beyond the code sections count as having no section. The
    // wide return type holds every valid index as well as -1.
    if (section < 0 || static_cast<size_t>(section) >= code_sections().size()) {
        return -1;
    }
    return section;
}

// Returns the oldest record of the section, or -1 when it is not loaded.
std::ptrdiff_t find_loaded(size_t section_table_index) {
    const std::vector<LoadedSection>& loaded = registry().loaded_sections;
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].section_table_index == section_table_index) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

} // namespace

void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays) {
    Registry& r = registry();
    r.sections_info = sections;
    r.overlays_info = overlays;
    // Sized once here: mod code reads the table through its address, so later
    // loads only write entries and never move it.
    size_t slots = sections.total_num_sections;
    // Indexes may exceed the stated total. With a total of 10 and a highest index of 12, the table
    // gets 13 slots.
    for (size_t i = 0; i < sections.num_code_sections; ++i) {
        slots = std::max(slots, sections.code_sections[i].index + 1);
    }
    r.section_addresses.assign(slots, 0);
}

// The patch bytes are copied, but the section table is kept by pointer and must outlive the
// registry's use of it.
void register_patches(const char* data, size_t size, SectionTableEntry* sections, size_t count) {
    Registry& r = registry();
    r.patch_code_sections = sections;
    r.num_patch_code_sections = count;
    r.patch_data.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
    r.patch_code_sections_by_rom.clear();
    for (size_t i = 0; i < count; ++i) {
        // Positions are stored in 16 bits, the width of the section numbers used by the lookup
        // functions. For a repeated ROM address the first section is kept.
        r.patch_code_sections_by_rom.emplace(sections[i].rom_addr, static_cast<uint16_t>(i));
    }
}

// The first registration of a name wins; emplace leaves an existing entry alone.
void register_base_export(const std::string& name, recomp_func_ptr func) {
    registry().base_exports.emplace(name, func);
}

void register_ext_base_export(const std::string& name, ext_base_export_t func) {
    registry().ext_base_exports.emplace(name, func);
}

// Exports are listed by address, so they are matched against the patch functions. A section at
// 0x80400000 with a function at offset 0x20 answers an export at 0x80400020. register_patches must
// have run before, or nothing is found. The list ends at an entry with a null name.
void register_base_exports(const FunctionExport* list) {
    std::unordered_map<uint32_t, recomp_func_ptr> by_vram;
    for (const SectionTableEntry& section : patch_sections()) {
        for (const FuncEntry& entry : functions_of(section)) {
            by_vram.emplace(section.ram_addr + entry.offset, entry.func);
        }
    }
    for (const FunctionExport* e = list; e != nullptr && e->name != nullptr; ++e) {
        // An export no patch function backs is skipped rather than entered as null.
        if (const auto found = by_vram.find(e->ram_addr); found != by_vram.end()) {
            registry().base_exports.emplace(e->name, found->second);
        }
    }
}

// An event's index is its position in the list, which ends with a null pointer, so the order of
// the names must agree with the indexes used by the code that triggers them.
void register_base_events(const char* const* names) {
    for (size_t i = 0; names != nullptr && names[i] != nullptr; ++i) {
        registry().base_events.emplace(names[i], i);
    }
}

void register_manual_patch_symbols(const ManualPatchSymbol* list) {
    for (const ManualPatchSymbol* s = list; s != nullptr && s->target != nullptr; ++s) {
        // emplace reports false when the address is already taken. Symbols are later found by
        // address alone, so two targets for one address cannot be told apart and the program
        // stops.
        if (!registry().manual_patch_symbols_by_vram.emplace(s->ram_addr, s->target).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", s->ram_addr);
            std::fflush(stdout);
            zaduzudavov::error_handling::message_box("Duplicate manual patch symbol address (syms.ld)!");
            zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "register_manual_patch_symbols");
        }
    }
}

// Prepares a game start from the registered tables. Functions entered by an earlier start,
// including those from add_loaded_function, are dropped.
void init_overlays() {
    Registry& r = registry();
    r.func_map.clear();
    // A new game start begins with nothing loaded: entries of an earlier start would
    // name addresses that are no longer in the map.
    r.loaded_sections.clear();
    // Filled in place instead of reassigned, which keeps the storage that get_section_addresses
    // has handed out.
    std::fill(r.section_addresses.begin(), r.section_addresses.end(), 0);

    std::span<SectionTableEntry> sections = code_sections();
    // load_overlays searches by ROM address and needs this order. Sorting changes positions, so
    // the ROM map must be filled afterwards. The index field moves with its entry and still names
    // the same slot.
    std::sort(sections.begin(), sections.end(),
              [](const SectionTableEntry& a, const SectionTableEntry& b) { return a.rom_addr < b.rom_addr; });
    r.code_sections_by_rom.clear();
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].index >= r.section_addresses.size()) {
            r.section_addresses.resize(sections[i].index + 1, 0);
        }
        // Until it is loaded, a section is taken to be at its link address; load_overlay_by_id
        // compares against this value.
        r.section_addresses[sections[i].index] = sections[i].ram_addr;
        r.code_sections_by_rom.emplace(sections[i].rom_addr, static_cast<uint16_t>(i));
    }
    // Patch functions sit at fixed addresses and get no loaded_sections record, so the unload
    // functions do not treat their sections as loaded. Functions of code sections enter the map
    // only when they are loaded.
    for (const SectionTableEntry& section : patch_sections()) {
        for (const FuncEntry& entry : functions_of(section)) {
            r.func_map[at(section.ram_addr, entry.offset)] = entry.func;
        }
    }
}

// Replaces any function already at this address.
void add_loaded_function(int32_t ram, recomp_func_ptr func) { registry().func_map[ram] = func; }

void read_patch_data(uint8_t* rdram, uint64_t address) {
    const std::vector<uint8_t>& data = registry().patch_data;
    for (size_t i = 0; i < data.size(); ++i) {
        // Written byte by byte through MEM_BU, so the macro and not this loop decides where each
        // byte lands in rdram.
        MEM_BU(i, address) = data[i];
    }
}

// The section number is either a position in the code table or the special
// manual_patch_symbol_section. In the second case offset is a full address, not a distance from
// the start of a section.
recomp_func_ptr get_func_by_section_index_function_offset(uint16_t section, uint32_t offset) {
    if (section < code_sections().size()) {
        const FuncEntry* entry = find_by_offset(code_sections()[section], offset);
        return entry != nullptr ? entry->func : nullptr;
    }
    if (section == manual_patch_symbol_section && is_manual_patch_symbol(offset)) {
        const auto& symbols = registry().manual_patch_symbols_by_vram;
        if (const auto found = symbols.find(offset); found != symbols.end()) {
            return reinterpret_cast<recomp_func_ptr>(found->second);
        }
    }
    return nullptr;
}

namespace {
bool copy_entry(std::span<SectionTableEntry> sections, uint16_t section, uint32_t offset, FuncEntry& out) {
    // Offsets outside the section are refused before the search. out is written only when the
    // result is true.
    if (section >= sections.size() || offset >= sections[section].size) {
        return false;
    }
    const FuncEntry* entry = find_by_offset(sections[section], offset);
    if (entry == nullptr) {
        return false;
    }
    out = *entry;
    return true;
}
} // namespace

bool get_func_entry_by_section_index_function_offset(uint16_t section, uint32_t offset, FuncEntry& out) {
    return copy_entry(code_sections(), section, offset, out);
}

bool get_patch_func_entry_by_section_index_function_offset(uint16_t section, uint32_t offset, FuncEntry& out) {
    return copy_entry(patch_sections(), section, offset, out);
}

// The address is turned into an offset first: 0x80200040 in a section linked at 0x80200000 is
// looked up as 0x40. This uses the link address, so it works whether or not the section is loaded
// and wherever it was placed.
recomp_func_ptr get_func_by_section_rom_function_vram(uint32_t section_rom, uint32_t function_vram) {
    const auto found = registry().code_sections_by_rom.find(section_rom);
    if (found == registry().code_sections_by_rom.end()) {
        return nullptr;
    }
    const SectionTableEntry& section = code_sections()[found->second];
    const FuncEntry* entry = find_by_offset(section, function_vram - section.ram_addr);
    return entry != nullptr ? entry->func : nullptr;
}

// The range is checked only by assert, which disappears when NDEBUG is defined, so callers must
// pass a valid section. The same holds for get_section_got_ram_addr.
uint32_t get_section_ram_addr(uint16_t section) {
    assert(section < code_sections().size());
    return code_sections()[section].ram_addr;
}

uint32_t get_section_got_ram_addr(uint16_t section) {
    assert(section < code_sections().size());
    return code_sections()[section].got_ram_addr;
}

std::span<const RelocEntry> get_section_relocs(uint16_t section) {
    // Unlike the two address getters above, an unknown section is allowed here and simply has no
    // relocations.
    if (section >= code_sections().size()) {
        return {};
    }
    return relocs_of(code_sections()[section]);
}

// Filled by init_overlays; before that call the map is empty.
const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map() { return registry().code_sections_by_rom; }

const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map() {
    return registry().patch_code_sections_by_rom;
}

// 0xFFFFFFFF marks an unknown section, because 0 could be taken for a real address.
// get_patch_section_rom_addr answers in the same way.
uint32_t get_patch_section_ram_addr(uint16_t section) {
    return section < patch_sections().size() ? patch_sections()[section].ram_addr : 0xFFFFFFFFu;
}

uint32_t get_patch_section_rom_addr(uint16_t section) {
    return section < patch_sections().size() ? patch_sections()[section].rom_addr : 0xFFFFFFFFu;
}

const FuncEntry* get_patch_function_entry(uint16_t section, size_t i) {
    if (section >= patch_sections().size()) {
        return nullptr;
    }
    const std::span<const FuncEntry> funcs = functions_of(patch_sections()[section]);
    return i < funcs.size() ? &funcs[i] : nullptr;
}

std::span<const RelocEntry> get_patch_section_relocs(uint16_t section) {
    if (section >= patch_sections().size()) {
        return {};
    }
    return relocs_of(patch_sections()[section]);
}

// A view of the registry's own bytes, which ends with the next register_patches or reset_registry.
std::span<const uint8_t> get_patch_binary() { return registry().patch_data; }

recomp_func_ptr get_base_export(const std::string& name) {
    const auto found = registry().base_exports.find(name);
    return found != registry().base_exports.end() ? found->second : nullptr;
}

ext_base_export_t get_ext_base_export(const std::string& name) {
    const auto found = registry().ext_base_exports.find(name);
    return found != registry().ext_base_exports.end() ? found->second : nullptr;
}

size_t get_base_event_index(const std::string& name) {
    const auto found = registry().base_events.find(name);
    // The largest size_t stands for an unknown name, since 0 is the index of the first event.
    return found != registry().base_events.end() ? found->second : std::numeric_limits<size_t>::max();
}

size_t num_base_events() { return registry().base_events.size(); }

// Finds the code-section functions that are themselves patch functions. The first pass maps each
// patch function pointer to its section and position; the second keeps those that a code section
// also lists. A function at position 3 of patch section 1 that also appears in a code section
// gives {1, 3}.
std::unordered_map<recomp_func_ptr, BasePatchedFunction> get_base_patched_funcs() {
    std::unordered_map<recomp_func_ptr, BasePatchedFunction> patch_funcs;
    const std::span<SectionTableEntry> patches = patch_sections();
    for (size_t s = 0; s < patches.size(); ++s) {
        const std::span<const FuncEntry> funcs = functions_of(patches[s]);
        for (size_t i = 0; i < funcs.size(); ++i) {
            patch_funcs.emplace(funcs[i].func, BasePatchedFunction{s, i});
        }
    }
    std::unordered_map<recomp_func_ptr, BasePatchedFunction> result;
    for (const SectionTableEntry& section : code_sections()) {
        for (const FuncEntry& entry : functions_of(section)) {
            if (const auto found = patch_funcs.find(entry.func); found != patch_funcs.end()) {
                result.emplace(entry.func, found->second);
            }
        }
    }
    return result;
}

std::span<const LoadedSection> loaded_sections() { return registry().loaded_sections; }

// Reading the unsigned slots as signed is allowed by the aliasing rules and keeps the addresses in
// the form recompiled code expects. The pointer lasts until the table is resized or the registry
// is reset.
const int32_t* get_section_addresses() { return reinterpret_cast<const int32_t*>(registry().section_addresses.data()); }

uint32_t section_address(size_t slot) {
    const std::vector<uint32_t>& addresses = registry().section_addresses;
    return slot < addresses.size() ? addresses[slot] : 0;
}

// Drops everything, including exports, events and patch data, so all registration must be done
// again. Spans and pointers obtained earlier become invalid.
void reset_registry() { registry() = Registry{}; }

} // namespace recomp::overlays

using namespace recomp::overlays;

// Loads the sections that lie wholly inside the ROM range. With sections at 0x1000, 0x1400 and
// 0x1600 of sizes 0x400, 0x200 and 0x100, a range from 0x1000 of size 0x600 ends at 0x1600 and
// selects the first two. Ends are computed in 64 bits so that a range near the top of the address
// space does not wrap.
extern "C" void load_overlays(uint32_t rom, int32_t ram, uint32_t size) {
    const std::span<SectionTableEntry> sections = code_sections();
    const uint64_t range_end = uint64_t{rom} + size;
    const auto first = std::lower_bound(sections.begin(), sections.end(), rom,
                                        [](const SectionTableEntry& s, uint32_t value) { return s.rom_addr < value; });
    const auto last =
        std::upper_bound(sections.begin(), sections.end(), range_end, [](uint64_t value, const SectionTableEntry& s) {
            return uint64_t{s.rom_addr} + s.size > value;
        });
    // Less-than rather than not-equal, because last can lie before first. With those sections, a
    // range from 0x1100 of size 0x100 gives first = 1 and last = 0, and nothing must be loaded.
    for (auto it = first; it < last; ++it) {
        // Keeps the distance from the start of the range: a section 0x400 bytes after rom is
        // placed 0x400 bytes after ram.
        const uint32_t place = static_cast<uint32_t>(ram) - rom + it->rom_addr;
        load_overlay(static_cast<size_t>(it - sections.begin()), static_cast<int32_t>(place));
    }
}

// Unloads every loaded section that the RAM range covers completely. Sections outside it are left
// alone, and one that is only partly covered ends the program.
extern "C" void unload_overlays(int32_t ram, uint32_t size) {
    std::vector<LoadedSection>& loaded = registry().loaded_sections;
    const uint64_t unload_start = static_cast<uint32_t>(ram);
    const uint64_t unload_end = unload_start + size;
    for (size_t i = 0; i < loaded.size();) {
        const SectionTableEntry& section = code_sections()[loaded[i].section_table_index];
        const uint64_t start = static_cast<uint32_t>(loaded[i].loaded_ram_addr);
        const uint64_t end = start + section.size;
        // Both ranges exclude their end, so a section that merely touches the unloaded range is
        // not affected.
        if (unload_end <= start || unload_start >= end) {
            ++i;
            continue;
        }
        if (unload_start <= start && unload_end >= end) {
            // i is not advanced, because the erase has moved the next record into this position.
            unload_loaded_section(i);
            continue;
        }
        std::fprintf(stderr,
                     "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                     "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                     section.rom_addr, section.size, static_cast<uint32_t>(loaded[i].loaded_ram_addr),
                     static_cast<uint32_t>(ram), size);
        // _Exit need not flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

extern "C" void load_overlay_by_id(uint32_t id, uint32_t ram) {
    const int64_t section = section_of_overlay(id);
    if (section < 0) {
        return;
    }
    const SectionTableEntry& entry = code_sections()[static_cast<size_t>(section)];
    // A slot that differs from the link address shows that the section is loaded elsewhere. Its
    // old functions leave the map first; otherwise their former addresses would still resolve
    // after the move.
    if (section_address(entry.index) != entry.ram_addr) {
        if (const std::ptrdiff_t loaded = find_loaded(static_cast<size_t>(section)); loaded >= 0) {
            unload_loaded_section(static_cast<size_t>(loaded));
        }
    }
    load_overlay(static_cast<size_t>(section), static_cast<int32_t>(ram));
}

// An unknown id, or a section that is not loaded, is ignored without a message.
extern "C" void unload_overlay_by_id(uint32_t id) {
    const int64_t section = section_of_overlay(id);
    if (section < 0) {
        return;
    }
    if (const std::ptrdiff_t loaded = find_loaded(static_cast<size_t>(section)); loaded >= 0) {
        unload_loaded_section(static_cast<size_t>(loaded));
    }
}

// Resolves an indirect call by the exact start address. A miss ends the program, so the caller
// receives no null for an unknown address and needs no test for one.
extern "C" recomp_func_ptr get_function(int32_t ram) {
    const auto& map = registry().func_map;
    if (const auto found = map.find(ram); found != map.end()) {
        return found->second;
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(ram));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// Tests the top byte alone, so the range runs from 0x8F000000 to 0x8FFFFFFF. It says nothing about
// whether a symbol is registered there.
extern "C" bool is_manual_patch_symbol(uint32_t vram) { return (vram >> 24) == 0x8F; }
