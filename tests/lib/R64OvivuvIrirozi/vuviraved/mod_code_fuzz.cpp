// Fuzz entry point for placing a code mod. The input is a little-endian u32 giving
// the length of the symbol file, the symbol file, then the mod binary; both go through
// init_mod_code into console memory. A refused mod must leave console memory
// untouched, a placed one may only have touched its own area: the bytes from the load
// address that its RAM use covers and its fixed-address sections. Console memory is
// emptied (returned to the host) before each input, so the pages the host holds
// afterwards are exactly those that were touched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recomp/mod_context.h"
#include "recomp/rdram.h"

namespace {

using namespace recomp::mods;

constexpr uint64_t console_start = 0x80000000;
// Near the end of console memory, so that sections and bss sizes that run past it
// are reached by small changes.
constexpr uint32_t load_address = 0x9FF00000;

class InputFiles final : public ModFileHandle {
public:
    InputFiles(std::vector<char> symbols, std::vector<char> binary)
        : symbols(std::move(symbols)), binary(std::move(binary)) {}
    std::vector<char> read_file(const std::string& filepath, bool& exists) const override {
        exists = filepath == "mod_syms.bin" || filepath == "mod_binary.bin";
        return filepath == "mod_syms.bin" ? symbols : filepath == "mod_binary.bin" ? binary : std::vector<char>{};
    }
    bool file_exists(const std::string& filepath) const override {
        return filepath == "mod_syms.bin" || filepath == "mod_binary.bin";
    }

private:
    std::vector<char> symbols;
    std::vector<char> binary;
};

struct Memory {
    Memory() {
        // Huge pages would make one write look like a touch of its neighbours.
        if (mapping.reserve() != recomp::RdramMapping::Result::Ok ||
            madvise(mapping.rdram(), recomp::rdram_accessible_size, MADV_NOHUGEPAGE) != 0) {
            __builtin_trap();
        }
    }
    // Hands every page back to the host: untouched again, and zero.
    void empty() const {
        if (madvise(mapping.rdram(), recomp::rdram_accessible_size, MADV_DONTNEED) != 0) {
            __builtin_trap();
        }
    }
    // Console addresses of the pages touched since the last empty().
    std::vector<uint64_t> touched_pages() const {
        const size_t page = static_cast<size_t>(getpagesize());
        std::vector<unsigned char> resident(recomp::rdram_accessible_size / page);
        if (mincore(mapping.rdram(), recomp::rdram_accessible_size, resident.data()) != 0) {
            __builtin_trap();
        }
        std::vector<uint64_t> pages;
        for (size_t i = 0; i < resident.size(); ++i) {
            if ((resident[i] & 1) != 0) {
                pages.push_back(console_start + i * page);
            }
        }
        return pages;
    }
    recomp::RdramMapping mapping;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Memory memory;
    static ModContext context;
    static const std::unordered_map<uint32_t, uint16_t> game_sections = {{0x1000, 0}};
    if (size < 4) {
        return 0;
    }
    uint32_t symbols_size = 0;
    std::memcpy(&symbols_size, data, 4);
    const size_t split = 4 + std::min<size_t>(symbols_size, size - 4);
    ModHandle mod;
    mod.manifest.dependencies = {{"dep", {}, true}};
    mod.manifest.dependencies_by_id = {{"dep", 0}};
    mod.manifest.file_handle = std::make_unique<InputFiles>(std::vector<char>(data + 4, data + split),
                                                            std::vector<char>(data + split, data + size));

    memory.empty();
    uint32_t ram_used = 0;
    std::string detail;
    const CodeModLoadError result = context.init_mod_code(memory.mapping.rdram(), game_sections, mod,
                                                          static_cast<int32_t>(load_address), true, ram_used, detail);
    const V64Ivivid::Context& code = *mod.recompiler_context;
    struct Range {
        uint64_t start;
        uint64_t end;
    };
    std::vector<Range> own;
    if (result == CodeModLoadError::Good) {
        own.push_back({load_address, uint64_t{load_address} + ram_used});
        if (mod.section_load_addresses.size() != code.sections.size()) {
            __builtin_trap();
        }
        for (size_t i = 0; i < code.sections.size(); ++i) {
            const V64Ivivid::Section& section = code.sections[i];
            const uint64_t placed = mod.section_load_addresses[i];
            if (section.fixed_address) {
                own.push_back({section.ram, uint64_t{section.ram} + section.size});
            } else if (placed < load_address ||
                       placed + section.size + section.bss_size > uint64_t{load_address} + ram_used) {
                __builtin_trap(); // a placed section lies inside the RAM the mod reports
            }
        }
    } else if (ram_used != 0) {
        __builtin_trap();
    }
    const uint64_t page = static_cast<uint64_t>(getpagesize());
    for (const uint64_t address : memory.touched_pages()) {
        bool inside = false;
        for (const Range& range : own) {
            inside |= range.start < address + page && address < range.end;
        }
        if (!inside) {
            __builtin_trap(); // console memory outside the mod's area was touched
        }
    }
    return 0;
}
