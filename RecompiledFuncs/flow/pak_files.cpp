// This game's files on a controller pak: game data (one save's progress), time data (the
// record times) and the ghost file with up to six time-trial ghosts, one per level and
// vehicle. Game and time data are never rewritten: each write creates a further file
// under a new extension letter. The ghost file is rewritten whole on every store and
// erase, from a full read whose directory was checked, so that nothing read from a pak
// moves memory it does not own. Main game thread only.
#include <algorithm>
#include <cstdint>

#include "flow_internal.h"
#include "pak_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::pak;
namespace gf = game::records::ghost_file;
namespace gs = game::records::ghost_slot;
namespace sf = game::records::pak_save_file;
namespace progress_record = game::records::game_progress_record;
namespace time_half = game::records::time_record_half;

// The names and extensions of the files, strings of the game image.
constexpr uint32_t game_data_read_name = 0x800E7C00, game_data_create_name = 0x800E7C10;
// Two strings for each kind: one to compare file names with, and one whose length alone sets how
// many characters are compared.
constexpr uint32_t game_data_scan = 0x800E7BC0, game_data_scan_length = 0x800E7BD0;
constexpr uint32_t time_data_read_name = 0x800E7C20, time_data_create_name = 0x800E7C30;
constexpr uint32_t time_data_scan = 0x800E7BE0, time_data_scan_length = 0x800E7BF0;
// Both members are console addresses of strings, handed on to the pak calls as they are.
struct FileName {
    uint32_t name, extension;
};
constexpr FileName ghost_load{0x800E7CCC, 0x800E7CDC};
constexpr FileName ghost_create{0x800E7CF8, 0x800E7D08};
constexpr FileName ghost_store_find{0x800E7D0C, 0x800E7D1C};
constexpr FileName ghost_store_write{0x800E7D20, 0x800E7D30};
constexpr FileName ghost_erase_find{0x800E7D34, 0x800E7D44};
constexpr FileName ghost_erase_write{0x800E7D48, 0x800E7D58};
constexpr FileName ghost_list{0x800E7D5C, 0x800E7D6C};

constexpr uint32_t save_colour = 0xFFFFFFFF;
// A controller pak holds at most sixteen files, so one listing of this length covers it.
constexpr uint32_t listed = 16;
constexpr uint8_t free_entry = 255;
// The upper bound for node counts, both those read from a pak and those passed in for storing.
constexpr int32_t max_nodes = 360;
constexpr uint32_t saved_halves = 3;
constexpr uint32_t pfs_initialised = 1;

int32_t probe(uint8_t* rdram, recomp_context* ctx, int32_t port) {
    return recomp::call<int32_t>(get_si_device_status, rdram, ctx, port);
}
// Returns the status; the file number itself is written to the address given in `number`.
int32_t find(uint8_t* rdram, recomp_context* ctx, int32_t port, uint32_t name, uint32_t extension, uint32_t number) {
    return recomp::call<int32_t>(get_file_number, rdram, ctx, port, name, extension, number);
}

// Directory entry i of a ghost file image.
uint32_t entry_at(uint32_t image, uint32_t i) { return image + gf::directory + gf::entry_size * i; }
uint8_t entry_level(const uint8_t* rdram, uint32_t image, uint32_t i) {
    return recomp::read_u8(rdram, entry_at(image, i) + gf::entry_level);
}
// The directory has one entry more than there are ghosts, so entry i + 1 exists for each ghost and
// the difference of the two offsets is the length of ghost i.
uint32_t entry_offset(const uint8_t* rdram, uint32_t image, uint32_t i) {
    return recomp::read_u16(rdram, entry_at(image, i) + gf::entry_offset);
}
// Slot 0 starts right after the header and slots follow without gaps. With i equal to the number
// of used slots the result is the end of the data.
uint32_t slot_offset(uint32_t i) { return gf::header_size + gs::size * i; }

// The number of stored ghosts when the directory keeps its layout (used entries first,
// a whole slot each from the header on, the free ones and the end marker at the end of
// the used data, which lies inside the file), else -1.
int32_t stored_ghosts(const uint8_t* rdram, uint32_t image, uint32_t file_size) {
    // Counts the leading used entries; a used entry after a free one is caught by the loop below.
    uint32_t used = 0;
    while (used < gf::ghosts && entry_level(rdram, image, used) != free_entry) {
        ++used;
    }
    // With two ghosts, entries 0 and 1 must have the offsets of slots 0 and 1, and entries 2 to 6
    // must be free with the offset of slot 2. Because the offsets are compared for equality, the
    // callers can subtract them and copy by them without further checks.
    for (uint32_t i = 0; i <= gf::ghosts; ++i) {
        const bool in_use = i < used;
        if ((!in_use && entry_level(rdram, image, i) != free_entry) ||
            entry_offset(rdram, image, i) != slot_offset(in_use ? i : used)) {
            return -1;
        }
    }
    return slot_offset(used) <= file_size ? static_cast<int32_t>(used) : -1;
}

// Whether the stored ghost at `ghost` holds a node count its slot of `room` bytes can
// hold, and the count at most a player buffer takes.
bool ghost_fits(const uint8_t* rdram, uint32_t ghost, uint32_t room) {
    // The count is signed, so a negative one must be refused before the cast, which would turn it
    // into a huge unsigned number.
    const int32_t count = recomp::read_s16(rdram, ghost + gs::count);
    return count >= 0 && count <= max_nodes &&
           gs::nodes + game::records::ghost_node::size * static_cast<uint32_t>(count) <= room;
}
// Call ghost_fits first: the sum runs over as many nodes as the stored count says, and a wrong
// count would take it past the block.
bool checksum_holds(uint8_t* rdram, recomp_context* ctx, uint32_t ghost) {
    return recomp::read_s16(rdram, ghost + gs::checksum) ==
           static_cast<int16_t>(recomp::call<int32_t>(calculate_ghost_header_checksum, rdram, ctx, ghost));
}

// A whole file read into a block of its size plus `extra` bytes, after the probe (unless
// `probed`) and the look-up by name: the status, the block (0 on failure), the size and
// the file number. A file below `minimum` bytes is foreign data.
struct PakImage {
    int32_t status = ok;
    // The caller owns the block. It is also set when the final read failed, so it has to be
    // released whatever the status says.
    uint32_t block = 0;
    uint32_t size = 0;
    int32_t number = -1;
    bool absent = false; // the look-up found no such file
};
PakImage read_file(uint8_t* rdram, recomp_context* ctx, int32_t port, FileName name, bool probed, uint32_t minimum,
                   uint32_t extra) {
    PakImage g;
    // Two words of the game's stack: the file number at 0 and the file size at 4.
    const recomp::StackFrame frame(ctx, 8);
    if (!probed && (g.status = probe(rdram, ctx, port)) != ok) {
        return g;
    }
    if ((g.status = find(rdram, ctx, port, name.name, name.extension, frame.address(0))) != ok) {
        // Recorded only for the look-up, so that a caller can tell a missing file from a later
        // step that failed.
        g.absent = g.status == not_found;
        return g;
    }
    g.number = recomp::read_s32(rdram, frame.address(0));
    if ((g.status = recomp::call<int32_t>(get_file_size, rdram, ctx, port, g.number, frame.address(4))) != ok) {
        return g;
    }
    g.size = recomp::read_u32(rdram, frame.address(4));
    // The size comes from the pak and is checked before it is used. The upper bound keeps size +
    // extra from exceeding 0x7FFFFFFF, so neither the sum wraps nor the cast to a signed count
    // turns negative. The test for 0 still matters when `minimum` is 0.
    if (g.size == 0 || g.size < minimum || g.size > 0x7FFFFFFF - extra) {
        g.status = other_error;
        return g;
    }
    g.block = alloc(rdram, ctx, g.size + extra);
    if (g.block == 0) {
        g.status = other_error;
        return g;
    }
    g.status = recomp::call<int32_t>(read_data_from_controller_pak, rdram, ctx, port, g.number, g.block,
                                     static_cast<int32_t>(g.size));
    return g;
}
// The minimum is a whole header, so the directory can be read from the block before anything else
// about the file is known.
PakImage read_ghost_file(uint8_t* rdram, recomp_context* ctx, int32_t port, FileName name, bool probed) {
    return read_file(rdram, ctx, port, name, probed, gf::header_size, page);
}

// A cleared block for the rewritten ghost file, or 0.
uint32_t new_image(uint8_t* rdram, recomp_context* ctx, uint32_t size) {
    // The caller owns the block. Clearing it means that slots nobody fills reach the pak as zeros
    // and not as leftover memory, and the magic is already in place for the write.
    const uint32_t block = alloc(rdram, ctx, size + page);
    if (block != 0) {
        clear(rdram, block, size + page);
        recomp::write_u32(rdram, block + gf::magic, magic_ghosts);
    }
    return block;
}
// The offset field has 16 bits, so larger offsets would be cut off.
void set_entry(uint8_t* rdram, uint32_t image, uint32_t i, uint8_t level, uint8_t vehicle, uint32_t offset) {
    recomp::write_u8(rdram, entry_at(image, i) + gf::entry_level, level);
    recomp::write_u8(rdram, entry_at(image, i) + gf::entry_vehicle, vehicle);
    recomp::write_u16(rdram, entry_at(image, i) + gf::entry_offset, static_cast<uint16_t>(offset));
}
// Source first, then destination, as in bcopy. A count of 0 is normal here: free directory entries
// have no data.
void copy_bytes(uint8_t* rdram, recomp_context* ctx, uint32_t from, uint32_t to, uint32_t count) {
    if (count != 0) {
        recomp::call(_bcopy, rdram, ctx, from, to, count);
    }
}

// Reads a game-data or time-data file: probe, look-up, size, read, then `unpack` of the
// block when its magic is right (unpack gives the status).
template <typename Unpack>
int32_t read_save_file(uint8_t* rdram, recomp_context* ctx, int32_t port, uint32_t name, uint32_t extension,
                       uint32_t magic, uint32_t used, Unpack unpack) {
    // The minimum is the used part of the format, so magic and record lie inside the block when
    // unpack looks at them.
    const PakImage file = read_file(rdram, ctx, port, {name, extension}, false, used, 0);
    int32_t status = file.status;
    if (status == ok) {
        status = recomp::read_u32(rdram, file.block + sf::magic) == magic ? unpack(file.block) : other_error;
    }
    // Done after unpack and on failures too, so unpack must take what it needs and keep no address
    // into the block.
    release(rdram, ctx, file.block);
    return status;
}

// Writes a new game-data or time-data file: `pack` fills the block after the magic.
template <typename Pack>
int32_t write_save_file(uint8_t* rdram, recomp_context* ctx, int32_t port, uint32_t kind, uint32_t name, uint32_t magic,
                        uint32_t size, Pack pack) {
    const uint32_t block = alloc(rdram, ctx, size, save_colour);
    if (block == 0) {
        return other_error;
    }
    // Bytes that pack leaves alone are written to the pak as well, so they must not hold old
    // memory.
    clear(rdram, block, size);
    recomp::write_u32(rdram, block + sf::magic, magic);
    pack(block + sf::record);
    const recomp::StackFrame frame(ctx, 8);
    // Chosen just before the write, from the files on the pak at that moment. The letter and its
    // closing 0 go into the stack frame.
    int32_t status = recomp::call<int32_t>(get_file_extension, rdram, ctx, port, kind, frame.address());
    if (status == ok) {
        // File number -1 asks for a new file; the ghost functions pass the old number when they
        // rewrite one.
        status = recomp::call<int32_t>(write_controller_pak_file, rdram, ctx, port, -1, name, frame.address(), block,
                                       static_cast<int32_t>(size));
    }
    release(rdram, ctx, block);
    return status;
}

} // namespace

RECOMP_FUNC void get_game_data_file_size(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_game_data_file_size", game::vram::get_game_data_file_size);
    set_result(ctx, sf::game_data_size);
}

RECOMP_FUNC void get_time_data_file_size(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_time_data_file_size", game::vram::get_time_data_file_size);
    set_result(ctx, sf::time_data_size);
}

// v0 = the ghost file's size, v1 = a slot's.
RECOMP_FUNC void get_ghost_data_file_size(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_ghost_data_file_size", game::vram::get_ghost_data_file_size);
    set_result(ctx, gf::size);
    ctx->r3 = gs::size;
}

// (port, kind, output of 2 bytes) -> the file list's status; on success the next free
// extension letter of the kind's files and a 0.
RECOMP_FUNC void get_file_extension(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_file_extension", game::vram::get_file_extension);
    const auto [port, kind, out] = recomp::params<int32_t, int32_t, uint32_t>(rdram, ctx);
    // Three arrays of sixteen words and one of sixteen bytes, 208 bytes in all: names at 0,
    // extensions at 64, sizes at 128 and the byte array at 192.
    const recomp::StackFrame frame(ctx, 3 * 4 * listed + listed);
    const uint32_t names = frame.address(0), extensions = names + 4 * listed, sizes = extensions + 4 * listed;
    const int32_t status = recomp::call<int32_t>(get_controller_pak_file_list, rdram, ctx, port, int32_t{listed}, names,
                                                 extensions, sizes, sizes + 4 * listed);
    if (status != ok) {
        set_result(ctx, status);
        return;
    }
    // Any kind other than game data is treated as time data.
    const bool game_data = kind == type_game_data;
    const uint32_t scan = game_data ? game_data_scan : time_data_scan;
    const uint32_t length_of = game_data ? game_data_scan_length : time_data_scan_length;
    // Measures the length string, but at most name_length characters, so the comparison below
    // looks at a prefix of that length.
    uint32_t n = 0;
    while (n < name_length && recomp::read_u8(rdram, length_of + n) != 0) {
        ++n;
    }
    uint32_t highest = 0, used = 0;
    bool matched = false;
    for (uint32_t i = 0; i < listed; ++i) {
        const uint32_t name = recomp::read_u32(rdram, names + 4 * i);
        // An address of 0 marks a place in the list with no file.
        if (name == 0) {
            continue;
        }
        bool same = true;
        for (uint32_t c = 0; c < n && same; ++c) {
            const uint8_t a = recomp::read_u8(rdram, name + c);
            same = a == recomp::read_u8(rdram, scan + c);
            // Both names ended together if `same` still holds; stopping here avoids comparing
            // bytes beyond the end.
            if (a == 0) {
                break;
            }
        }
        if (!same) {
            continue;
        }
        const uint32_t letter = recomp::read_u8(rdram, recomp::read_u32(rdram, extensions + 4 * i));
        matched = true;
        // `highest` takes any first byte, while the mask covers only A to Z, since the shift is
        // valid only for those.
        highest = std::max(highest, letter);
        if (letter >= 'A' && letter <= 'Z') {
            used |= 1u << (letter - 'A');
        }
    }
    uint32_t letter = 'A';
    // Normally one past the highest letter, even if there are gaps: files A and C give D. Without
    // a matching file the letter stays A, and a highest byte below A is raised to A.
    if (matched && highest < 'Z') {
        letter = std::max<uint32_t>(highest + 1, 'A');
    } else if (matched) {
        // Once Z or above is taken, the first unused letter is searched for: A, B and Z give C.
        // With at most sixteen files listed, one of the letters is free.
        while (letter < 'Z' && (used >> (letter - 'A') & 1) != 0) {
            ++letter;
        }
    }
    recomp::write_u8(rdram, out, static_cast<uint8_t>(letter));
    recomp::write_u8(rdram, out + 1, 0);
    set_result(ctx, ok);
}

// (port, extension, Settings) -> status with the port. A record that fails its checksum
// gives 5 and leaves the Settings record as it was.
RECOMP_FUNC void read_game_data_from_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_game_data_from_controller_pak",
                                       game::vram::read_game_data_from_controller_pak);
    const auto [port, extension, settings] = recomp::params<int32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t status = read_save_file(
        rdram, ctx, port, game_data_read_name, extension, magic_game_data, sf::game_data_used, [&](uint32_t block) {
            const uint32_t record = block + sf::record;
            // Checked before the Settings record is touched, because
            // populate_settings_from_save_data writes straight into it.
            if (!game::flow::save_record_intact(rdram, record, progress_record::size)) {
                return not_found;
            }
            recomp::call(populate_settings_from_save_data, rdram, ctx, settings, record);
            return ok;
        });
    // Done after success and failure alike, once all access to the pak is over.
    restart_read(rdram, ctx, port);
    set_result(ctx, with_port(status, port));
}

// (port, Settings) -> status with the port; a new file under the next letter.
RECOMP_FUNC void write_game_data_to_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_game_data_to_controller_pak",
                                       game::vram::write_game_data_to_controller_pak);
    const auto [port, settings] = recomp::params<int32_t, uint32_t>(rdram, ctx);
    // func_800732E8 fills the record in place, right behind the magic that write_save_file has
    // already stored.
    const int32_t status =
        write_save_file(rdram, ctx, port, type_game_data, game_data_create_name, magic_game_data, sf::game_data_size,
                        [&](uint32_t at) { recomp::call(func_800732E8, rdram, ctx, settings, at); });
    restart_read(rdram, ctx, port);
    set_result(ctx, with_port(status, port));
}

// (port, extension, Settings) -> status with the port. A half that fails its checksum
// gives 5 and leaves the record times as they were.
RECOMP_FUNC void read_time_data_from_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_time_data_from_controller_pak",
                                       game::vram::read_time_data_from_controller_pak);
    const auto [port, extension, settings] = recomp::params<int32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t status = read_save_file(
        rdram, ctx, port, time_data_read_name, extension, magic_time_data, sf::time_data_used, [&](uint32_t block) {
            const uint32_t halves = block + sf::record;
            // Both halves are checked before either is used, so a damaged second half cannot leave
            // the times of the first already taken over.
            if (!game::flow::save_record_intact(rdram, halves, time_half::size) ||
                !game::flow::save_record_intact(rdram, halves + time_half::size, time_half::size)) {
                return not_found;
            }
            recomp::call(func_80073588, rdram, ctx, settings, halves, saved_halves);
            return ok;
        });
    restart_read(rdram, ctx, port);
    set_result(ctx, with_port(status, port));
}

// Works like write_game_data_to_controller_pak, with the time-data kind, magic and size, and with
// func_800738A4 filling the record. Each call makes another file under the next letter and returns
// the status combined with the port.
RECOMP_FUNC void write_time_data_to_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_time_data_to_controller_pak",
                                       game::vram::write_time_data_to_controller_pak);
    const auto [port, settings] = recomp::params<int32_t, uint32_t>(rdram, ctx);
    const int32_t status =
        write_save_file(rdram, ctx, port, type_time_data, time_data_create_name, magic_time_data, sf::time_data_size,
                        [&](uint32_t at) { recomp::call(func_800738A4, rdram, ctx, settings, at); });
    restart_read(rdram, ctx, port);
    set_result(ctx, with_port(status, port));
}

// (stored ghost) -> the 16-bit sum of its bytes from 2 to the end of its nodes.
RECOMP_FUNC void calculate_ghost_header_checksum(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calculate_ghost_header_checksum", game::vram::calculate_ghost_header_checksum);
    const uint32_t ghost = arg<uint32_t>(ctx, 0);
    // The end follows from the stored count, which is trusted here: callers check it with
    // ghost_fits or have just written it.
    const int32_t end = static_cast<int32_t>(gs::nodes) + static_cast<int32_t>(game::records::ghost_node::size) *
                                                              recomp::read_s16(rdram, ghost + gs::count);
    uint32_t sum = 0;
    // Starts behind the checksum field, so the stored sum is not part of itself and can be written
    // afterwards.
    for (int32_t i = gs::racer; i < end; ++i) {
        sum += recomp::read_u8(rdram, ghost + static_cast<uint32_t>(i));
    }
    // Cut to 16 bits and sign-extended, to match the signed read in checksum_holds: a sum of
    // 0x18000 becomes 0x8000, that is -32768.
    set_result(ctx, int32_t{static_cast<int16_t>(sum)});
}

// (destination, racer value, time, node count, nodes): a stored ghost with its checksum.
RECOMP_FUNC void func_80074AA8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80074AA8", game::vram::func_80074AA8);
    const auto [dest, racer, time, count, nodes] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    // Racer, time and count are narrowed to the widths of their fields, so a time beyond the
    // signed 16-bit range does not survive storing.
    recomp::write_s16(rdram, dest + gs::checksum, 0);
    recomp::write_u8(rdram, dest + gs::spare, 0);
    recomp::write_u8(rdram, dest + gs::racer, static_cast<uint8_t>(racer));
    recomp::write_s16(rdram, dest + gs::count, static_cast<int16_t>(count));
    recomp::write_s16(rdram, dest + gs::time, static_cast<int16_t>(time));
    // A negative count copies nothing; without the limit the cast would make it an enormous
    // length.
    copy_bytes(rdram, ctx, nodes, dest + gs::nodes,
               game::records::ghost_node::size * static_cast<uint32_t>(std::max<int16_t>(int16_t(count), 0)));
    // Has to be last, since the sum covers the count, the time and all nodes written above.
    recomp::write_s16(rdram, dest + gs::checksum,
                      static_cast<int16_t>(recomp::call<int32_t>(calculate_ghost_header_checksum, rdram, ctx, dest)));
}

// (port, level, vehicle, racer address or 0, time address, count address, nodes) ->
// status. With no racer address only whether the ghost exists; no ghost file gives 4
// when the pak has no room for one, else 5.
RECOMP_FUNC void func_80074B34(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80074B34", game::vram::func_80074B34);
    const auto [port, level, vehicle, racer_out, time_out, count_out, nodes_out] =
        recomp::params<int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    if (const int32_t s = probe(rdram, ctx, port); s != ok) {
        restart_read(rdram, ctx, port);
        set_result(ctx, s);
        return;
    }
    // Preset to -1 so that a caller sees "no ghost" after any later failure. The count and the
    // nodes are left alone until a ghost has passed its checks.
    if (racer_out != 0) {
        if (time_out != 0) {
            recomp::write_s16(rdram, time_out, -1);
        }
        recomp::write_s16(rdram, racer_out, -1);
    }
    // Holds the file number at 0 and, for the free-space question at the end, the bytes at 4 and
    // the entries at 8.
    const recomp::StackFrame frame(ctx, 16);
    // A lambda, so that each early return still reaches restart_read and the translation of the
    // status below.
    const auto status = [&]() -> int32_t {
        if (const int32_t s = find(rdram, ctx, port, ghost_load.name, ghost_load.extension, frame.address(0));
            s != ok) {
            return s;
        }
        const int32_t number = recomp::read_s32(rdram, frame.address(0));
        // The header alone is enough to find the ghost, so the whole file is not read on this
        // path.
        const uint32_t header = alloc(rdram, ctx, gf::header_size);
        if (header == 0) {
            return other_error;
        }
        // The direct file read further down works on this pak record, so it is initialised first
        // if its status bit is not set.
        if ((recomp::read_u32(rdram, pak_record(port)) & pfs_initialised) == 0) {
            recomp::call(game::external::os_pfs_init, rdram, ctx, si_queue(rdram), pak_record(port), port);
        }
        int32_t s = recomp::call<int32_t>(read_data_from_controller_pak, rdram, ctx, port, number, header,
                                          int32_t{gf::header_size});
        int32_t found = -1;
        if (s == ok) {
            if (recomp::read_u32(rdram, header + gf::magic) != magic_ghosts ||
                stored_ghosts(rdram, header, gf::size) < 0) {
                s = other_error;
            } else {
                bool any_free = false;
                // Stops at the match. Without one it has looked at all entries, so any_free then
                // tells whether another ghost could be stored.
                for (uint32_t i = 0; i < gf::ghosts && found < 0; ++i) {
                    const uint8_t entry = entry_level(rdram, header, i);
                    any_free = any_free || entry == free_entry;
                    if (entry == static_cast<uint8_t>(level) &&
                        recomp::read_u8(rdram, entry_at(header, i) + gf::entry_vehicle) ==
                            static_cast<uint8_t>(vehicle)) {
                        found = static_cast<int32_t>(i);
                    }
                }
                // With four ghosts and none for this level and vehicle the status is ghost_absent;
                // with six it is ghosts_full.
                s = found >= 0 ? ok : any_free ? ghost_absent : ghosts_full;
            }
        }
        // Both values must be taken before the header is released. For the last ghost, entry found
        // + 1 is the end marker.
        const uint32_t offset = found >= 0 ? entry_offset(rdram, header, uint32_t(found)) : 0;
        const uint32_t size = found >= 0 ? entry_offset(rdram, header, uint32_t(found) + 1) - offset : 0;
        release(rdram, ctx, header);
        // With no racer address the caller only wants to know whether the ghost exists, and the
        // directory has already answered that.
        if (s != ok || racer_out == 0) {
            return s;
        }
        const uint32_t ghost = alloc(rdram, ctx, size + page);
        if (ghost == 0) {
            return other_error;
        }
        // Reads only this ghost's slot, by its offset in the file; the 0 after the file number
        // selects reading.
        s = recomp::call<int32_t>(game::external::os_pfs_read_write_file, rdram, ctx, pak_record(port), number, 0,
                                  offset, size, ghost) == 0
                ? ok
                : other_error;
        // The order matters: the count is shown to fit the slot before the checksum runs over that
        // many nodes.
        if (s == ok && (!ghost_fits(rdram, ghost, size) || !checksum_holds(rdram, ctx, ghost))) {
            s = other_error;
        }
        if (s == ok) {
            const int16_t count = recomp::read_s16(rdram, ghost + gs::count);
            recomp::write_s16(rdram, racer_out, static_cast<int16_t>(recomp::read_u8(rdram, ghost + gs::racer)));
            if (time_out != 0) {
                recomp::write_s16(rdram, time_out, recomp::read_s16(rdram, ghost + gs::time));
            }
            recomp::write_s16(rdram, count_out, count);
            // The caller's buffer must have room for max_nodes nodes, as ghost_fits lets up to
            // that many through.
            copy_bytes(rdram, ctx, ghost + gs::nodes, nodes_out,
                       game::records::ghost_node::size * static_cast<uint32_t>(count));
        }
        release(rdram, ctx, ghost);
        return s;
    }();
    restart_read(rdram, ctx, port);
    int32_t result = status;
    // No ghost file on the pak is not final yet: the free space decides whether one could be
    // created.
    if (status == not_found) {
        const uint32_t bytes = frame.address(4), entries = frame.address(8);
        if (recomp::call<int32_t>(get_free_space, rdram, ctx, port, bytes, entries) != ok) {
            result = other_error;
        } else if (recomp::read_s32(rdram, bytes) < static_cast<int32_t>(gf::size) ||
                   recomp::read_s32(rdram, entries) == 0) {
            result = no_room;
        }
    }
    set_result(ctx, result);
}

// (port, level, vehicle, racer value, time, node count, nodes) -> status: a new ghost
// file holding this one ghost.
RECOMP_FUNC void func_80074EB8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80074EB8", game::vram::func_80074EB8);
    const auto [port, level, vehicle, racer, time, count, nodes] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    // Refused before anything is allocated, since func_80074AA8 copies as many nodes as it is told
    // to.
    if (count < 0 || count > max_nodes) {
        set_result(ctx, other_error);
        return;
    }
    const uint32_t image = new_image(rdram, ctx, gf::size);
    if (image == 0) {
        set_result(ctx, other_error);
        return;
    }
    // The directory as stored_ghosts expects it for one ghost: entry 0 at slot 0, and entries 1 to
    // 6 free with the offset of slot 1, the end of the data.
    set_entry(rdram, image, 0, static_cast<uint8_t>(level), static_cast<uint8_t>(vehicle), slot_offset(0));
    for (uint32_t i = 1; i <= gf::ghosts; ++i) {
        set_entry(rdram, image, i, free_entry, 0, slot_offset(1));
    }
    recomp::call(func_80074AA8, rdram, ctx, image + slot_offset(0), racer, time, count, nodes);
    // The file gets its full size at once, with five empty slots, so later ghosts fit without the
    // file growing.
    const int32_t status = recomp::call<int32_t>(write_controller_pak_file, rdram, ctx, port, -1, ghost_create.name,
                                                 ghost_create.extension, image, int32_t{gf::size});
    release(rdram, ctx, image);
    set_result(ctx, status);
}

// (port, level, vehicle, racer value, time, node count, nodes) -> status. A stored ghost
// of the level and vehicle is replaced unless its time is better; else the ghost takes
// the first free slot.
RECOMP_FUNC void func_80075000(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80075000", game::vram::func_80075000);
    const auto [port, level, vehicle, racer, time, count, nodes] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    if (count < 0 || count > max_nodes) {
        set_result(ctx, other_error);
        return;
    }
    PakImage old = read_ghost_file(rdram, ctx, port, ghost_store_find, false);
    restart_read(rdram, ctx, port);
    // The look-up failed before a block was allocated, so there is nothing to release on this
    // path.
    if (old.absent) {
        set_result(ctx,
                   recomp::call<int32_t>(func_80074EB8, rdram, ctx, port, level, vehicle, racer, time, count, nodes));
        return;
    }
    // A lambda, so that all failures below still release the old image and restart the reading.
    const auto status = [&]() -> int32_t {
        if (old.status != ok) {
            return old.status;
        }
        if (recomp::read_u32(rdram, old.block + gf::magic) != magic_ghosts) {
            return other_error;
        }
        const int32_t used = stored_ghosts(rdram, old.block, old.size);
        if (used < 0) {
            return other_error;
        }
        int32_t t = -1;
        for (int32_t i = 0; i < used && t < 0; ++i) {
            const auto e = entry_at(old.block, uint32_t(i));
            if (recomp::read_u8(rdram, e + gf::entry_level) == static_cast<uint8_t>(level) &&
                recomp::read_u8(rdram, e + gf::entry_vehicle) == static_cast<uint8_t>(vehicle)) {
                // Times are compared as numbers with the lower one better. A stored 1000 beats a
                // new 1001, which returns ok without a write, while an equal time is replaced.
                if (recomp::read_s16(rdram, old.block + entry_offset(rdram, old.block, uint32_t(i)) + gs::time) <
                    time) {
                    return ok;
                }
                t = i;
            }
        }
        if (t < 0) {
            // A full file is an error only when no ghost matches, because a replacement needs no
            // new slot.
            if (used == static_cast<int32_t>(gf::ghosts)) {
                return ghosts_full;
            }
            t = used;
        }
        const uint32_t target = static_cast<uint32_t>(t);
        // A new ghost makes the data one slot longer; a replacement reuses its slot and moves
        // nothing.
        const uint32_t delta = t == used ? gs::size : 0;
        const uint32_t old_end = entry_offset(rdram, old.block, gf::ghosts);
        // The file is written back at its old size, so the added slot must already lie within it.
        if (old_end + delta > old.size) {
            return other_error;
        }
        const uint32_t image = new_image(rdram, ctx, old.size);
        if (image == 0) {
            return other_error;
        }
        // The end marker goes to the new end of the data, which keeps the layout that
        // stored_ghosts demands at the next read.
        set_entry(rdram, image, gf::ghosts, free_entry, 0, old_end + delta);
        for (uint32_t i = 0; i < gf::ghosts; ++i) {
            const uint32_t e = entry_at(old.block, i);
            const uint32_t from = entry_offset(rdram, old.block, i);
            // With two ghosts and a third added, entry 2 keeps its offset and the free entries 3
            // to 5 move up one slot, to the new end. In a replacement the shift is 0.
            const uint32_t to = from + (i > target ? delta : 0);
            set_entry(rdram, image, i, recomp::read_u8(rdram, e + gf::entry_level),
                      recomp::read_u8(rdram, e + gf::entry_vehicle), to);
            // The target is skipped because its slot is filled afresh below. Free entries have
            // equal neighbouring offsets, so their length is 0 and nothing is copied.
            if (i != target) {
                copy_bytes(rdram, ctx, old.block + from, image + to, entry_offset(rdram, old.block, i + 1) - from);
            }
        }
        recomp::call(func_80074AA8, rdram, ctx, image + entry_offset(rdram, image, target), racer, time, count, nodes);
        // Entered after the loop, which had put the old level and vehicle of this entry there; the
        // offset is read back and kept.
        set_entry(rdram, image, target, static_cast<uint8_t>(level), static_cast<uint8_t>(vehicle),
                  entry_offset(rdram, image, target));
        // The old file number makes this overwrite the existing file, with exactly as many bytes
        // as it had.
        const int32_t written =
            recomp::call<int32_t>(write_controller_pak_file, rdram, ctx, port, old.number, ghost_store_write.name,
                                  ghost_store_write.extension, image, static_cast<int32_t>(old.size));
        release(rdram, ctx, image);
        return written;
    }();
    release(rdram, ctx, old.block);
    restart_read(rdram, ctx, port);
    set_result(ctx, status);
}

// (port, entry 0-5) -> status: the ghosts after the entry move down one slot.
RECOMP_FUNC void func_800753D8(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800753D8", game::vram::func_800753D8);
    const auto [port, k_arg] = recomp::params<int32_t, int32_t>(rdram, ctx);
    // The index is used for entry k + 1 as well, so only 0 to 5 may pass.
    if (k_arg < 0 || k_arg >= static_cast<int32_t>(gf::ghosts)) {
        set_result(ctx, other_error);
        return;
    }
    const auto k = static_cast<uint32_t>(k_arg);
    PakImage old = read_ghost_file(rdram, ctx, port, ghost_erase_find, false);
    restart_read(rdram, ctx, port);
    const auto status = [&]() -> int32_t {
        if (old.status != ok) {
            return old.status;
        }
        if (recomp::read_u32(rdram, old.block + gf::magic) != magic_ghosts ||
            stored_ghosts(rdram, old.block, old.size) < 0) {
            return other_error;
        }
        const uint32_t start = entry_offset(rdram, old.block, k), next = entry_offset(rdram, old.block, k + 1);
        const uint32_t end = entry_offset(rdram, old.block, gf::ghosts);
        // One slot for a stored ghost. For a free entry start, next and end are equal, so this is
        // 0 and the file is written back with the same ghosts.
        const uint32_t d = next - start;
        const uint32_t image = new_image(rdram, ctx, old.size);
        if (image == 0) {
            return other_error;
        }
        // Takes the header with the directory and the ghosts before k as they are; only the
        // entries from k on need new values.
        copy_bytes(rdram, ctx, old.block, image, start);
        // Closes the gap: with three ghosts and k = 1, slot 2 is copied to slot 1, and the old
        // slot 2 stays cleared in the new image.
        copy_bytes(rdram, ctx, old.block + next, image + start, end - next);
        // Each entry takes over its successor, moved down by d. In the same example entry 1 gets
        // ghost 2 at the offset of slot 1, and entry 2 becomes free at the offset of slot 2. Entry
        // 5 inherits the old end marker and is thus free.
        for (uint32_t i = k; i < gf::ghosts; ++i) {
            const uint32_t e = entry_at(old.block, i + 1);
            set_entry(rdram, image, i, recomp::read_u8(rdram, e + gf::entry_level),
                      recomp::read_u8(rdram, e + gf::entry_vehicle), entry_offset(rdram, old.block, i + 1) - d);
        }
        // The marker copied with the header still has the old end. Entry 5 is free now and holds
        // the new one, so its offset is taken over.
        recomp::write_u16(rdram, entry_at(image, gf::ghosts) + gf::entry_offset,
                          static_cast<uint16_t>(entry_offset(rdram, image, gf::ghosts - 1)));
        const int32_t written =
            recomp::call<int32_t>(write_controller_pak_file, rdram, ctx, port, old.number, ghost_erase_write.name,
                                  ghost_erase_write.extension, image, static_cast<int32_t>(old.size));
        release(rdram, ctx, image);
        return written;
    }();
    release(rdram, ctx, old.block);
    restart_read(rdram, ctx, port);
    set_result(ctx, status);
}

// (port, 6 level bytes, 6 vehicle bytes, 6 racer bytes, 6 s16 times) -> status. A ghost
// that fails its checksum stops the list with 9.
RECOMP_FUNC void func_800756D4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800756D4", game::vram::func_800756D4);
    const auto [port, levels, vehicles, racers, times] =
        recomp::params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // Probed here so that a missing pak leaves the output arrays untouched; read_ghost_file is
    // then told not to probe again.
    if (const int32_t s = probe(rdram, ctx, port); s != ok) {
        restart_read(rdram, ctx, port);
        set_result(ctx, s);
        return;
    }
    // Defaults for all six places, so a pak without a ghost file gives a list of free entries next
    // to its status.
    for (uint32_t i = 0; i < gf::ghosts; ++i) {
        recomp::write_u8(rdram, levels + i, free_entry);
        recomp::write_u8(rdram, vehicles + i, 0);
        recomp::write_u8(rdram, racers + i, 0);
        recomp::write_s16(rdram, times + 2 * i, 0);
    }
    PakImage g = read_ghost_file(rdram, ctx, port, ghost_list, true);
    // Must pass before the loop, which uses the offsets to find the ghosts inside the block.
    if (g.status == ok && stored_ghosts(rdram, g.block, g.size) < 0) {
        g.status = other_error;
    }
    for (uint32_t i = 0; g.status == ok && i < gf::ghosts; ++i) {
        const uint8_t level = entry_level(rdram, g.block, i);
        if (level == free_entry) {
            // The place keeps its defaults, level 255 and zeros.
            continue;
        }
        const uint32_t ghost = g.block + entry_offset(rdram, g.block, i);
        // Each used entry has a whole slot after the layout check, so the slot size is the room to
        // test against. Places already filled before a bad ghost keep their values.
        if (!ghost_fits(rdram, ghost, gs::size) || !checksum_holds(rdram, ctx, ghost)) {
            g.status = other_error;
            break;
        }
        recomp::write_u8(rdram, levels + i, level);
        recomp::write_u8(rdram, vehicles + i, recomp::read_u8(rdram, entry_at(g.block, i) + gf::entry_vehicle));
        recomp::write_u8(rdram, racers + i, recomp::read_u8(rdram, ghost + gs::racer));
        recomp::write_s16(rdram, times + 2 * i, recomp::read_s16(rdram, ghost + gs::time));
    }
    release(rdram, ctx, g.block);
    restart_read(rdram, ctx, port);
    set_result(ctx, g.status);
}
