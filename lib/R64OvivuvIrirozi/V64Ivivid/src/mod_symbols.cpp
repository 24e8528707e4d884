/*
 * Converts between the binary mod symbol format and a Context. Reading checks the magic and
 * version, lets V1Reader walk the blocks in file order, and then copies function code from the
 * separate mod binary once all ranges are known to fit. Writing produces the same layout: header,
 * string data, sections with their functions and relocations, then the remaining tables. Records
 * refer to each other by position, so both directions must keep the same order and entries may not
 * be dropped or merged. A failed read leaves an empty Context, and a failed write returns an empty
 * vector.
 */
#include "V64Ivivid/mod_symbols.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace V64Ivivid {

namespace {

constexpr char good_magic[8] = {'N', '6', '4', 'R', 'S', 'Y', 'M', 'S'};
// The magic takes 8 bytes, the version 4, and nine counts plus the string data size take 40, which
// makes 52.
constexpr size_t header_size = 52;
// Record sizes are in bytes and made of 4-byte fields, so a section record holds seven values. The
// reader steps by these sizes, so they must match what symbols_to_bin_v1 puts out for each record.
constexpr size_t section_record_size = 28;
constexpr size_t func_record_size = 8;
constexpr size_t reloc_record_size = 16;
constexpr size_t dependency_record_size = 12;
constexpr size_t import_record_size = 12;
constexpr size_t dependency_event_record_size = 12;
constexpr size_t replacement_record_size = 16;
constexpr size_t export_record_size = 12;
constexpr size_t callback_record_size = 8;
constexpr size_t event_record_size = 8;
constexpr size_t hook_record_size = 16;

// These constants share one field with ROM addresses of reference sections. The two special values
// also have the top bit set, so they must be tested before local_target_bit, or an import would be
// taken for a local section.
constexpr uint32_t import_target = 0xFFFFFFFE;
constexpr uint32_t event_target = 0xFFFFFFFD;
// The section index sits in the low bits: 0x80000003 means local section 3.
constexpr uint32_t local_target_bit = 0x80000000;

// Assembles the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters: 34 12 00 00 reads as 0x1234. Four readable bytes are required.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The size test comes first so that memcmp never reads past short data.
bool check_magic(std::span<const uint8_t> data) {
    return data.size() >= sizeof good_magic && std::memcmp(data.data(), good_magic, sizeof good_magic) == 0;
}

// A function's place in the mod binary, kept at full width until it is checked.
struct PendingFunction {
    // A 32-bit sum could wrap: a section at 0xFFFFFFF0 with a function offset of 0x20 gives
    // 0x100000010, which would otherwise look like a valid 0x10.
    uint64_t rom;
    uint32_t size;
};

// Reads the body of a version 1 file block by block with a running offset.
class V1Reader {
public:
    // Keeps references to the map, the context and the pending list, so they must outlive the
    // reader, as must the data behind the span.
    V1Reader(std::span<const uint8_t> data, const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom,
             Context& out, std::vector<PendingFunction>& pending)
        : data_(data), sections_by_vrom_(sections_by_vrom), out_(out), pending_(pending) {}

    // Reads the header, then each block in file order. It returns false at the first problem and
    // may leave out_ partly filled, so the caller has to reset it.
    bool parse() {
        if (data_.size() < header_size) {
            return false;
        }
        const uint8_t* h = data_.data();
        const uint32_t num_sections = read_u32(h + 12);
        const uint32_t num_dependencies = read_u32(h + 16);
        const uint32_t num_imports = read_u32(h + 20);
        const uint32_t num_dependency_events = read_u32(h + 24);
        const uint32_t num_replacements = read_u32(h + 28);
        const uint32_t num_exports = read_u32(h + 32);
        const uint32_t num_callbacks = read_u32(h + 36);
        const uint32_t num_events = read_u32(h + 40);
        const uint32_t num_hooks = read_u32(h + 44);
        // The string data sits directly after the header and before the first section record.
        string_data_size_ = read_u32(h + 48);
        // Everything after the strings is made of 4-byte fields, so this keeps them at multiples
        // of 4 from the start of the file.
        if (string_data_size_ % 4 != 0) {
            std::printf("String data size of %zu is not a multiple of 4\n", string_data_size_);
            return false;
        }
        // The subtraction can't wrap, because the data was found to be at least header_size long
        // above.
        if (string_data_size_ > data_.size() - header_size) {
            return false;
        }
        strings_ = data_.data() + header_size;
        // From here on offset_ never passes the end of the data, which remaining() depends on.
        offset_ = header_size + string_data_size_;

        // Counts come from the file: nothing is sized or reserved beyond what the
        // remaining data can hold.
        if (uint64_t(num_sections) * section_record_size > remaining()) {
            return false;
        }
        // Sized in full before any section is parsed: a relocation may point to a later section,
        // and its index is checked against the final count.
        out_.sections.resize(num_sections);
        out_.section_functions.resize(num_sections);
        // Reserving only saves reallocations. A count that is too large is rejected later, when
        // take() finds that the records don't fit.
        out_.dependencies.reserve(capped(num_dependencies, dependency_record_size));
        out_.import_symbols.reserve(capped(num_imports, import_record_size));
        out_.dependency_events.reserve(capped(num_dependency_events, dependency_event_record_size));
        out_.callbacks.reserve(capped(num_callbacks, callback_record_size));
        out_.event_symbols.reserve(capped(num_events, event_record_size));
        out_.hooks.reserve(capped(num_hooks, hook_record_size));

        for (size_t i = 0; i < num_sections; ++i) {
            if (!parse_section(i)) {
                return false;
            }
        }
        // The order of the calls is the order of the blocks in the file, and it also puts
        // dependencies ahead of the records that name them. The last test rejects leftover bytes
        // after the hooks.
        return parse_dependencies(num_dependencies) && parse_imports(num_imports) &&
               parse_dependency_events(num_dependency_events) && parse_replacements(num_replacements) &&
               parse_exports(num_exports) && parse_callbacks(num_callbacks) && parse_events(num_events) &&
               parse_hooks(num_hooks) && offset_ == data_.size();
    }

private:
    size_t remaining() const { return data_.size() - offset_; }
    // Limits a count to what the rest of the data could hold: with 100 bytes left and 12-byte
    // records, at most 8.
    size_t capped(uint32_t count, size_t record_size) const {
        return std::min<size_t>(count, remaining() / record_size);
    }

    // The next `count` records of `record_size` bytes, or null when they do not fit.
    const uint8_t* take(uint64_t count, size_t record_size) {
        const uint64_t bytes = count * record_size; // counts are 32-bit: no overflow
        if (bytes > remaining()) {
            return nullptr;
        }
        // For a count of zero this still returns a non-null pointer, so an empty block is not
        // mistaken for a failed read.
        const uint8_t* p = data_.data() + offset_;
        offset_ += static_cast<size_t>(bytes);
        return p;
    }

    // Adds in 64 bits, so a start of 0xFFFFFFFF with a size of 2 is rejected and does not wrap
    // round to 1. A name may end exactly at the end of the string data.
    bool name_fits(uint32_t start, uint32_t size) const { return uint64_t(start) + size <= string_data_size_; }
    // Names are not zero-terminated in the file; the size alone ends them. name_fits must have
    // accepted the same range first.
    std::string name_at(uint32_t start, uint32_t size) const {
        return std::string(reinterpret_cast<const char*>(strings_) + start, size);
    }

    // Reads one section record, then its function records, then its relocation records, which
    // follow each other in the file. Functions are appended to one list shared by all sections,
    // and that list's positions are what exports and callbacks refer to.
    bool parse_section(size_t i) {
        const uint8_t* rec = take(1, section_record_size);
        if (rec == nullptr) {
            return false;
        }
        const uint32_t flags = read_u32(rec);
        // The reference stays valid throughout, because the sections vector got its final size in
        // parse().
        Section& section = out_.sections[i];
        section.rom = read_u32(rec + 4);
        section.ram = read_u32(rec + 8);
        section.size = read_u32(rec + 12);
        section.bss_size = read_u32(rec + 16);
        const uint32_t num_funcs = read_u32(rec + 20);
        const uint32_t num_relocs = read_u32(rec + 24);
        // The format stores no section names, so one is made from the index.
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        section.fixed_address = (flags & 1) != 0;
        section.globally_loaded = (flags & 2) != 0;
        // Together with the next check this accepts the two flags only when both are set or both
        // are clear: low bits 0 and 3 pass, 1 fails here and 2 fails below.
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        // Both arrays are claimed before either is used, so the loops below run over records
        // already known to lie inside the data.
        const uint8_t* funcs = take(num_funcs, func_record_size);
        if (funcs == nullptr) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
            return false;
        }
        const uint8_t* relocs = take(num_relocs, reloc_record_size);
        if (relocs == nullptr) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
            return false;
        }
        for (size_t j = 0; j < num_funcs; ++j) {
            const uint32_t func_offset = read_u32(funcs + j * func_record_size);
            const uint32_t func_size = read_u32(funcs + j * func_record_size + 4);
            const uint64_t rom = uint64_t(section.rom) + func_offset;
            // The test covers section start plus function offset, since their sum is where the
            // code is read. MIPS instructions are 4 bytes long and aligned.
            if (rom % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, i);
                return false;
            }
            if (func_size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, i);
                return false;
            }
            // The position is taken before the append, so it is the new function's index in the
            // shared list.
            const size_t index = out_.functions.size();
            Function& func = out_.functions.emplace_back();
            func.vram = section.ram + func_offset;
            func.rom = static_cast<uint32_t>(rom);
            func.section_index = static_cast<uint16_t>(i);
            // Each address maps to a list, so functions of different sections may share one
            // address.
            out_.functions_by_vram[func.vram].push_back(index);
            out_.section_functions[i].push_back(index);
            // Must be added once per function and in the same order, because parse_mod_symbols
            // pairs the two lists by index. The size is kept here since the code words are not
            // loaded yet.
            pending_.push_back({rom, func_size});
        }
        // The count is already bounded by the successful take() above.
        section.relocs.reserve(num_relocs);
        for (size_t k = 0; k < num_relocs; ++k) {
            const uint8_t* r = relocs + k * reloc_record_size;
            const uint32_t reloc_offset = read_u32(r);
            const uint32_t target_offset_or_index = read_u32(r + 8);
            const uint32_t target = read_u32(r + 12);
            // A relocated word must lie inside its section: the loader patches data
            // words at these offsets in the placed section.
            if (uint64_t(reloc_offset) + 4 > section.size) {
                std::printf("Reloc %zu in section %zu has an offset of %u, beyond the section's size of %u\n", k, i,
                            reloc_offset, section.size);
                return false;
            }
            Reloc& reloc = section.relocs.emplace_back();
            reloc.address = section.ram + reloc_offset;
            reloc.type = static_cast<uint8_t>(read_u32(r + 4));
            // Events and imports are identified by symbol index and have no offset, so the shared
            // field is read as an index here and as a section offset in the other two branches.
            if (target == event_target || target == import_target) {
                reloc.target_section = target == event_target ? EventSection : ImportSection;
                reloc.reference = true;
                reloc.symbol_index = target_offset_or_index;
                reloc.target_section_offset = 0;
            } else if (target & local_target_bit) {
                const uint16_t local = static_cast<uint16_t>(target & 0xFFFF);
                // Compared with the full section count, so references to sections not yet parsed
                // are allowed.
                if (local >= out_.sections.size()) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", k, i,
                                unsigned(local), out_.sections.size());
                    return false;
                }
                reloc.target_section = local;
                reloc.reference = false;
                reloc.target_section_offset = target_offset_or_index;
                reloc.symbol_index = 0;
            } else {
                // Any other value is the ROM address of a reference section, which the caller's
                // map turns into a section index.
                const auto found = sections_by_vrom_.find(target);
                if (found == sections_by_vrom_.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                                "original section\n",
                                k, i, target);
                    return false;
                }
                reloc.target_section = found->second;
                reloc.reference = true;
                reloc.target_section_offset = target_offset_or_index;
                reloc.symbol_index = 0;
            }
        }
        return true;
    }

    // The first 4 bytes of each record are skipped; symbols_to_bin_v1 writes them as zero. The
    // name's start and size follow.
    bool parse_dependencies(uint32_t count) {
        const uint8_t* recs = take(count, dependency_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read dependencies (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t start = read_u32(recs + i * dependency_record_size + 4);
            const uint32_t size = read_u32(recs + i * dependency_record_size + 8);
            if (!name_fits(start, size)) {
                std::printf("Dependency %zu has a name start of %u and size of %u, which extend beyond the string "
                            "data's total size of %zu\n",
                            i, start, size, string_data_size_);
                return false;
            }
            const std::string name = name_at(start, size);
            // A merged duplicate would shift the index of every later dependency
            // that imports and events refer to.
            if (!out_.add_dependency(name)) {
                std::printf("Dependency %zu (%s) is listed twice\n", i, name.c_str());
                return false;
            }
        }
        return true;
    }

    // Needs the dependencies to be read already, since each import names one by index.
    bool parse_imports(uint32_t count) {
        const uint8_t* recs = take(count, import_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read imports (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = recs + i * import_record_size;
            const uint32_t start = read_u32(r);
            const uint32_t size = read_u32(r + 4);
            const uint32_t dependency = read_u32(r + 8);
            if (!name_fits(start, size)) {
                std::printf("Import %zu has a name start of %u and size of %u, which extend beyond the string data's "
                            "total size of %zu\n",
                            i, start, size, string_data_size_);
                return false;
            }
            // add_import_symbol indexes its per-dependency maps without a check, so a bad index
            // has to be stopped here.
            if (dependency >= out_.dependencies.size()) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                            dependency, out_.dependencies.size());
                return false;
            }
            out_.add_import_symbol(name_at(start, size), dependency);
        }
        return true;
    }

    // Fills the list that callbacks index into, one entry per record with no gaps.
    bool parse_dependency_events(uint32_t count) {
        const uint8_t* recs = take(count, dependency_event_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read dependency events (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = recs + i * dependency_event_record_size;
            const uint32_t start = read_u32(r);
            const uint32_t size = read_u32(r + 4);
            const uint32_t dependency = read_u32(r + 8);
            if (!name_fits(start, size)) {
                std::printf("Dependency event %zu has a name start of %u and size of %u, which extend beyond the "
                            "string data's total size of %zu\n",
                            i, start, size, string_data_size_);
                return false;
            }
            // Callbacks refer to dependency events by their position in the file, so
            // a skipped or merged event would silently connect callbacks to the
            // wrong event.
            if (dependency >= out_.dependencies.size()) {
                std::printf("Dependency event %zu belongs to dependency %u, but only %zu dependencies were specified\n",
                            i, dependency, out_.dependencies.size());
                return false;
            }
            size_t event_index = 0;
            const std::string name = name_at(start, size);
            // add_dependency_event returns the old index for a known event. If record 2 repeats
            // record 0, event_index comes back as 0 instead of 2, and that mismatch reveals the
            // duplicate.
            if (!out_.add_dependency_event(name, dependency, event_index) || event_index != i) {
                std::printf("Dependency event %zu (%s) is listed twice\n", i, name.c_str());
                return false;
            }
        }
        return true;
    }

    bool parse_replacements(uint32_t count) {
        const uint8_t* recs = take(count, replacement_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read replacements (count: %zu)\n", size_t(count));
            return false;
        }
        // The resize is bounded, because take() has already shown that this many records exist.
        out_.replacements.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = recs + i * replacement_record_size;
            // The braces fill the fields in declaration order, which has to agree with the field
            // order that symbols_to_bin_v1 writes.
            out_.replacements[i] = {read_u32(r), read_u32(r + 4), read_u32(r + 8), read_u32(r + 12)};
        }
        return true;
    }

    // Exports are the only place where functions of a mod get their names. Sections must be parsed
    // first, so that the function indexes can be checked.
    bool parse_exports(uint32_t count) {
        const uint8_t* recs = take(count, export_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read exports (count: %zu)\n", size_t(count));
            return false;
        }
        out_.exported_funcs.resize(count);
        for (size_t j = 0; j < count; ++j) {
            const uint8_t* r = recs + j * export_record_size;
            const uint32_t func_index = read_u32(r);
            const uint32_t start = read_u32(r + 4);
            const uint32_t size = read_u32(r + 8);
            if (func_index >= out_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", j,
                            func_index, out_.functions.size());
                return false;
            }
            if (!name_fits(start, size)) {
                std::printf("Export %zu has a name start of %u and size of %u, which extend beyond the string data's "
                            "total size of %zu\n",
                            j, start, size, string_data_size_);
                return false;
            }
            Function& func = out_.functions[func_index];
            std::string name = name_at(start, size);
            // Functions start without a name, so a name already present means that an earlier
            // export used this function. A second one would replace the first name while both
            // entries stayed in the list.
            if (!func.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", func_index, func.name.c_str(), name.c_str());
                return false;
            }
            func.name = std::move(name);
            out_.exported_funcs[j] = func_index;
        }
        return true;
    }

    // Connects a dependency event to a function of this mod. Both indexes are checked, so the
    // blocks for both must come earlier in the file.
    bool parse_callbacks(uint32_t count) {
        const uint8_t* recs = take(count, callback_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read callbacks (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t event = read_u32(recs + i * callback_record_size);
            const uint32_t func = read_u32(recs + i * callback_record_size + 4);
            if (event >= out_.dependency_events.size()) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                            "specified\n",
                            i, event, out_.dependency_events.size());
                return false;
            }
            if (func >= out_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", i, func,
                            out_.functions.size());
                return false;
            }
            out_.add_callback(event, func);
        }
        return true;
    }

    // Events defined by the mod itself. Relocations with the event target refer to them by
    // position, so they are added in file order.
    bool parse_events(uint32_t count) {
        const uint8_t* recs = take(count, event_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read events (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t start = read_u32(recs + i * event_record_size);
            const uint32_t size = read_u32(recs + i * event_record_size + 4);
            if (!name_fits(start, size)) {
                std::printf("Event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                            "total size of %zu\n",
                            i, start, size, string_data_size_);
                return false;
            }
            out_.add_event_symbol(name_at(start, size));
        }
        return true;
    }

    // Hook records have the same four-field layout as replacements. They are appended to the space
    // reserved in parse().
    bool parse_hooks(uint32_t count) {
        const uint8_t* recs = take(count, hook_record_size);
        if (recs == nullptr) {
            std::printf("Failed to read hooks (count: %zu)\n", size_t(count));
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = recs + i * hook_record_size;
            out_.hooks.push_back({read_u32(r), read_u32(r + 4), read_u32(r + 8), read_u32(r + 12)});
        }
        return true;
    }

    // Only a view; the names and values are copied out, so the context does not depend on this
    // memory afterwards.
    std::span<const uint8_t> data_;
    const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom_;
    Context& out_;
    std::vector<PendingFunction>& pending_;
    size_t string_data_size_ = 0;
    // Points into data_, at the first byte after the header; valid only once parse() has checked
    // the string data size.
    const uint8_t* strings_ = nullptr;
    size_t offset_ = 0;
};

// Writes the lowest byte first, the exact counterpart of read_u32, whatever the host's byte order.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 24));
}

// Overwrites four bytes that must already exist; used to fill in a size that is known only later.
void set_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
    out[at + 2] = uint8_t(value >> 16);
    out[at + 3] = uint8_t(value >> 24);
}

// Adds neither a length nor a terminator, so the record that uses the name has to store both start
// and size.
void vec_put(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

} // namespace

// Fills out from the symbol file, with code taken from the mod binary. The previous content of out
// is discarded first, and after any result other than Good it is empty. The map translates ROM
// addresses of reference sections into their indexes.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbol_data, std::span<const uint8_t> binary,
                                   const std::unordered_map<uint32_t, uint16_t>& sections_by_vrom, Context& out) {
    out = Context{};
    // Twelve bytes cover the magic and the version, so the version can be read below before the
    // full header size is checked.
    if (symbol_data.data() == nullptr || symbol_data.size() < 12 || !check_magic(symbol_data)) {
        return ModSymbolsResult::NotASymbolFile;
    }
    if (read_u32(symbol_data.data() + 8) != 1) {
        return ModSymbolsResult::UnknownSymbolFileVersion;
    }
    std::vector<PendingFunction> pending;
    // The reader works directly on out, so a failure part of the way through has to be wiped.
    if (!V1Reader(symbol_data, sections_by_vrom, out, pending).parse()) {
        out = Context{};
        return ModSymbolsResult::CorruptSymbolFile;
    }
    for (size_t i = 0; i < out.functions.size(); ++i) {
        const PendingFunction& p = pending[i];
        // Done in 64 bits with the unshortened offset. A function may end exactly at the end of
        // the binary.
        if (p.rom + p.size > binary.size()) {
            out = Context{};
            return ModSymbolsResult::FunctionOutOfBounds;
        }
        Function& func = out.functions[i];
        // The division is exact, since the reader rejected sizes that are not multiples of 4.
        func.words.resize(p.size / 4);
        // With a size of zero the source or destination may be a null pointer, which memcpy does
        // not allow even for zero bytes.
        if (p.size != 0) {
            // The bytes are copied as they are, so each word keeps the byte order of the binary.
            std::memcpy(func.words.data(), binary.data() + p.rom, p.size);
        }
    }
    // The loader copies each section's bytes out of the mod binary.
    for (size_t i = 0; i < out.sections.size(); ++i) {
        const Section& section = out.sections[i];
        // An empty section passes with any ROM offset, because no bytes are read for it.
        if (section.size != 0 && uint64_t(section.rom) + section.size > binary.size()) {
            std::printf("Section %zu has a ROM offset of %u and size of %u, which extend beyond the mod binary's "
                        "size of %zu\n",
                        i, section.rom, section.size, binary.size());
            out = Context{};
            return ModSymbolsResult::CorruptSymbolFile;
        }
    }
    return ModSymbolsResult::Good;
}

// Writes the layout that V1Reader reads, so a change to a field or to the block order has to be
// made in both. An empty result means that a relocation could not be expressed, and nothing
// written up to then is returned.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context) {
    std::vector<uint8_t> out;
    out.reserve(1024);
    out.insert(out.end(), std::begin(good_magic), std::end(good_magic));
    put_u32(out, 1);
    put_u32(out, static_cast<uint32_t>(context.sections.size()));
    put_u32(out, static_cast<uint32_t>(context.dependencies.size()));
    put_u32(out, static_cast<uint32_t>(context.import_symbols.size()));
    put_u32(out, static_cast<uint32_t>(context.dependency_events.size()));
    put_u32(out, static_cast<uint32_t>(context.replacements.size()));
    put_u32(out, static_cast<uint32_t>(context.exported_funcs.size()));
    put_u32(out, static_cast<uint32_t>(context.callbacks.size()));
    put_u32(out, static_cast<uint32_t>(context.event_symbols.size()));
    put_u32(out, static_cast<uint32_t>(context.hooks.size()));
    // The string data size comes last in the header, at byte 48, and is not known yet; a zero
    // holds its place until set_u32 fills it in.
    const size_t string_size_at = out.size();
    put_u32(out, 0);

    const size_t strings_start = out.size();
    // Returns the offset from the start of the string data, not from the start of the file, which
    // is what name_at expects.
    const auto put_name = [&](std::string_view name) {
        const auto start = static_cast<uint32_t>(out.size() - strings_start);
        vec_put(out, name);
        return start;
    };
    // The names are written before the records that use them, so each start is remembered here at
    // the same index as its entry.
    std::vector<uint32_t> dependency_starts, import_starts, dependency_event_starts, export_starts, event_starts;
    for (const std::string& name : context.dependencies) {
        dependency_starts.push_back(put_name(name));
    }
    for (const ImportSymbol& sym : context.import_symbols) {
        import_starts.push_back(put_name(sym.base.name));
    }
    for (const DependencyEvent& event : context.dependency_events) {
        dependency_event_starts.push_back(put_name(event.event_name));
    }
    for (size_t func_index : context.exported_funcs) {
        export_starts.push_back(put_name(context.functions[func_index].name));
    }
    for (const EventSymbol& event : context.event_symbols) {
        event_starts.push_back(put_name(event.base.name));
    }
    // Meets the reader's multiple-of-4 rule: 10 bytes of names get 2 zero bytes, and the stored
    // size becomes 12.
    while ((out.size() - strings_start) % 4 != 0) {
        out.push_back(0);
    }
    set_u32(out, string_size_at, static_cast<uint32_t>(out.size() - strings_start));

    for (size_t i = 0; i < context.sections.size(); ++i) {
        const Section& section = context.sections[i];
        // Stands in for sections that have no entry in section_functions, which may be shorter
        // than sections; such a section is written with zero functions.
        static const std::vector<size_t> no_functions;
        const std::vector<size_t>& funcs =
            i < context.section_functions.size() ? context.section_functions[i] : no_functions;
        put_u32(out, (section.fixed_address ? 1u : 0u) | (section.globally_loaded ? 2u : 0u));
        put_u32(out, section.rom);
        put_u32(out, section.ram);
        put_u32(out, section.size);
        put_u32(out, section.bss_size);
        put_u32(out, static_cast<uint32_t>(funcs.size()));
        put_u32(out, static_cast<uint32_t>(section.relocs.size()));
        for (size_t func_index : funcs) {
            const Function& func = context.functions[func_index];
            // Stored relative to the section; the reader adds the section's ram and rom to get
            // both addresses back.
            put_u32(out, func.vram - section.ram);
            // The size goes out in bytes, so the word count is multiplied by 4.
            put_u32(out, static_cast<uint32_t>(func.words.size() * 4));
        }
        for (size_t k = 0; k < section.relocs.size(); ++k) {
            const Reloc& reloc = section.relocs[k];
            put_u32(out, reloc.address - section.ram);
            put_u32(out, reloc.type);
            // The special section values are tested before the range checks, because they are not
            // positions in either section table.
            if (reloc.target_section == EventSection) {
                put_u32(out, reloc.symbol_index);
                put_u32(out, event_target);
            } else if (reloc.target_section == ImportSection) {
                put_u32(out, reloc.symbol_index);
                put_u32(out, import_target);
            } else if (reloc.target_section == AbsoluteSection) {
                std::printf("Internal error: reloc %zu in section %zu references an absolute symbol and should have "
                            "been relocated already. Please report this issue.\n",
                            k, i);
                // An absolute target has no encoding in the target field, so the whole write is
                // given up.
                return {};
            } else if (reloc.reference) {
                if (reloc.target_section >= context.reference_sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references reference section %u, but only "
                                "%zu exist. Please report this issue.\n",
                                k, i, unsigned(reloc.target_section), context.reference_sections.size());
                    return {};
                }
                put_u32(out, reloc.target_section_offset);
                // Reference sections are identified by ROM address and not by index, so the reader
                // needs a map that contains the same addresses.
                put_u32(out, context.reference_sections[reloc.target_section].rom);
            } else {
                if (reloc.target_section >= context.sections.size()) {
                    std::printf("Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                                "Please report this issue.\n",
                                k, i, unsigned(reloc.target_section), context.sections.size());
                    return {};
                }
                put_u32(out, reloc.target_section_offset);
                // The index was checked against the section count, so adding it only fills the low
                // bits: section 3 becomes 0x80000003.
                put_u32(out, local_target_bit + reloc.target_section);
            }
        }
    }

    for (size_t i = 0; i < context.dependencies.size(); ++i) {
        // Holds the place of the field that the reader skips.
        put_u32(out, 0);
        put_u32(out, dependency_starts[i]);
        put_u32(out, static_cast<uint32_t>(context.dependencies[i].size()));
    }
    for (size_t i = 0; i < context.import_symbols.size(); ++i) {
        put_u32(out, import_starts[i]);
        put_u32(out, static_cast<uint32_t>(context.import_symbols[i].base.name.size()));
        put_u32(out, static_cast<uint32_t>(context.import_symbols[i].dependency_index));
    }
    for (size_t i = 0; i < context.dependency_events.size(); ++i) {
        put_u32(out, dependency_event_starts[i]);
        put_u32(out, static_cast<uint32_t>(context.dependency_events[i].event_name.size()));
        put_u32(out, static_cast<uint32_t>(context.dependency_events[i].dependency_index));
    }
    // Entries go out in the field order that the reader's braces expect, and only the lowest flag
    // bit is kept.
    for (const FunctionReplacement& r : context.replacements) {
        put_u32(out, r.func_index);
        put_u32(out, r.base_section_vrom);
        put_u32(out, r.base_vram);
        put_u32(out, r.flags & 1);
    }
    for (size_t i = 0; i < context.exported_funcs.size(); ++i) {
        // Indexes are positions in context.functions. The reader numbers functions section by
        // section, so the two agree only if the context lists its functions in that order too.
        put_u32(out, static_cast<uint32_t>(context.exported_funcs[i]));
        put_u32(out, export_starts[i]);
        put_u32(out, static_cast<uint32_t>(context.functions[context.exported_funcs[i]].name.size()));
    }
    for (const Callback& cb : context.callbacks) {
        // The event comes first in the file, while add_callback builds its struct with the
        // function first; swapping them here would still give two valid-looking numbers.
        put_u32(out, static_cast<uint32_t>(cb.dependency_event_index));
        put_u32(out, static_cast<uint32_t>(cb.function_index));
    }
    for (size_t i = 0; i < context.event_symbols.size(); ++i) {
        put_u32(out, event_starts[i]);
        put_u32(out, static_cast<uint32_t>(context.event_symbols[i].base.name.size()));
    }
    // Hooks are the last block, and the reader requires the data to end right after them, so
    // nothing may be appended here without changing the reader.
    for (const FunctionHook& h : context.hooks) {
        put_u32(out, h.func_index);
        put_u32(out, h.base_section_vrom);
        put_u32(out, h.base_vram);
        put_u32(out, h.flags & 1);
    }
    return out;
}

} // namespace V64Ivivid
