// Reader checks and messages, and the writer-to-reader round trip.
#include "V64Ivivid/mod_symbols.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace V64Ivivid;

namespace {

using Bytes = std::vector<uint8_t>;

// Same vroms and indices as the reference sections in sample_context. The file names a reference
// section by vrom and the reader turns it back into an index through this map, so the two must
// stay in step or the round trip fails.
const std::unordered_map<uint32_t, uint16_t> kSectionsByVrom = {{0x00001000, 0}, {0x00020000, 1}};

// Reads little-endian: bytes 06 00 00 00 give 6. There is no bounds check, so at + 3 must lie
// inside the vector.
uint32_t get_u32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// Overwrites four bytes that must already exist; the vector never grows, so a patch leaves the
// later offsets where they were.
void set_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

// The words differ by position and by ROM offset, so a function read from the wrong place in the
// binary does not compare equal. At rom 0x10 the first two words are 0x01020314 and 0x02040618.
Function make_function(uint32_t vram, uint32_t rom, size_t words, uint16_t section, std::string name = {}) {
    Function f;
    f.vram = vram;
    f.rom = rom;
    f.words.assign(words, 0);
    for (size_t i = 0; i < words; ++i) {
        f.words[i] = 0x01020304u * uint32_t(i + 1) + rom;
    }
    f.section_index = section;
    f.name = std::move(name);
    return f;
}

// Two sections of two and one functions, relocations of every target kind and
// every mod-level list filled. `binary` receives the matching mod binary.
Context sample_context(Bytes& binary) {
    Context ctx;
    // The writer looks up the vrom of a reference relocation here; relocation 4 below needs entry
    // 1.
    ctx.reference_sections = {{0x00001000, 0x80001000, 0x100, false}, {0x00020000, 0x80100000, 0x200, true}};
    Section s0;
    s0.rom = 0;
    s0.ram = 0x81000000;
    s0.size = 0x40;
    s0.bss_size = 0x10;
    s0.name = "mod_section_0";
    s0.relocatable = true;
    // The last field chooses how the section number is read: with true, 1 is reference section 1,
    // with false it is local section 1. Import and event entries carry a symbol index in the third
    // field instead, so index 2 below is the import "gamma".
    s0.relocs = {
        {0x81000000, 0x10, 0, 1, R_MIPS_HI16, false},       {0x81000004, 0x10, 0, 1, R_MIPS_LO16, false},
        {0x81000008, 0, 2, ImportSection, R_MIPS_26, true}, {0x8100000C, 0, 1, EventSection, R_MIPS_26, true},
        {0x81000010, 0x44, 0, 1, R_MIPS_26, true}, // reference section 1
        {0x81000020, 0x8, 0, 0, R_MIPS_32, false},
    };
    Section s1;
    s1.rom = 0x40;
    s1.ram = 0x82000000;
    s1.size = 0x20;
    s1.name = "mod_section_1";
    s1.relocatable = true;
    s1.fixed_address = true;
    s1.globally_loaded = true;
    ctx.sections = {s0, s1};
    // Only functions 0 and 2 have names, and those are the two exported below. A function entry in
    // the file is 8 bytes and has no room for a name; the name travels in the 12-byte export
    // entry, so a name on function 1 would be lost in the round trip.
    ctx.functions = {make_function(0x81000000, 0x00, 4, 0, "first"), make_function(0x81000010, 0x10, 8, 0),
                     make_function(0x82000000, 0x40, 8, 1, "third")};
    ctx.section_functions = {{0, 1}, {2}};
    for (size_t i = 0; i < ctx.functions.size(); ++i) {
        ctx.functions_by_vram[ctx.functions[i].vram].push_back(i);
    }
    EXPECT_TRUE(ctx.add_dependency("core_mod"));
    EXPECT_TRUE(ctx.add_dependency("ui"));
    ctx.add_import_symbol("alpha", 0);
    ctx.add_import_symbol("beta", 1);
    ctx.add_import_symbol("gamma", 1);
    size_t ev = 0;
    EXPECT_TRUE(ctx.add_dependency_event("frame", 0, ev));
    // The same event name on another dependency is a separate event. This one gets index 1, which
    // is the event the callback below is tied to.
    EXPECT_TRUE(ctx.add_dependency_event("frame", 1, ev));
    ctx.replacements = {{1, 0x00001000, 0x80001040, 1}};
    ctx.exported_funcs = {0, 2};
    ctx.add_callback(1, 1);
    ctx.add_event_symbol("started");
    ctx.add_event_symbol("stopped");
    // Listed with function 2 before function 0, so the round trip also shows that the order of the
    // list is kept.
    ctx.hooks = {{2, 0x00020000, 0x80100010, 1}, {0, 0x00001000, 0x80001000, 0}};

    // Covers section 0 at 0x00..0x40 and section 1 at 0x40..0x60; bss takes no bytes here.
    // Functions of section 0 end at 0x30, so 0x30..0x40 stays zero.
    binary.assign(0x60, 0);
    for (const Function& f : ctx.functions) {
        std::memcpy(binary.data() + f.rom, f.words.data(), f.words.size() * 4);
    }
    return ctx;
}

Bytes sample_file(Bytes& binary) {
    // Fills the caller's binary as a side effect, and both are needed to parse the result. The
    // check is an EXPECT because gtest allows ASSERT only in functions that return void.
    Bytes file = symbols_to_bin_v1(sample_context(binary));
    EXPECT_FALSE(file.empty());
    return file;
}

// Holds what one read produced: its result, the text it printed to stdout and the Context it
// filled.
struct Parsed {
    ModSymbolsResult result;
    std::string out;
    Context ctx;
};

// Besides collecting the outcome, this checks for each rejected file that no sections, functions
// or dependencies stay in the Context, so the tests that use it need not repeat that. The capture
// ends before the expectations, otherwise their own failure output would land in the captured
// text.
Parsed parse(const Bytes& file, const Bytes& binary) {
    Parsed p;
    testing::internal::CaptureStdout();
    p.result = parse_mod_symbols(file, binary, kSectionsByVrom, p.ctx);
    p.out = testing::internal::GetCapturedStdout();
    if (p.result != ModSymbolsResult::Good) {
        EXPECT_TRUE(p.ctx.sections.empty());
        EXPECT_TRUE(p.ctx.functions.empty());
        EXPECT_TRUE(p.ctx.dependencies.empty());
    }
    return p;
}

// Offsets inside the sample file.
size_t string_size(const Bytes& f) { return get_u32(f, 48); }
// The header is 52 bytes with the string data size in its last word, and the string data follows.
// The sample has 58 bytes of names padded to 60, so section 0 starts at 112.
size_t section0_at(const Bytes& f) { return 52 + string_size(f); }
// Skips the 28-byte section header, two 8-byte function entries and six 16-byte relocations: 112 +
// 28 + 16 + 96 = 252. These helpers follow the counts in sample_context and must change with them.
size_t section1_at(const Bytes& f) { return section0_at(f) + 28 + 2 * 8 + 6 * 16; }
// Section 1 has one function and no relocations, so the mod-level lists start at 252 + 28 + 8 =
// 288, dependencies first.
size_t lists_at(const Bytes& f) { return section1_at(f) + 28 + 8; }
// Two dependencies and three imports of 12 bytes each come first: 288 + 24 + 36 = 348.
size_t dep_events_at(const Bytes& f) { return lists_at(f) + 2 * 12 + 3 * 12; }
// Two dependency events of 12 bytes and one replacement of 16 bytes come first: 348 + 24 + 16 =
// 388. Two exports (12 bytes each), one callback (8 bytes) and the events follow.
size_t exports_at(const Bytes& f) { return dep_events_at(f) + 2 * 12 + 16; }

} // namespace

// The magic and the version need only the first 12 bytes, so they are judged before the rest of
// the header. That is why a 12-byte file of version 2 is an unknown version, while the same file
// with version 1 is corrupt, and 11 bytes are no symbol file at all.
TEST(ModSymbols, HeaderChecks) {
    Bytes twelve = {'N', '6', '4', 'R', 'S', 'Y', 'M', 'S', 2, 0, 0, 0};
    EXPECT_EQ(parse(twelve, {}).result, ModSymbolsResult::UnknownSymbolFileVersion);
    twelve[8] = 1;
    const Parsed v1 = parse(twelve, {});
    EXPECT_EQ(v1.result, ModSymbolsResult::CorruptSymbolFile);
    EXPECT_EQ(v1.out, "");
    EXPECT_EQ(parse(Bytes(twelve.begin(), twelve.begin() + 11), {}).result, ModSymbolsResult::NotASymbolFile);
    Bytes wrong = twelve;
    wrong[0] = 'X';
    EXPECT_EQ(parse(wrong, {}).result, ModSymbolsResult::NotASymbolFile);
    Context ctx;
    // Called directly because default-made spans have a null data pointer as well as a size of 0.
    EXPECT_EQ(parse_mod_symbols({}, {}, kSectionsByVrom, ctx), ModSymbolsResult::NotASymbolFile);

    Bytes header(52, 0);
    std::memcpy(header.data(), "N64RSYMS", 8);
    header[8] = 1;
    // Low byte of the little-endian string data size at offset 48; the other three bytes stay
    // zero.
    header[48] = 6;
    const Parsed odd = parse(header, {});
    EXPECT_EQ(odd.result, ModSymbolsResult::CorruptSymbolFile);
    EXPECT_EQ(odd.out, "String data size of 6 is not a multiple of 4\n");
    header[48] = 8; // string data beyond the file
    const Parsed beyond = parse(header, {});
    EXPECT_EQ(beyond.result, ModSymbolsResult::CorruptSymbolFile);
    EXPECT_EQ(beyond.out, "");
    header[48] = 0;
    EXPECT_EQ(parse(header, {}).result, ModSymbolsResult::Good); // an empty mod
}

// Compares field by field first, so that a failure names what differs, then writes the read
// Context again and compares the bytes, which also covers what the field checks leave out.
TEST(ModSymbols, RoundTrip) {
    Bytes binary;
    const Context original = sample_context(binary);
    const Bytes file = symbols_to_bin_v1(original);
    ASSERT_FALSE(file.empty());
    // Holds only because the string data is padded; the sample's 58 bytes of names would otherwise
    // leave the size off by two.
    EXPECT_EQ(file.size() % 4, 0u);
    const Parsed p = parse(file, binary);
    ASSERT_EQ(p.result, ModSymbolsResult::Good) << p.out;
    const Context& ctx = p.ctx;
    ASSERT_EQ(ctx.sections.size(), 2u);
    // The file has no room for section names: the sample's 60 string bytes are used up by the
    // other names and padding. The names match because sample_context uses the form mod_section_
    // plus the index that the reader gives.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Section& a = original.sections[i];
        const Section& b = ctx.sections[i];
        EXPECT_EQ(b.rom, a.rom);
        EXPECT_EQ(b.ram, a.ram);
        EXPECT_EQ(b.size, a.size);
        EXPECT_EQ(b.bss_size, a.bss_size);
        EXPECT_EQ(b.name, a.name);
        EXPECT_TRUE(b.relocatable);
        EXPECT_EQ(b.fixed_address, a.fixed_address);
        EXPECT_EQ(b.globally_loaded, a.globally_loaded);
        EXPECT_EQ(b.relocs, a.relocs);
    }
    ASSERT_EQ(ctx.functions.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ctx.functions[i].vram, original.functions[i].vram);
        EXPECT_EQ(ctx.functions[i].rom, original.functions[i].rom);
        EXPECT_EQ(ctx.functions[i].words, original.functions[i].words);
        EXPECT_EQ(ctx.functions[i].name, original.functions[i].name);
        EXPECT_EQ(ctx.functions[i].section_index, original.functions[i].section_index);
    }
    EXPECT_EQ(ctx.section_functions, original.section_functions);
    EXPECT_EQ(ctx.functions_by_vram.at(0x81000010), std::vector<size_t>{1});
    EXPECT_EQ(ctx.dependencies, original.dependencies);
    ASSERT_EQ(ctx.import_symbols.size(), 3u);
    EXPECT_EQ(ctx.import_symbols[2].base.name, "gamma");
    EXPECT_EQ(ctx.import_symbols[2].dependency_index, 1u);
    ASSERT_EQ(ctx.dependency_events.size(), 2u);
    EXPECT_EQ(ctx.dependency_events[1].dependency_index, 1u);
    EXPECT_EQ(ctx.dependency_events[1].event_name, "frame");
    EXPECT_EQ(ctx.replacements, original.replacements);
    EXPECT_EQ(ctx.exported_funcs, original.exported_funcs);
    ASSERT_EQ(ctx.callbacks.size(), 1u);
    EXPECT_EQ(ctx.callbacks[0].function_index, 1u);
    EXPECT_EQ(ctx.callbacks[0].dependency_event_index, 1u);
    ASSERT_EQ(ctx.event_symbols.size(), 2u);
    EXPECT_EQ(ctx.event_symbols[1].base.name, "stopped");
    EXPECT_EQ(ctx.reference_symbols_by_name.at("stopped").symbol_index, 1u);
    EXPECT_EQ(ctx.hooks, original.hooks);
    // The reader copies the function words out of the binary but does not keep the binary itself
    // in the Context.
    EXPECT_TRUE(ctx.rom.empty());
    // Writing the read Context again (with the reference sections restored) gives the same bytes.
    Context again = p.ctx;
    // The reader does not fill these in. Without them the writer could not turn reference section
    // 1 of relocation 4 back into its vrom and would return an empty vector.
    again.reference_sections = original.reference_sections;
    EXPECT_EQ(symbols_to_bin_v1(again), file);
}

// Each case patches one spot, or one pair of fields, in a valid file and expects an exact result
// and an exact printed text. An empty message means that nothing was printed, which holds for
// accepted files and for some rejected ones.
TEST(ModSymbols, BodyChecks) {
    Bytes binary;
    const Bytes good = sample_file(binary);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; they find
        // their spot from the file they are given.
        void (*patch)(Bytes&);
        ModSymbolsResult result;
        const char* message;
    };
    // Some values are chosen for the arithmetic. 0x10000000 relocations of 16 bytes are 2^32
    // bytes, which is 0 in 32 bits, so a size computed that narrowly would pass. A relocation at
    // 0x3D needs four bytes up to 0x41, one more than the section's 0x40. A name at 58 with size 8
    // ends at 66, past the 60 bytes of string data. Local section 2 is written as 0x80000002,
    // where the top bit marks a local section.
    const Case cases[] = {
        {"trailing byte", [](Bytes& f) { f.push_back(0); }, ModSymbolsResult::CorruptSymbolFile, ""},
        {"flags 2", [](Bytes& f) { set_u32(f, section0_at(f), 2); }, ModSymbolsResult::CorruptSymbolFile,
         "A globally loaded section must have a fixed address\n"},
        {"flags 1", [](Bytes& f) { set_u32(f, section0_at(f), 1); }, ModSymbolsResult::CorruptSymbolFile,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"flags 3", [](Bytes& f) { set_u32(f, section0_at(f), 3); }, ModSymbolsResult::Good, ""},
        {"flags 0 on section 1", [](Bytes& f) { set_u32(f, section1_at(f), 0); }, ModSymbolsResult::Good, ""},
        {"local section 2 of 2", [](Bytes& f) { set_u32(f, section0_at(f) + 28 + 16 + 12, 0x80000002); },
         ModSymbolsResult::CorruptSymbolFile, "Reloc 0 in section 0 references local section 2, but only 2 exist\n"},
        {"unknown reference vrom", [](Bytes& f) { set_u32(f, section0_at(f) + 28 + 16 + 4 * 16 + 12, 0x3000); },
         ModSymbolsResult::CorruptSymbolFile,
         "Reloc 4 in section 0 has a target section vrom (00003000) that doesn't match any original section\n"},
        {"misaligned function", [](Bytes& f) { set_u32(f, section0_at(f) + 28, 2); },
         ModSymbolsResult::CorruptSymbolFile, "Function 0 in section 0 file offset is not a multiple of 4\n"},
        {"odd function size", [](Bytes& f) { set_u32(f, section0_at(f) + 28 + 4, 6); },
         ModSymbolsResult::CorruptSymbolFile, "Function 0 in section 0 size is not a multiple of 4\n"},
        {"too many funcs", [](Bytes& f) { set_u32(f, section0_at(f) + 20, 0x7FFFFFFF); },
         ModSymbolsResult::CorruptSymbolFile, "Failed to read funcs (count: 2147483647)\n"},
        {"too many relocs", [](Bytes& f) { set_u32(f, section0_at(f) + 24, 0x10000000); },
         ModSymbolsResult::CorruptSymbolFile, "Failed to read relocs (count: 268435456)\n"},
        {"reloc past section end", [](Bytes& f) { set_u32(f, section0_at(f) + 28 + 16, 0x3D); },
         ModSymbolsResult::CorruptSymbolFile,
         "Reloc 0 in section 0 has an offset of 61, beyond the section's size of 64\n"},
        {"huge section count", [](Bytes& f) { set_u32(f, 12, 0xFFFFFFFF); }, ModSymbolsResult::CorruptSymbolFile, ""},
        {"huge hook count", [](Bytes& f) { set_u32(f, 44, 0xFFFFFFFF); }, ModSymbolsResult::CorruptSymbolFile,
         "Failed to read hooks (count: 4294967295)\n"},
        {"dependency name beyond strings", [](Bytes& f) { set_u32(f, lists_at(f) + 4, string_size(f) - 2); },
         ModSymbolsResult::CorruptSymbolFile,
         "Dependency 0 has a name start of 58 and size of 8, which extend beyond the string data's total size of "
         "60\n"},
        {"name size overflow", [](Bytes& f) { set_u32(f, lists_at(f) + 8, 0xFFFFFFFF); },
         ModSymbolsResult::CorruptSymbolFile,
         "Dependency 0 has a name start of 0 and size of 4294967295, which extend beyond the string data's total "
         "size of 60\n"},
        {"import of dependency 2", [](Bytes& f) { set_u32(f, lists_at(f) + 24 + 8, 2); },
         ModSymbolsResult::CorruptSymbolFile,
         "Import 0 belongs to dependency 2, but only 2 dependencies were specified\n"},
        {"duplicate dependency",
         [](Bytes& f) {
             // Copies the name start and size of dependency 0 into dependency 1, so both entries
             // read as "core_mod" without any change to the string data.
             set_u32(f, lists_at(f) + 12 + 4, get_u32(f, lists_at(f) + 4));
             set_u32(f, lists_at(f) + 12 + 8, get_u32(f, lists_at(f) + 8));
         },
         ModSymbolsResult::CorruptSymbolFile, "Dependency 1 (core_mod) is listed twice\n"},
        {"repeated dependency event", [](Bytes& f) { set_u32(f, dep_events_at(f) + 12 + 8, 0); },
         ModSymbolsResult::CorruptSymbolFile, "Dependency event 1 (frame) is listed twice\n"},
        {"dependency event of missing dependency", [](Bytes& f) { set_u32(f, dep_events_at(f) + 8, 5); },
         ModSymbolsResult::CorruptSymbolFile,
         "Dependency event 0 belongs to dependency 5, but only 2 dependencies were specified\n"},
        {"export of function 3", [](Bytes& f) { set_u32(f, exports_at(f), 3); }, ModSymbolsResult::CorruptSymbolFile,
         "Export 0 has a function index of 3, but the symbol file only has 3 functions\n"},
        {"exported twice", [](Bytes& f) { set_u32(f, exports_at(f) + 12, 0); }, ModSymbolsResult::CorruptSymbolFile,
         "Function 0 is exported twice (first and third)\n"},
        {"callback event 2", [](Bytes& f) { set_u32(f, exports_at(f) + 24, 2); }, ModSymbolsResult::CorruptSymbolFile,
         "Callback 0 is connected to dependency event 2, but only 2 dependency events were specified\n"},
        {"callback function 9", [](Bytes& f) { set_u32(f, exports_at(f) + 28, 9); },
         ModSymbolsResult::CorruptSymbolFile, "Callback 0 uses function 9, but only 3 functions were specified\n"},
        {"event name beyond strings", [](Bytes& f) { set_u32(f, exports_at(f) + 32, 56); },
         ModSymbolsResult::CorruptSymbolFile,
         "Event 0 has a name start of 56 and size of 7, which extend beyond the string data's total size of 60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the unpatched file each time, so one case cannot affect the next.
        Bytes file = good;
        c.patch(file);
        const Parsed p = parse(file, binary);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.out, c.message);
    }
}

// The function check and the section check give different results, so each step below shows which
// of them rejects the file.
TEST(ModSymbols, FunctionAndSectionBounds) {
    Bytes binary;
    const Bytes file = sample_file(binary);
    // The last function (section 1, 0x40..0x60) ends exactly at the end of the binary.
    EXPECT_EQ(parse(file, binary).result, ModSymbolsResult::Good);
    Bytes longer = file;
    set_u32(longer, section1_at(longer) + 28 + 4, 0x24); // one word past the end
    // The section grows with its function, so the function still fits its section. Both now end at
    // 0x40 + 0x24 = 0x64, past the binary's 0x60, and the function error is the one returned.
    set_u32(longer, section1_at(longer) + 12, 0x24);
    EXPECT_EQ(parse(longer, binary).result, ModSymbolsResult::FunctionOutOfBounds);
    Bytes shorter_binary(binary.begin(), binary.end() - 1);
    EXPECT_EQ(parse(file, shorter_binary).result, ModSymbolsResult::FunctionOutOfBounds);
    // A section whose bytes the loader would copy from beyond the binary.
    Bytes big_section = file;
    // Here the function still ends at 0x60 and passes, so only the section range, 0x40 + 0x1000,
    // is at fault.
    set_u32(big_section, section1_at(big_section) + 12, 0x1000);
    const Parsed p = parse(big_section, binary);
    EXPECT_EQ(p.result, ModSymbolsResult::CorruptSymbolFile);
    EXPECT_EQ(p.out,
              "Section 1 has a ROM offset of 64 and size of 4096, which extend beyond the mod binary's size of 96\n");
}

// The writer reports failure by an empty vector and a message on stdout. The Context is built anew
// before each break so that the earlier one cannot trigger first.
TEST(ModSymbols, WriterInternalErrors) {
    Bytes binary;
    Context ctx = sample_context(binary);
    ctx.sections[0].relocs[0].target_section = AbsoluteSection;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(symbols_to_bin_v1(ctx).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 0 references an absolute symbol and should have been relocated "
              "already. Please report this issue.\n");
    ctx = sample_context(binary);
    // Relocation 1 is not a reference relocation, so 5 is checked against the two local sections.
    ctx.sections[0].relocs[1].target_section = 5;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(symbols_to_bin_v1(ctx).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 1 in section 0 references section 5, but only 2 exist. Please report this "
              "issue.\n");
    ctx = sample_context(binary);
    // Drops reference section 1, which only relocation 4 uses; the import and event relocations
    // before it do not refer to a reference section and still pass.
    ctx.reference_sections.resize(1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(symbols_to_bin_v1(ctx).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 4 in section 0 references reference section 1, but only 1 exist. Please report "
              "this issue.\n");
}
