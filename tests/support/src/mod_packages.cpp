/*
 * Builds mod packages for tests of the mod loader: a code mod, a ROM patch, a texture pack, and a
 * set of packages that each have something wrong. Each is a zip made in memory from a JSON
 * manifest and its payload. Payloads are hand-written MIPS words with their symbols, a BPS patch
 * made from a list of byte changes to the cartridge, or generated PNG and DDS images tied to
 * texture hashes. Helpers throw when the cartridge or the textures lack what they rely on, so that
 * a test does not go on with a package that changes nothing or the wrong place.
 */
#include "test_support/mod_packages.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <zlib.h>

#include "hle/ve64_tmem_hasher.h"
#include "recompiled_funcs.h"
#include "test_support/bps_writer.h"
#include "test_support/code_mod.h"
#include "test_support/damaged_sections.h"
#include "test_support/mips_words.h"
#include "test_support/synthetic_cartridge.h"
#include "test_support/zip_writer.h"
#include "zorv/runtime/overlays.h"

namespace test_support {

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The zip writer works on files: the archive is written beside the system's temporary
// files and read back.
Bytes zip(const Entries& entries) {
    // The process id keeps test programs that run at the same time apart, and the counter does so
    // for archives within one program.
    static int serial = 0;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("qmr-package-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(serial++) + ".zip");
    if (!write_zip(path, entries)) {
        throw std::runtime_error("could not write " + path.string());
    }
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(path);
    return bytes;
}

nlohmann::json manifest(const std::string& id, const std::string& display_name, const nlohmann::json& extra = {}) {
    nlohmann::json m = {{"game_id", "quillmoor"},
                        {"id", id},
                        {"display_name", display_name},
                        {"version", "1.0.0"},
                        {"authors", {"Quillmoor tests"}},
                        {"minimum_recomp_version", "0.0.1"},
                        {"enabled_by_default", false}};
    // The default argument is a JSON null and not an object, so it is skipped. Keys given in
    // `extra` replace those of the same name above.
    if (extra.is_object()) {
        m.update(extra);
    }
    return m;
}

// The code mod's section: its functions from offset 0, the option's id at 0xC0 and the
// counter at code_mod_frame_counter, both in the section's own bytes.
constexpr uint32_t mod_base = 0x81000000;
// sky_replacement has 23 words and frame_hook 9, together 32 words or 0x80 bytes, so the id lies
// clear of them. Longer functions must not reach this offset.
constexpr uint32_t option_id_at = 0xC0;
constexpr const char* sky_option = "sky";
// Where the large code mod's section ends.
constexpr uint32_t large_code_end = 0x9FFFFFF0;

// Stands in for the game's function that sets the background colour. The three colour arguments
// are kept on the stack across the call, which may overwrite their registers. The word after a
// jump still runs before the jump takes effect, which is why the option's address is completed
// after the call and the stack is given back after the return. When the option reads zero, each
// channel is flipped: 0x30 is stored as 0xCF.
std::vector<uint32_t> sky_replacement() {
    using namespace mips;
    const uint32_t red = game::data::bg_red, green = game::data::bg_green, blue = game::data::bg_blue;
    return {
        addiu(sp, sp, -32),
        sw(ra, 28, sp),
        sw(a0, 16, sp),
        sw(a1, 20, sp),
        sw(a2, 24, sp),
        lui(a0, hi(mod_base + option_id_at)),
        jal_relocated, // recomp_get_config_u32("sky")
        addiu(a0, a0, lo(mod_base + option_id_at)),
        lw(a0, 16, sp),
        lw(a1, 20, sp),
        lw(a2, 24, sp),
        bne(v0, zero, 3), // "As the level sets it": the colour as given
        nop,
        xori(a0, a0, 0xFF),
        xori(a1, a1, 0xFF),
        xori(a2, a2, 0xFF),
        lui(t0, hi(red)),
        sb(a0, lo(red), t0),
        sb(a1, lo(green), t0),
        sb(a2, lo(blue), t0),
        lw(ra, 28, sp),
        jr(ra),
        addiu(sp, sp, 32),
    };
}
// Position of the jal in the list above, counted from 0. The relocation is placed by it, so adding
// or removing a word before the call means changing this number.
constexpr uint32_t sky_call_word = 6;

// Writes an end command at the list's cursor but does not move the cursor, then adds one to the
// counter; the final store runs in the return's delay slot. It uses temporary registers alone, so
// it needs no stack.
std::vector<uint32_t> frame_hook() {
    using namespace mips;
    return {
        lw(t0, 0, a0),     // the list's cursor
        lui(t1, 0xDF00),   // gsSPEndDisplayList, which rsp_init writes over
        sw(t1, 0, t0),
        sw(zero, 4, t0),
        lui(t2, hi(code_mod_frame_counter)),
        lw(t3, lo(code_mod_frame_counter), t2),
        addiu(t3, t3, 1),
        jr(ra),
        sw(t3, lo(code_mod_frame_counter), t2),
    };
}

ModCode code_mod_code() {
    ModCode code({sky_replacement(), frame_hook()});
    // "*" names the runtime itself as a dependency, which the import just below refers to by index
    // 0.
    if (!code.context.add_dependency("*")) {
        throw std::runtime_error("the runtime's exports could not be named");
    }
    code.context.add_import_symbol("recomp_get_config_u32", 0);
    // Marks the call word, 4 * 6 = 24 bytes into the first function, to be filled in with the
    // imported function's address when the mod is loaded.
    code.context.sections[0].relocs.push_back({code.context.functions[0].vram + 4 * sky_call_word, 0, 0,
                                               V64Ivivid::ImportSection, V64Ivivid::R_MIPS_26, true});
    // The 0 here and the 1 for the hook are positions in the list given to ModCode, so the order
    // of the two functions must not change on its own.
    code.context.replacements.push_back({0, zorv::runtime::code_section_rom, game::vram::bgdraw_primcolour, 0});
    code.context.hooks.push_back({1, zorv::runtime::code_section_rom, game::vram::rsp_init, 0});
    // The extra byte copies the terminating zero, which ends the id for whoever reads it as a
    // string.
    std::memcpy(code.binary.data() + option_id_at, sky_option, std::strlen(sky_option) + 1);
    return code;
}

Entries code_entries(const ModCode& code, const nlohmann::json& manifest_json) {
    return {{"mod.json", manifest_json.dump()},
            {"mod_syms.bin", code.symbols()},
            {"mod_binary.bin", text(code.binary)}};
}

// "Inverted" must stay first: sky_replacement flips the colour when the option's value is zero.
nlohmann::json sky_option_schema() {
    return {{"options",
             {{{"id", sky_option},
               {"name", "Sky"},
               {"description", "How the sky takes the level's colour."},
               {"type", "Enum"},
               {"options", {"Inverted", "As the level sets it"}},
               {"default", "Inverted"}}}}};
}

void be32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A patch that copies the cartridge and writes each change's bytes at its offset.
using Change = std::pair<size_t, Bytes>;
// For a cartridge of 100 bytes with 3 bytes changed at 10 and 4 at 40, the patch copies 10, writes
// 3, copies 27, writes 4 and copies the last 56. The size never changes.
Bytes rom_patch(const Bytes& cartridge, std::vector<Change> changes) {
    // Sorted by offset, so that one pass can write the patch and a single comparison per change
    // finds an overlap.
    std::sort(changes.begin(), changes.end());
    Bytes target = cartridge;
    BpsWriter patch(cartridge.size(), target.size());
    size_t written = 0;
    for (const auto& [at, bytes] : changes) {
        // A change may start right where the one before it ended; the copy between them is then
        // left out.
        if (at < written || at + bytes.size() > cartridge.size()) {
            throw std::runtime_error("the patch's changes overlap or run past the cartridge");
        }
        std::copy(bytes.begin(), bytes.end(), target.begin() + static_cast<std::ptrdiff_t>(at));
        if (at > written) {
            patch.source_read(at - written);
        }
        patch.target_read(text(bytes));
        written = at + bytes.size();
    }
    if (written < cartridge.size()) {
        patch.source_read(cartridge.size() - written);
    }
    // BPS ends with checksums of the source and the target, so the target must already hold all
    // the changes here.
    return patch.finish(cartridge, target);
}

// The race level's background colour set to `colour`.
Change sky_change(const Bytes& cartridge, const Rgb& colour) {
    const Bytes header = synthetic_race_level_header();
    const auto found = std::search(cartridge.begin(), cartridge.end(), header.begin(), header.end());
    // The header's position decides where the colour is written, so a second match would make the
    // place uncertain. The second search starts one byte further on, which also catches a copy
    // that overlaps the first.
    if (found == cartridge.end() || std::search(found + 1, cartridge.end(), header.begin(), header.end()) !=
                                        cartridge.end()) {
        throw std::runtime_error("the race level's header is not in the cartridge exactly once");
    }
    const size_t at = static_cast<size_t>(found - cartridge.begin()) + game::records::level_header::background_colour;
    return {at, Bytes(colour.begin(), colour.end())};
}

// The height of a HUD element's template in the game's initialised data, which the boot
// copies from the cartridge before any mod loads.
Change hud_element_y_change(const Bytes& cartridge, uint32_t element, float y) {
    namespace he = game::records::hud_element;
    // The template's address in console memory is turned into its place in the cartridge, since
    // the patch is applied to the file.
    const size_t at = synthetic_code_rom_offset(game::data::hud::hud_element_templates + he::size * element + he::y);
    uint32_t bits = 0;
    // Copies the float's bits as they are; be32 then puts them in the console's byte order.
    std::memcpy(&bits, &y, sizeof bits);
    Bytes word;
    be32(word, bits);
    // Writing the height that is already there would leave a test with nothing to see.
    if (std::equal(word.begin(), word.end(), cartridge.begin() + static_cast<std::ptrdiff_t>(at))) {
        throw std::runtime_error("the HUD element's template already has that height");
    }
    return {at, word};
}

// Image files of one colour.
void le32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Each row is a filter byte and 4 bytes a pixel, so a 64 x 64 image has 64 * 257 = 16448 bytes
// before it is deflated.
Bytes png(const Rgb& colour, uint32_t width, uint32_t height) {
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0); // no filter
        for (uint32_t x = 0; x < width; ++x) {
            rows.insert(rows.end(), colour.begin(), colour.end());
            rows.push_back(0xFF);
        }
    }
    // compressBound gives the worst case. compress then sets packed_size to the real length, and
    // the buffer is cut to it.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packed_size);
    if (compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK) {
        throw std::runtime_error("could not deflate the image");
    }
    packed.resize(packed_size);
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A chunk's length counts its data alone, while its checksum covers the four letters of the
    // kind as well.
    const auto chunk = [&out](const char* kind, const Bytes& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        Bytes body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    chunk("IHDR", ihdr);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// An uncompressed 8-bit RGBA image in the DDS container with its DX10 header.
Bytes dds(const Rgb& colour, uint32_t width, uint32_t height) {
    // The number of words is fixed: 4 bytes of signature, 124 of header and 20 of DX10 header put
    // the pixels at byte 148. A 64 x 64 image is 148 + 16384 = 16532 bytes.
    Bytes out = {'D', 'D', 'S', ' '};
    le32(out, 124);                                 // header size
    le32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000); // caps, height, width, pitch, pixel format, mip count
    le32(out, height);
    le32(out, width);
    le32(out, width * 4); // pitch
    le32(out, 0);         // depth
    le32(out, 1);         // mip levels
    for (int i = 0; i < 11; ++i) {
        le32(out, 0);
    }
    le32(out, 32);  // pixel format size
    le32(out, 0x4); // a four-character code follows
    out.insert(out.end(), {'D', 'X', '1', '0'});
    // Bit count and colour masks, which do not apply when a four-character code gives the format.
    for (int i = 0; i < 5; ++i) {
        le32(out, 0);
    }
    le32(out, 0x1000); // a texture
    for (int i = 0; i < 4; ++i) {
        le32(out, 0);
    }
    le32(out, 28); // R8G8B8A8_UNORM
    le32(out, 3);  // 2D
    le32(out, 0);
    le32(out, 1); // array size
    le32(out, 0);
    for (uint32_t i = 0; i < width * height; ++i) {
        out.insert(out.end(), colour.begin(), colour.end());
        out.push_back(0xFF);
    }
    return out;
}

std::string key_text(uint64_t key) {
    char buffer[24];
    // Padded with zeros to 16 lower-case digits, so 0x1A becomes 000000000000001a; with the end
    // mark that takes 17 of the 24 bytes.
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, key);
    return buffer;
}

// Replaces the first two textures of the race track, one with a PNG and one with a DDS file, so
// both formats are used. The database names the images without their extensions, while the files
// in the zip have them.
ModPackage texture_pack(const std::string& id, const std::string& display_name,
                        bool damaged) {
    const std::vector<uint64_t> keys = track_texture_keys();
    if (keys.size() < 2) {
        throw std::runtime_error("the race track draws fewer than two textures");
    }
    const nlohmann::json database = {
        {"configuration",
         {{"autoPath", "ve64"},
          {"configurationVersion", 3},
          {"defaultOperation", "stream"},
          {"defaultShift", "half"},
          {"hashVersion", 5}}},
        {"textures",
         {{{"hashes", {{"rice", ""}, {"ve64", key_text(keys[0])}}}, {"path", "track/first"}},
          {{"hashes", {{"rice", ""}, {"ve64", key_text(keys[1])}}}, {"path", "track/second"}}}}};
    Bytes first = png(pack_colour, 64, 64);
    Bytes second = dds(pack_colour, 64, 64);
    if (damaged) {
        // The signatures stay, so the images are taken for a PNG and a DDS file; the
        // rest is not one.
        std::fill(first.begin() + 8, first.end(), uint8_t{0x5A});
        std::fill(second.begin() + 4, second.end(), uint8_t{0xA5});
    }
    const nlohmann::json schema = {
        {"options",
         {{{"id", "_recomp_texture_pack_enabled"},
           {"name", "Textures"},
           {"description", "Whether the pack's images replace the game's."},
           {"type", "Enum"},
           {"options", {"Off", "On"}},
           {"default", "On"}}}}};
    return {id + ".rtz", id, display_name,
            zip({{"mod.json", manifest(id, display_name, {{"config_schema", schema}}).dump()},
                 {"ve64.json", database.dump(4)},
                 {"track/first.png", text(first)},
                 {"track/second.dds", text(second)}})};
}

} // namespace

ModPackage code_mod_package() {
    const ModCode code = code_mod_code();
    return {"qmr_test_code.nrm", "qmr_test_code", "Sky and frames",
            zip(code_entries(code, manifest("qmr_test_code", "Sky and frames",
                                            {{"config_schema", sky_option_schema()}})))};
}

// One patch carries both changes: the race level's sky colour and the height of a HUD element.
ModPackage patch_mod_package(const std::vector<uint8_t>& cartridge) {
    return {"qmr_test_patch.nrm", "qmr_test_patch", "Evening sky",
            zip({{"mod.json", manifest("qmr_test_patch", "Evening sky").dump()},
                 {"patch.bps", text(rom_patch(cartridge, {sky_change(cartridge, patched_sky),
                                                          hud_element_y_change(cartridge, patched_hud_element,
                                                                               patched_hud_element_y)}))}})};
}

ModPackage texture_pack_package() {
    return texture_pack("qmr_test_pack", "Painted track", false);
}

// Each package has its own reason to be refused or to clash, and the rest of it is well formed, so
// a test can tie the loader's answer to that one reason.
std::vector<ModPackage> broken_packages(const std::vector<uint8_t>& cartridge) {
    std::vector<ModPackage> out;
    {
        // One function whose words run past the binary's end.
        using namespace mips;
        ModCode code({{jr(ra), nop}});
        // The function is moved to start where the binary ends, so both of its words lie outside.
        // The address is moved by the same amount to keep the two in step.
        code.context.functions[0].rom = static_cast<uint32_t>(code.binary.size());
        code.context.functions[0].vram = mod_base + static_cast<uint32_t>(code.binary.size());
        out.push_back({"qmr_bad_symbols.nrm", "qmr_bad_symbols", "Broken symbols",
                       zip(code_entries(code, manifest("qmr_bad_symbols", "Broken symbols",
                                                       {{"config_schema", sky_option_schema()}})))});
    }
    {
        // Code whose zeroed data runs up to 16 bytes before the end of the writable console
        // memory: placed, it would leave the mod heap that follows it no room.
        using namespace mips;
        ModCode code({{jr(ra), nop}});
        // Base, section and zeroed data together end exactly at large_code_end, whatever the
        // section's own size is. The zeroed data is just a number here and adds no bytes to the
        // package.
        code.context.sections[0].bss_size = large_code_end - mod_base - code.context.sections[0].size;
        out.push_back({"qmr_large_code.nrm", "qmr_large_code", "Large code",
                       zip(code_entries(code, manifest("qmr_large_code", "Large code")))});
    }
    // The dependency is a package that none of the builders here makes.
    out.push_back({"qmr_needs_absent.nrm", "qmr_needs_absent", "Needs another",
                   zip({{"mod.json", manifest("qmr_needs_absent", "Needs another",
                                              {{"dependencies", {"qmr_test_absent:1.0.0"}}})
                                         .dump()}})});
    // Writes the same background colour bytes as patch_mod_package but with another value, so the
    // two packages disagree when both are on.
    out.push_back({"qmr_second_patch.nrm", "qmr_second_patch", "Noon sky",
                   zip({{"mod.json", manifest("qmr_second_patch", "Noon sky").dump()},
                        {"patch.bps", text(rom_patch(cartridge, {sky_change(cartridge, {250, 250, 120})}))}})});
    out.push_back(texture_pack("qmr_damaged_pack", "Damaged track", true));
    return out;
}

// The change itself comes from damaged_section_change; the package around it is an ordinary patch
// mod.
ModPackage damaged_section_package(const std::vector<uint8_t>& cartridge, uint32_t section, const std::string& id,
                                   const std::string& display_name) {
    return {id + ".nrm", id, display_name,
            zip({{"mod.json", manifest(id, display_name).dump()},
                 {"patch.bps", text(rom_patch(cartridge, {damaged_section_change(cartridge, section)}))}})};
}

ModPackage damaged_model_package(const std::vector<uint8_t>& cartridge) {
    return damaged_section_package(cartridge, game::data::model_section_data, "qmr_damaged_model", "Damaged model");
}

// Works out each track texture's key by laying its pixels out as the console's 4 KB texture memory
// would hold them and hashing that. Keys come in the order of synthetic_track_textures, and
// texture_pack relies on the first two.
std::vector<uint64_t> track_texture_keys() {
    namespace th = game::records::texture_header;
    std::vector<uint64_t> keys;
    for (const Bytes& texture : synthetic_track_textures()) {
        const uint32_t width = texture.at(th::width), height = texture.at(th::height);
        if ((texture.at(th::format) & 0xF) != th::format_rgba16) {
            throw std::runtime_error("a track texture is not 16-bit RGBA");
        }
        // A block load puts the rows one after another from TMEM word 0, each odd row
        // with its 32-bit halves swapped.
        const uint32_t row_bytes = width * 2;
        // Rows start on 8-byte words, so a row of 5 pixels, 10 bytes, takes 2 words or 16 bytes.
        const uint32_t line_words = (row_bytes + 7) / 8;
        std::vector<uint8_t> tmem(4096, 0);
        for (uint32_t y = 0; y < height; ++y) {
            // Flipping bit 2 of the address swaps the two halves of each 8-byte word. In a texture
            // 32 pixels wide, row 1 starts at byte 64, and its first byte goes to 68.
            const uint32_t swap = (y & 1) != 0 ? 4 : 0;
            for (uint32_t x = 0; x < row_bytes; ++x) {
                tmem[((y * line_words * 8 + x) ^ swap) & 0xFFF] = texture.at(th::pixels + y * row_bytes + x);
            }
        }
        // The tile must describe the layout just written, as the hasher reads the rows by it.
        VE64::LoadTile tile;
        tile.fmt = 0; // RGBA
        tile.siz = 2; // 16-bit
        tile.line = static_cast<uint16_t>(line_words);
        // The version used here has to agree with the hashVersion in texture_pack's database, or
        // the pack's keys would match no texture.
        keys.push_back(VE64::TMEMHasher::hash(tmem.data(), tile, static_cast<uint16_t>(width),
                                              static_cast<uint16_t>(height), 0, VE64::TMEMHasher::CurrentHashVersion));
    }
    return keys;
}

} // namespace test_support
