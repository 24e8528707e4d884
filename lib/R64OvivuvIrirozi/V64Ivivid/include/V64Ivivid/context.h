// What the recompiler knows about one body of MIPS code: sections with their
// relocations, functions with their instruction words, the reference program's
// sections and symbols, and a code mod's imports, exports, events, callbacks,
// replacements and hooks.
//
// A Context is a plain value: it owns all its data, is filled once (by the mod
// symbol reader or by the mod system) and is then only read. Filling is
// single-threaded; once filled, any number of threads may read it concurrently.
#ifndef V64IVIVID_CONTEXT_H
#define V64IVIVID_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace V64Ivivid {

// Section indices that name symbol kinds rather than sections.
inline constexpr uint16_t EventSection = 0xFFFC;
inline constexpr uint16_t ImportSection = 0xFFFD;
inline constexpr uint16_t AbsoluteSection = 0xFFFE;

// ELF MIPS relocation types that occur in mod code.
inline constexpr uint8_t R_MIPS_32 = 2;
inline constexpr uint8_t R_MIPS_26 = 4;
inline constexpr uint8_t R_MIPS_HI16 = 5;
inline constexpr uint8_t R_MIPS_LO16 = 6;

struct Reloc {
    uint32_t address = 0;               // relocated instruction or word (section ram + offset)
    uint32_t target_section_offset = 0; // 0 for symbol targets
    uint32_t symbol_index = 0;          // event, import or reference symbol index, else 0
    uint16_t target_section = 0;        // local or reference section, or one of the symbol kinds
    uint8_t type = 0;
    bool reference = false; // the target is a reference section or a symbol, not a local section

    bool operator==(const Reloc&) const = default;
};

struct Section {
    uint32_t rom = 0;
    uint32_t ram = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<uint32_t> function_addrs; // sized by the mod system; not read here
    std::vector<Reloc> relocs;            // ascending by address
    std::string name;
    uint16_t bss_section_index = 0xFFFF; // written by the mod system
    bool executable = false;             // written by the mod system
    bool has_mips32_relocs = false;      // written by the mod system
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> got_ram_addr;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    std::vector<uint32_t> words; // 4-byte groups of the code image, not byte-swapped
    std::string name;
    uint16_t section_index = 0;
    bool ignored = false; // written by the mod system
    bool reimplemented = false;
    bool body_omitted = false;
    std::unordered_map<int32_t, std::string> text_hooks; // -1: before the first instruction
};

struct ReferenceSection {
    uint32_t rom = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct SymbolReference {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
};

struct ImportSymbol {
    ReferenceSymbol base;
    size_t dependency_index = 0;
};

struct EventSymbol {
    ReferenceSymbol base;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string event_name;
};

struct Callback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

// 16 bytes, the same layout as in the symbol file.
struct FunctionReplacement {
    uint32_t func_index = 0;
    uint32_t base_section_vrom = 0;
    uint32_t base_vram = 0;
    uint32_t flags = 0; // bit 0: force (read by the mod system)
    bool operator==(const FunctionReplacement&) const = default;
};

// 16 bytes, the same layout as in the symbol file.
struct FunctionHook {
    uint32_t func_index = 0;
    uint32_t base_section_vrom = 0;
    uint32_t base_vram = 0;
    uint32_t flags = 0; // bit 0: run when the hooked function returns
    bool operator==(const FunctionHook&) const = default;
};

struct Context {
    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    std::unordered_map<std::string, SymbolReference> reference_symbols_by_name;
    bool all_reference_sections_relocatable = false;

    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_index_remap;
    std::vector<uint8_t> rom;
    bool skip_jal_addend_check = true;
    bool use_lookup_for_all_calls = false;

    std::vector<std::string> dependencies;
    std::unordered_map<std::string, size_t> dependencies_by_name;
    std::vector<ImportSymbol> import_symbols;
    std::vector<DependencyEvent> dependency_events;
    std::vector<std::unordered_map<std::string, size_t>> dependency_events_by_name;
    std::vector<std::unordered_map<std::string, size_t>> dependency_imports_by_name;
    std::vector<FunctionReplacement> replacements;
    std::vector<size_t> exported_funcs;
    std::vector<Callback> callbacks;
    std::vector<EventSymbol> event_symbols;
    std::vector<FunctionHook> hooks;
    bool trace_mode = false;

    Context() = default;
    Context(const Context&) = default;
    Context& operator=(const Context&) = default;
    // Moves every container and copies every flag; the source keeps empty containers.
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;

    // False (and no change) when the name is already a dependency.
    [[nodiscard]] bool add_dependency(const std::string& name);
    // The caller guarantees dependency_index < dependencies.size(). A repeated
    // name in the same dependency now refers to the newer import.
    void add_import_symbol(const std::string& name, size_t dependency_index);
    // False (and no change) for a dependency index out of range. A name already
    // known for that dependency gives its existing index and adds nothing.
    [[nodiscard]] bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& event_index);
    // Checks nothing: the caller validates both indices.
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event_symbol(const std::string& name);
};

} // namespace V64Ivivid

#endif
