// The game's layer over the console SDK's controller-pak file system and motor calls:
// the start-up probe of the ports (and the rumble driver's starting state), the device
// probe, finding, sizing, reading, writing, deleting, copying and listing this game's
// files, free space, repair and reformat, and the conversion of names between ASCII and
// the pak's character codes. Every operation answers with a PakStatus; those that talk
// to a pak restart the controller read that the pak traffic interrupted before they
// return. Main game thread only.
#include <algorithm>
#include <cstdint>

#include "pak_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/controller_shims.h"

using namespace game::data::flow;

namespace {

namespace state = game::records::rumble_state;

// Four ports, so a port number fits two bits and a set of ports fits the low four bits of a byte:
// all_ports is 0x0F, and port 2 on its own is 1 << 2 = 4.
constexpr uint32_t ports = 4;
constexpr uint8_t all_ports = 0x0F;
constexpr int32_t pfs_ok = 0;
constexpr int32_t pfs_new_pack = 2;
constexpr int32_t pfs_id_unusable = 10; // what a rumble pak answers to the file system

} // namespace

namespace game::external {
// These SDK entry points are called through pointers that are read at each call, so pointing a
// slot at another routine changes every later call made through it. The reformat is the exception:
// reformat_controller_pak calls osPfsReFormat directly.
recomp_func_ptr os_pfs_is_plug = osPfsIsPlug_recomp;
recomp_func_ptr os_pfs_init = osPfsInit_recomp;
recomp_func_ptr os_motor_init = osMotorInit_recomp;
recomp_func_ptr os_motor_start = osMotorStart_recomp;
recomp_func_ptr os_motor_stop = osMotorStop_recomp;
recomp_func_ptr os_pfs_free_blocks = osPfsFreeBlocks_recomp;
recomp_func_ptr os_pfs_num_files = osPfsNumFiles_recomp;
recomp_func_ptr os_pfs_find_file = osPfsFindFile_recomp;
recomp_func_ptr os_pfs_file_state = osPfsFileState_recomp;
recomp_func_ptr os_pfs_allocate_file = osPfsAllocateFile_recomp;
recomp_func_ptr os_pfs_read_write_file = osPfsReadWriteFile_recomp;
recomp_func_ptr os_pfs_delete_file = osPfsDeleteFile_recomp;
recomp_func_ptr os_pfs_checker = osPfsChecker_recomp;
recomp_func_ptr os_cont_start_read_data = osContStartReadData_recomp;
} // namespace game::external

// Runs before the other pak operations: it stores the serial queue, gives the rumble driver its
// starting values, then sorts the plugged ports into the rumble mask and the controller-pak mask.
// A port whose device answers neither test ends up in neither mask.
RECOMP_FUNC void init_controller_paks(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_controller_paks", game::vram::init_controller_paks);
    using namespace game::external;
    const uint32_t queue = recomp::call<uint32_t>(si_mesg, rdram, ctx);
    recomp::write_u32(rdram, pak_si_queue, queue);
    recomp::write_u32(rdram, rumble_effect_table,
                      recomp::call<uint32_t>(get_misc_asset, rdram, ctx, rumble_effects_asset));
    recomp::write_u8(rdram, rumble_motor_mask, all_ports);
    recomp::write_u8(rdram, rumble_active_mask, all_ports);
    recomp::write_u8(rdram, rumble_armed, 1);
    recomp::write_s32(rdram, rumble_probe_timer, 0);
    recomp::write_s32(rdram, rumble_stop_frames, 1);
    recomp::write_u8(rdram, rumble_pak_mask, 0);
    recomp::write_u8(rdram, cpak_mask, 0);

    uint8_t plugged = 0;
    {
        // The SDK writes its port bits to game memory, so the byte lives in a game stack frame and
        // is copied out before the frame is given back at the closing brace.
        const recomp::StackFrame frame(ctx, 8);
        // The call's own answer is not looked at. Clearing the byte first means that a call that
        // writes nothing leaves every port counted as unplugged.
        recomp::write_u8(rdram, frame.address(), 0);
        recomp::call(os_pfs_is_plug, rdram, ctx, queue, frame.address());
        plugged = recomp::read_u8(rdram, frame.address());
    }
    for (uint32_t port = 0; port < ports; ++port) {
        const auto b = static_cast<uint8_t>(1u << port);
        const uint32_t s = rumble_states + state::size * port;
        // The rumble record is reset before the plug test, so an empty port also starts with no
        // effect (-1) and does not keep whatever was in memory.
        recomp::write_s16(rdram, s + state::effect, -1);
        recomp::write_s16(rdram, s + state::level, 0);
        recomp::write_s16(rdram, s + state::remaining, -1);
        recomp::write_s16(rdram, s + state::accumulator, 0);
        if ((plugged & b) == 0) {
            continue;
        }
        const uint32_t record = pak_fs + pak_fs_size * port;
        int32_t r = recomp::call<int32_t>(os_pfs_init, rdram, ctx, queue, record, port);
        // Answer 2 reports a pack that was changed, not a failure, so the init is repeated once
        // and the second answer decides what the port holds.
        if (r == pfs_new_pack) {
            r = recomp::call<int32_t>(os_pfs_init, rdram, ctx, queue, record, port);
        }
        // A rumble pak is recognised in two steps: the file system must refuse the device with 10,
        // and the motor init must then succeed. If the motor init fails as well, the port's bit
        // stays clear.
        if (r == pfs_id_unusable) {
            if (recomp::call<int32_t>(os_motor_init, rdram, ctx, queue, record, port) == 0) {
                recomp::write_u8(rdram, rumble_pak_mask,
                                 static_cast<uint8_t>(recomp::read_u8(rdram, rumble_pak_mask) | b));
            }
        } else if (r == pfs_ok) {
            recomp::write_u8(rdram, cpak_mask, static_cast<uint8_t>(recomp::read_u8(rdram, cpak_mask) | b));
        }
    }
    // The probes above used the same serial queue as the controllers, so the first controller read
    // is started only after the last port is done.
    recomp::call(game::external::os_cont_start_read_data, rdram, ctx, queue);
}

namespace game::pak {

uint32_t game_code(uint8_t* rdram, recomp_context* ctx) {
    // The language is tested before the television type, so Japanese gives NQMJ on any console.
    // The code is part of a file's identity on the pak: get_file_number searches with it and
    // write_controller_pak_file creates files with it, so a file stored under one code is not
    // found while another is in force.
    constexpr int32_t japanese = 3;
    if (recomp::call<int32_t>(get_language, rdram, ctx) == japanese) {
        return 0x4E514D4A; // "NQMJ"
    }
    return recomp::read_s32(rdram, game::data::tv_type) != 0 ? 0x4E514D45 /* "NQME" */ : 0x4E514D50 /* "NQMP" */;
}

} // namespace game::pak

namespace {

using namespace game::pak;

// The SDK's answer to a file look-up or a read, as a status.
int32_t read_status(int32_t r) {
    // Answers 1 and 11 both mean that nothing usable replied and become no_pak. Values without a
    // case become other_error; 6, for example, takes the default branch.
    switch (r) {
    case 0:
        return ok;
    case 1:
    case 11:
        return no_pak;
    case 3:
        return inconsistent;
    case 10:
        return id_unusable;
    case 5:
        return not_found;
    default:
        return other_error;
    }
}
// A write: as a read, except that "no such file" is an error of its own.
int32_t write_status(int32_t r) { return r == 5 ? other_error : read_status(r); }

// A repair or reformat answer.
int32_t repair_status(int32_t r) { return r == 0 ? ok : r == pfs_new_pack ? not_found : inconsistent; }

// The SDK's own answers. They are a different numbering from the PakStatus values and have to go
// through read_status, write_status or repair_status before they are returned to the game.
constexpr int32_t pfs_file_absent = 5;
constexpr int32_t pfs_pak_full = 7;
constexpr int32_t pfs_directory_full = 8;
constexpr int32_t pfs_no_answer = 11;
constexpr int32_t pfs_bad_data = 6;
constexpr int32_t pfs_inconsistent = 3;
constexpr uint32_t probe_tries = 5;
constexpr uint32_t drained_messages = 10;
// Byte offset of the count of waiting messages inside the SDK's message queue, after its two
// thread-list words.
constexpr uint32_t queue_valid_count = 8;
constexpr int32_t directory_entries = 16;
// One listed file takes 24 bytes: up to 16 name characters and a 0 in bytes 0 to 16, then up to 4
// extension characters and a 0 in bytes 18 to 22.
constexpr uint32_t list_entry_size = 24, list_extension = 18;
constexpr uint8_t hyphen = 45;
// Decoding looks up codes 1 to 65. Encoding compares with entry 0 on its own and then searches
// entries 1 to 64.
constexpr uint32_t charset_codes = 66, searched_codes = 65;

// Uses the same per-port record as pfs_init, so the motor and the file system take turns with it.
// An answer of 0 means that a motor replied.
int32_t motor_init(uint8_t* rdram, recomp_context* ctx, uint32_t queue, int32_t port) {
    return recomp::call<int32_t>(game::external::os_motor_init, rdram, ctx, queue, pak_record(port), port);
}
int32_t pfs_init(uint8_t* rdram, recomp_context* ctx, uint32_t queue, int32_t port) {
    return recomp::call<int32_t>(game::external::os_pfs_init, rdram, ctx, queue, pak_record(port), port);
}

// The file's state into a local record; the SDK's answer.
int32_t file_state_of(uint8_t* rdram, recomp_context* ctx, int32_t port, int32_t number, uint32_t state) {
    return recomp::call<int32_t>(game::external::os_pfs_file_state, rdram, ctx, pak_record(port), number, state);
}

// Pads `count` bytes of `data` with zeros up to the raised count in a block of its own;
// `data` itself when no padding is needed. 0 when the pool has no room.
uint32_t padded_copy(uint8_t* rdram, recomp_context* ctx, uint32_t data, uint32_t count, uint32_t raised) {
    // The caller can tell the two outcomes apart only by comparing addresses: a result equal to
    // `data` still belongs to the caller, and any other non-zero result is a pool block that has
    // to be released.
    if (count == raised) {
        return data;
    }
    const uint32_t block = alloc(rdram, ctx, raised);
    if (block != 0) {
        // The pak write takes `raised` bytes from one address, so without this copy it would read
        // past the caller's data. With a count of 300 raised to 512, bytes 0 to 299 are copied and
        // the 212 after them are zeros.
        for (uint32_t i = 0; i < raised; ++i) {
            recomp::write_u8(rdram, block + i, i < count ? recomp::read_u8(rdram, data + i) : 0);
        }
    }
    return block;
}

// A file's name and extension in pak codes: 16 codes and a 0 at `at`, 4 codes and a 0
// at `at` + coded_extension.
constexpr uint32_t coded_extension = 17, coded_names_size = 24;
void encode_names(uint8_t* rdram, recomp_context* ctx, uint32_t name, uint32_t extension, uint32_t at) {
    // Each conversion fills its whole field with zeros after the last code, so the SDK compares or
    // stores no leftover stack bytes. The name ends at byte 16 and the extension starts at 17, so
    // neither overwrites the other.
    recomp::call(string_to_font_codes, rdram, ctx, name, at, name_length);
    recomp::call(string_to_font_codes, rdram, ctx, extension, at + coded_extension, extension_length);
}

// Writes the names of a listed entry (or the copied file) from its state record.
void decode_names(uint8_t* rdram, recomp_context* ctx, uint32_t state, uint32_t name, uint32_t extension) {
    // The name buffer needs room for name_length + 1 bytes and the extension buffer for
    // extension_length + 1, because the terminating 0 is written in addition to the characters.
    recomp::call(font_codes_to_string, rdram, ctx, state + file_state::name, name, name_length);
    recomp::call(font_codes_to_string, rdram, ctx, state + file_state::extension, extension, extension_length);
}

} // namespace

// (port) -> the status of the device in the port.
RECOMP_FUNC void get_si_device_status(uint8_t* rdram, recomp_context* ctx) {
    // Most pak operations call this first and go on only with a status they can work with. It does
    // not restart the controller read itself, so the caller has to do that on every path, failures
    // included.
    const recomp::GameFunction tracked("get_si_device_status", game::vram::get_si_device_status);
    const int32_t port = recomp::arg<int32_t>(ctx, 0);
    const uint32_t queue = si_queue(rdram);
    // Before the paks are set up there is no serial queue to talk through (the fault
    // watcher may dump memory to a pak that early): no pak answers.
    if (queue == 0) {
        recomp::set_result(ctx, no_pak);
        return;
    }
    // Reads the count from game memory at each use, because the receive calls below change it.
    const auto pending = [&] { return recomp::read_s32(rdram, queue + queue_valid_count); };
    // With no message waiting, the motor is tried first, which settles a rumble pak without any
    // file-system traffic. If messages are waiting, they must be taken out before the queue is
    // used for pak traffic.
    if (pending() == 0 && motor_init(rdram, ctx, queue, port) == 0) {
        recomp::set_result(ctx, rumble_pak);
        return;
    }
    const recomp::StackFrame frame(ctx, 8);
    // A message left from an earlier controller read could be taken for the answer to a pak
    // request. The last argument, 0, makes the receive return at once instead of blocking, and the
    // limit of 10 ends the loop even if messages keep arriving.
    for (uint32_t k = 0; k < drained_messages && pending() != 0; ++k) {
        recomp::call(game::external::os_recv_mesg, rdram, ctx, queue, frame.address(), 0);
    }
    for (uint32_t tries = 0;;) {
        // The free-space query serves only as a probe: the byte count it writes to the scratch
        // frame is not used, just the answer.
        int32_t r =
            recomp::call<int32_t>(game::external::os_pfs_free_blocks, rdram, ctx, pak_record(port), frame.address());
        // The answer of pfs_init replaces the 5, so the tests below judge the fresh init. If that
        // is 5 again, the switch takes its default branch and the probe goes round once more.
        if (r == pfs_file_absent) {
            r = pfs_init(rdram, ctx, queue, port);
        }
        // When the motor does not answer, r is still 10 and falls through to the switch, which
        // reports id_unusable.
        if (r == pfs_id_unusable && motor_init(rdram, ctx, queue, port) == 0) {
            recomp::set_result(ctx, rumble_pak);
            return;
        }
        if (r == no_pak) {
            recomp::set_result(ctx, no_pak);
            return;
        }
        // After a changed pack the port is initialised again, because the new device may be a
        // rumble pak. Anything else reports not_found, even when this init succeeds, so operations
        // that require ok stop here.
        if (r == pfs_new_pack) {
            const bool rumble =
                pfs_init(rdram, ctx, queue, port) == pfs_id_unusable && motor_init(rdram, ctx, queue, port) == 0;
            recomp::set_result(ctx, rumble ? rumble_pak : not_found);
            return;
        }
        ++tries;
        switch (r) {
        case pfs_no_answer:
            recomp::set_result(ctx, no_pak);
            return;
        case pfs_bad_data:
            recomp::set_result(ctx, other_error);
            return;
        case pfs_ok:
        case pfs_inconsistent:
        case pfs_id_unusable:
            recomp::set_result(ctx, read_status(r));
            return;
        default:
            // Answers without a case are tried again. Passes one to four loop back to the
            // free-space query, and the fifth gives up with no_pak.
            if (tries == probe_tries) {
                recomp::set_result(ctx, no_pak);
                return;
            }
        }
    }
}

// (port) -> 0: the next controller read is started.
RECOMP_FUNC void start_reading_controller_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("start_reading_controller_data", game::vram::start_reading_controller_data);
    // The port argument is not read: one call restarts the read for all controllers.
    if (si_queue(rdram) != 0) { // nothing to restart before the paks are set up
        recomp::call(game::external::os_cont_start_read_data, rdram, ctx, si_queue(rdram));
    }
    recomp::set_result(ctx, 0);
}

// (port) -> the device status; a rumble pak is remembered in the rumble mask.
RECOMP_FUNC void check_for_rumble_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_for_rumble_pak", game::vram::check_for_rumble_pak);
    const int32_t port = recomp::arg<int32_t>(ctx, 0);
    const int32_t status = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port);
    if (status == rumble_pak) {
        // Only ever sets a bit; a port where no rumble pak is found keeps the bit it had. The mask
        // `port & 3` keeps the shift within the four ports.
        recomp::write_u8(rdram, rumble_pak_mask,
                         static_cast<uint8_t>(recomp::read_u8(rdram, rumble_pak_mask) | 1u << (port & 3)));
    }
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, status);
}

// (port, name, extension, number address) -> the look-up's status.
RECOMP_FUNC void get_file_number(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_file_number", game::vram::get_file_number);
    const auto [port, name, extension, number] = recomp::params<int32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // The SDK takes game addresses, so the coded names are built in a game stack frame, not in
    // host variables. Its 24 bytes hold 17 for the name and 5 for the extension.
    const recomp::StackFrame frame(ctx, coded_names_size);
    const uint32_t name_codes = frame.address(0), extension_codes = frame.address(coded_extension);
    encode_names(rdram, ctx, name, extension, name_codes);
    // The look-up neither probes the port nor restarts the controller read;
    // write_controller_pak_file does both around it. On success the SDK leaves the file's number
    // at the `number` address.
    const int32_t r =
        recomp::call<int32_t>(game::external::os_pfs_find_file, rdram, ctx, pak_record(port), uint32_t{company_code},
                              game_code(rdram, ctx), name_codes, extension_codes, number);
    recomp::set_result(ctx, read_status(r));
}

// (port, number, size address) -> 0 with the size in bytes, or 9 (size 0).
RECOMP_FUNC void get_file_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_file_size", game::vram::get_file_size);
    const auto [port, number, out] = recomp::params<int32_t, int32_t, uint32_t>(rdram, ctx);
    recomp::write_s32(rdram, out, 0);
    const recomp::StackFrame frame(ctx, file_state::size);
    if (file_state_of(rdram, ctx, port, number, frame.address()) != 0) {
        recomp::set_result(ctx, other_error);
        return;
    }
    recomp::write_u32(rdram, out, recomp::read_u32(rdram, frame.address() + file_state::file_size));
    recomp::set_result(ctx, ok);
}

// (port, number, buffer, count) -> the read's status.
RECOMP_FUNC void read_data_from_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("read_data_from_controller_pak", game::vram::read_data_from_controller_pak);
    const auto [port, number, buffer, count] = recomp::params<int32_t, int32_t, uint32_t, int32_t>(rdram, ctx);
    // The first 0 selects reading and the second is the starting offset, so a read always begins
    // at the start of the file. The count is passed on unchanged; the callers here give one page
    // or the size from the file's state.
    const int32_t r = recomp::call<int32_t>(game::external::os_pfs_read_write_file, rdram, ctx, pak_record(port),
                                            number, 0, 0, count, buffer);
    recomp::set_result(ctx, read_status(r));
}

// (port, number or -1, name, extension, data, count) -> status. The count is raised to
// whole pages, the added bytes zeros.
RECOMP_FUNC void write_controller_pak_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("write_controller_pak_file", game::vram::write_controller_pak_file);
    const auto [port, number, name, extension, data, count] =
        recomp::params<int32_t, int32_t, uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t found = frame.address();
    // The work sits in a lambda so that each early return still reaches the restart of the
    // controller read below it.
    const auto status = [&]() -> int32_t {
        if (const int32_t s = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port); s != ok) {
            return s;
        }
        // Rounds up to the next multiple of the page, which works only while the page is a power
        // of two. With a 256-byte page, 300 becomes 512 and 512 stays 512. A negative count is
        // treated as 0.
        const uint32_t raised = (static_cast<uint32_t>(std::max(count, 0)) + page - 1) & ~(page - 1);
        const int32_t look = recomp::call<int32_t>(get_file_number, rdram, ctx, port, name, extension, found);
        if (look == ok) {
            // A number of -1 accepts whatever file already has this name and overwrites it. Any
            // other number must be the one the look-up found, so a caller cannot write to a file
            // under a different name.
            if (number != -1 && number != recomp::read_s32(rdram, found)) {
                return other_error;
            }
        } else if (look == not_found) {
            // A caller that names a file number expects the file to exist, so a new one is created
            // only for -1.
            if (number != -1) {
                return other_error;
            }
            const recomp::StackFrame codes(ctx, coded_names_size);
            encode_names(rdram, ctx, name, extension, codes.address(0));
            const int32_t r = recomp::call<int32_t>(game::external::os_pfs_allocate_file, rdram, ctx, pak_record(port),
                                                    uint32_t{company_code}, game_code(rdram, ctx), codes.address(0),
                                                    codes.address(coded_extension), raised, found);
            // A full pak and a full directory are different SDK answers, but both mean the file
            // cannot be added, so the caller gets a single no_room.
            if (r == pfs_pak_full || r == pfs_directory_full) {
                return no_room;
            }
            if (r != 0) {
                return other_error;
            }
        } else {
            return look;
        }
        const uint32_t source = padded_copy(rdram, ctx, data, static_cast<uint32_t>(std::max(count, 0)), raised);
        if (source == 0) {
            return other_error;
        }
        // `found` holds the file's number, from either the look-up or the allocation. The 1
        // selects writing, from offset 0. An existing file keeps the size it was created with, as
        // nothing here resizes it.
        const int32_t r = recomp::call<int32_t>(game::external::os_pfs_read_write_file, rdram, ctx, pak_record(port),
                                                recomp::read_s32(rdram, found), 1, 0, raised, source);
        // Only a padded copy is released; the caller's own buffer stays with the caller.
        if (source != data) {
            release(rdram, ctx, source);
        }
        return write_status(r);
    }();
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, status);
}

// (port, number) -> status with the port.
RECOMP_FUNC void delete_file(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("delete_file", game::vram::delete_file);
    const auto [port, number] = recomp::params<int32_t, int32_t>(rdram, ctx);
    int32_t status = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port);
    if (status == ok) {
        // Set to failure in advance, so that both a failed state read and a failed delete report
        // other_error.
        status = other_error;
        const recomp::StackFrame frame(ctx, file_state::size);
        const uint32_t state = frame.address();
        // The SDK deletes by codes and names, not by number, so these are first read from the
        // file's state. Because they come from the file and not from game_code, files of other
        // games can be deleted too.
        if (file_state_of(rdram, ctx, port, number, state) == 0 &&
            recomp::call<int32_t>(game::external::os_pfs_delete_file, rdram, ctx, pak_record(port),
                                  uint32_t{recomp::read_u16(rdram, state + file_state::company_code)},
                                  recomp::read_u32(rdram, state + file_state::game_code), state + file_state::name,
                                  state + file_state::extension) == 0) {
            status = ok;
        }
    }
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, with_port(status, port));
}

// (source port, number, destination port) -> status with the port that failed. The copy
// carries this game's codes.
RECOMP_FUNC void copy_controller_pak_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("copy_controller_pak_data", game::vram::copy_controller_pak_data);
    const auto [source, number, destination] = recomp::params<int32_t, int32_t, int32_t>(rdram, ctx);
    const recomp::StackFrame frame(ctx, file_state::size + 24);
    // One frame holds three parts: the state record, then the decoded name (17 bytes), then the
    // extension 18 bytes after the name's start (5 bytes). The last two use 23 of the 24 extra
    // bytes.
    const uint32_t state = frame.address(), name = state + file_state::size, extension = name + 18;
    const int32_t status = [&]() -> int32_t {
        if (const int32_t s = recomp::call<int32_t>(get_si_device_status, rdram, ctx, source); s != ok) {
            return with_port(s, source);
        }
        if (file_state_of(rdram, ctx, source, number, state) != 0) {
            return with_port(other_error, source);
        }
        const uint32_t size = recomp::read_u32(rdram, state + file_state::file_size);
        const uint32_t block = alloc(rdram, ctx, size);
        if (block == 0) {
            return with_port(other_error, source);
        }
        // The whole file is held in memory before the destination is touched, so a failed read
        // leaves the destination pak unchanged.
        const int32_t read = recomp::call<int32_t>(read_data_from_controller_pak, rdram, ctx, source, number, block,
                                                   static_cast<int32_t>(size));
        restart_read(rdram, ctx, source);
        if (read != ok) {
            release(rdram, ctx, block);
            return with_port(read, source);
        }
        // The names are decoded to ASCII because write_controller_pak_file takes text and encodes
        // it again.
        decode_names(rdram, ctx, state, name, extension);
        // With -1, a file of the same name on the destination is overwritten and a missing one is
        // created. The call probes the destination port itself, so a missing or full pak there
        // comes back in its status.
        const int32_t written = recomp::call<int32_t>(write_controller_pak_file, rdram, ctx, destination, -1, name,
                                                      extension, block, static_cast<int32_t>(size));
        release(rdram, ctx, block);
        return with_port(written, destination);
    }();
    restart_read(rdram, ctx, source);
    recomp::set_result(ctx, status);
}

// (port, free bytes address or 0, free entries address or 0) -> status with the port.
RECOMP_FUNC void get_free_space(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_free_space", game::vram::get_free_space);
    const auto [port, bytes, entries] = recomp::params<int32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t status = [&]() -> int32_t {
        if (const int32_t s = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port); s != ok) {
            return s;
        }
        // An address of 0 skips its query, so a caller can ask for only one of the two figures.
        if (bytes != 0 &&
            recomp::call<int32_t>(game::external::os_pfs_free_blocks, rdram, ctx, pak_record(port), bytes) != 0) {
            return other_error;
        }
        if (entries != 0) {
            const recomp::StackFrame frame(ctx, 8);
            // The SDK writes the directory's capacity to the first word and the number of files in
            // use to the second; only the second is needed here.
            if (recomp::call<int32_t>(game::external::os_pfs_num_files, rdram, ctx, pak_record(port), frame.address(0),
                                      frame.address(4)) != 0) {
                return other_error;
            }
            const int32_t used = recomp::read_s32(rdram, frame.address(4));
            // Sixteen entries less those in use: 5 files leave 11. A count of 16 or more gives 0,
            // not a negative number.
            recomp::write_s32(rdram, entries, used >= directory_entries ? 0 : directory_entries - used);
        }
        return ok;
    }();
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, with_port(status, port));
}

// (port, capacity, names, extensions, sizes, types) -> status. The decoded names live in
// one block until the next list or cpak_free_files.
RECOMP_FUNC void get_controller_pak_file_list(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_controller_pak_file_list", game::vram::get_controller_pak_file_list);
    const auto [port, capacity, names, extensions, sizes, types] =
        recomp::params<int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const int32_t status = [&]() -> int32_t {
        if (const int32_t s = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port); s != ok) {
            return with_port(s, port);
        }
        const recomp::StackFrame frame(ctx, 8 + file_state::size);
        if (recomp::call<int32_t>(game::external::os_pfs_num_files, rdram, ctx, pak_record(port), frame.address(0),
                                  frame.address(4)) != 0) {
            return with_port(other_error, port);
        }
        // The limit is the directory's capacity, not the number of files in use, because deleted
        // files leave gaps and a file can sit in any slot. It is also held to the caller's
        // capacity and never falls below 0.
        const int32_t count = std::max(0, std::min(recomp::read_s32(rdram, frame.address(0)), capacity));
        // The previous list is freed only once the pak has answered, so a failed probe leaves the
        // old names valid. After this call, pointers from the earlier list must not be used.
        recomp::call(cpak_free_files, rdram, ctx);
        uint32_t block = 0;
        if (count > 0) {
            block = alloc(rdram, ctx, list_entry_size * static_cast<uint32_t>(count));
            if (block == 0) {
                return with_port(other_error, port);
            }
            clear(rdram, block, list_entry_size * static_cast<uint32_t>(count));
        }
        // Stored before the entries are filled, so that cpak_free_files can release the block even
        // if the loop below stops early. It is 0 when there is nothing to list.
        recomp::write_u32(rdram, pak_file_list_buffer, block);
        // Covers the caller's full capacity, not just `count`, so rows past the last slot read as
        // no name, size 0 and type_none.
        for (int32_t i = 0; i < capacity; ++i) {
            const auto at = 4 * static_cast<uint32_t>(i);
            const uint32_t entry = block + list_entry_size * static_cast<uint32_t>(i);
            recomp::write_u32(rdram, names + at, i < count ? entry : 0);
            recomp::write_u32(rdram, extensions + at, i < count ? entry + list_extension : 0);
            recomp::write_s32(rdram, sizes + at, 0);
            recomp::write_u8(rdram, types + static_cast<uint32_t>(i), type_none);
        }
        const uint32_t state = frame.address(8);
        for (int32_t i = 0; i < count; ++i) {
            const auto at = 4 * static_cast<uint32_t>(i);
            const int32_t r = file_state_of(rdram, ctx, port, i, state);
            // An empty slot is normal: its name pointer goes back to 0, which marks the row as
            // unused, and the listing continues.
            if (r == pfs_file_absent) {
                recomp::write_u32(rdram, names + at, 0);
                continue;
            }
            if (r != 0) {
                return other_error;
            }
            const uint32_t entry = block + list_entry_size * static_cast<uint32_t>(i);
            decode_names(rdram, ctx, state, entry, entry + list_extension);
            recomp::write_u32(rdram, sizes + at, recomp::read_u32(rdram, state + file_state::file_size));
            uint8_t type = type_other;
            // Both codes must match before the file is opened. Files of other games stay
            // type_other without the extra pak read that get_file_type makes.
            if (recomp::read_u32(rdram, state + file_state::game_code) == game_code(rdram, ctx) &&
                recomp::read_u16(rdram, state + file_state::company_code) == company_code) {
                type = static_cast<uint8_t>(recomp::call<uint32_t>(get_file_type, rdram, ctx, port, i));
            }
            recomp::write_u8(rdram, types + static_cast<uint32_t>(i), type);
        }
        return ok;
    }();
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, status);
}

RECOMP_FUNC void cpak_free_files(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cpak_free_files", game::vram::cpak_free_files);
    // The names and extensions handed out by the list point into this block and go stale here.
    // Zeroing the stored address keeps a second call from releasing the same block again.
    release(rdram, ctx, recomp::read_u32(rdram, pak_file_list_buffer));
    recomp::write_u32(rdram, pak_file_list_buffer, 0);
}

// (port, number) -> the file's kind by its first word; 6 when it cannot be read.
RECOMP_FUNC void get_file_type(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_file_type", game::vram::get_file_type);
    const auto [port, number] = recomp::params<int32_t, int32_t>(rdram, ctx);
    uint8_t type = type_other;
    if (const uint32_t block = alloc(rdram, ctx, page); block != 0) {
        // One page is read although only the first word is used. A failed allocation, a failed
        // read and an unknown first word all leave the type at type_other.
        if (recomp::call<int32_t>(read_data_from_controller_pak, rdram, ctx, port, number, block, int32_t{page}) ==
            ok) {
            switch (recomp::read_u32(rdram, block)) {
            case magic_game_data:
                type = type_game_data;
                break;
            case magic_ghosts:
                type = type_ghosts;
                break;
            case magic_time_data:
                type = type_time_data;
                break;
            default:
                break;
            }
        }
        release(rdram, ctx, block);
    }
    recomp::set_result(ctx, uint32_t{type});
}

// (port) -> status. A port holding nothing to repair answers with its probe status.
RECOMP_FUNC void repair_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("repair_controller_pak", game::vram::repair_controller_pak);
    const int32_t port = recomp::arg<int32_t>(ctx, 0);
    int32_t status = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port);
    // An inconsistent pak is let through as well as a good one, since that is the state the
    // checker is there to repair.
    if (status == ok || status == inconsistent) {
        status = repair_status(recomp::call<int32_t>(game::external::os_pfs_checker, rdram, ctx, pak_record(port)));
    }
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, status);
}

// (port) -> status. A port holding nothing to reformat answers with its probe status.
RECOMP_FUNC void reformat_controller_pak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reformat_controller_pak", game::vram::reformat_controller_pak);
    const int32_t port = recomp::arg<int32_t>(ctx, 0);
    int32_t status = recomp::call<int32_t>(get_si_device_status, rdram, ctx, port);
    // Accepts one status more than the repair does: a pak whose identification cannot be used can
    // still be formatted afresh.
    if (status == ok || status == inconsistent || status == id_unusable) {
        status =
            repair_status(recomp::call<int32_t>(osPfsReFormat, rdram, ctx, pak_record(port), si_queue(rdram), port));
    }
    restart_read(rdram, ctx, port);
    recomp::set_result(ctx, status);
}

// (codes, out, n) -> out: at most n characters and a terminating 0 (n + 1 bytes).
RECOMP_FUNC void font_codes_to_string(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("font_codes_to_string", game::vram::font_codes_to_string);
    const auto [codes, out, n] = recomp::params<uint32_t, uint32_t, int32_t>(rdram, ctx);
    int32_t i = 0;
    for (; i < n; ++i) {
        const uint8_t code = recomp::read_u8(rdram, codes + static_cast<uint32_t>(i));
        if (code == 0) {
            break;
        }
        // Codes of 66 and above have no table entry and become a hyphen, which keeps the read
        // inside the table.
        recomp::write_u8(rdram, out + static_cast<uint32_t>(i),
                         code < charset_codes ? recomp::read_u8(rdram, pak_charset + code) : hyphen);
    }
    // Carries on from where the loop above stopped and zeroes the rest, up to and including byte
    // n. With n = 16 and three codes before the 0, bytes 3 to 16 are cleared, so `out` must have n
    // + 1 bytes.
    for (; i <= n; ++i) {
        recomp::write_u8(rdram, out + static_cast<uint32_t>(i), 0);
    }
    recomp::set_result(ctx, out);
}

// (text, out, n) -> out: the codes of at most n characters (a character the table lacks
// is left out) and a terminating 0.
RECOMP_FUNC void string_to_font_codes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("string_to_font_codes", game::vram::string_to_font_codes);
    const auto [text, out, n] = recomp::params<uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint8_t first = recomp::read_u8(rdram, pak_charset);
    int32_t o = 0;
    // Input and output positions move separately: `consumed` counts characters read, while `o`
    // advances only when a code is kept. `o` therefore never passes `consumed`, and the codes stay
    // within the first n bytes.
    for (int32_t consumed = 0; consumed < n; ++consumed) {
        const uint8_t c = recomp::read_u8(rdram, text + static_cast<uint32_t>(consumed));
        if (c == 0) {
            break;
        }
        // The slot is zeroed before the search. For a character the table lacks, `o` does not move
        // and the next character reuses the slot, so three characters with an unknown one in the
        // middle give two adjacent codes.
        recomp::write_u8(rdram, out + static_cast<uint32_t>(o), 0);
        // The table's first character has code 0, which the line above has already written, so
        // only the position moves on.
        if (c == first) {
            ++o;
            continue;
        }
        for (uint32_t code = 1; code < searched_codes; ++code) {
            if (recomp::read_u8(rdram, pak_charset + code) == c) {
                recomp::write_u8(rdram, out + static_cast<uint32_t>(o), static_cast<uint8_t>(code));
                ++o;
                break;
            }
        }
    }
    // Zeroes everything after the last code up to byte n, which terminates the text and also gives
    // fixed-length names the same padding each time they are encoded.
    for (; o <= n; ++o) {
        recomp::write_u8(rdram, out + static_cast<uint32_t>(o), 0);
    }
    recomp::set_result(ctx, out);
}
