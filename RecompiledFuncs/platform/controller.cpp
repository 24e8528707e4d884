// The game's controller module: one controller read in flight at all times, the four
// ports' pads with the previous frame's kept for pressed and released edges, the map
// from players to ports, the stick clamp, and the save-memory requests carried out
// between two reads while the serial interface is idle. Only the main game thread
// calls it.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/controller_shims.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data;

namespace {

constexpr uint32_t os_event_si = 5;
constexpr int32_t mesg_no_block = 0;
// A bit tested in the error byte of port 0's status; input_init treats it the same as a missing
// controller.
constexpr uint8_t cont_no_response = 8;

// Players and their ports are 0 to 3; other values wrap into that range rather than
// reaching past the four-entry tables.
uint32_t port_of(const uint8_t* rdram, int32_t player) {
    // Both masks matter: the first wraps the player (5 reads entry 1, -1 reads entry 3), the
    // second keeps a stored byte above 3 from indexing past the four pads.
    return recomp::read_u8(rdram, player_ports + (static_cast<uint32_t>(player) & 3u)) & 3u;
}

// Within a record the 16-bit buttons sit at offset 0, the signed stick x at 2 and the signed stick
// y at 3.
uint32_t pad(uint32_t records, uint32_t port) { return records + port * pad_record_size; }

// The pending requests in their fixed order: reads first, so that a read and a write
// of one area in the same frame write back what was just read.
void carry_out(uint8_t* rdram, recomp_context* ctx, uint32_t pending) {
    namespace request = game::data::flow::request;
    // One settings address serves the times and the single-file calls below, so a read lands in
    // the same memory a later write takes its data from.
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // Two bits name the file for both the write and the erase, so one request word cannot write
    // one file and erase another.
    const uint32_t file = (pending >> request::write_file_shift) & 3;
    if ((pending & request::read_times) != 0) {
        recomp::call(read_eeprom_data, rdram, ctx, settings, pending & request::read_times);
    }
    // A zero table address skips the whole read and a zero entry skips only that file; n still
    // advances, so the later copies keep their own file numbers.
    if ((pending & request::read_all_files) != 0) {
        const uint32_t files = recomp::call<uint32_t>(get_all_save_files_ptr, rdram, ctx);
        for (uint32_t n = 0; files != 0 && n < game::data::flow::save_file_count; ++n) {
            const uint32_t copy = recomp::read_u32(rdram, files + 4 * n);
            if (copy != 0) {
                recomp::call(read_save_file, rdram, ctx, n, copy);
            }
        }
    }
    if ((pending & request::read_file) != 0) {
        recomp::call(read_save_file, rdram, ctx, (pending >> request::read_file_shift) & 3, settings);
    }
    // The write bits are handed over shifted down by 4, whereas the read call above gets its bits
    // in place.
    if ((pending & request::write_times) != 0) {
        recomp::call(write_eeprom_data, rdram, ctx, settings, (pending & request::write_times) >> 4);
    }
    if ((pending & request::write_file) != 0) {
        recomp::call(write_save_data, rdram, ctx, file, settings);
    }
    // This runs after the write and with the same file number, so a word that asks for both ends
    // with the erase.
    if ((pending & request::erase_file) != 0) {
        recomp::call(erase_save_file, rdram, ctx, file, settings);
    }
    if ((pending & request::read_settings) != 0) {
        recomp::call(read_eeprom_settings, rdram, ctx, recomp::call<uint32_t>(get_eeprom_settings_pointer, rdram, ctx));
    }
    if ((pending & request::write_settings) != 0) {
        recomp::call(write_eeprom_settings, rdram, ctx,
                     recomp::call<uint32_t>(get_eeprom_settings_pointer, rdram, ctx));
    }
}

} // namespace

// Hands out the address of the queue itself; no message is taken from it.
RECOMP_FUNC void si_mesg(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("si_mesg", game::vram::si_mesg);
    set_result(ctx, si_queue);
}

// 0 when a controller answers in port 0, else -1 with the no-controller flag set.
RECOMP_FUNC void input_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_init", game::vram::input_init);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t bit_pattern = frame.address(0);
    using namespace game::external;
    // The queue has to exist before the event is tied to it. One slot is enough because a new read
    // starts only after the message of the last one was received.
    recomp::call(os_create_mesg_queue, rdram, ctx, si_queue, si_message_buffer, 1);
    recomp::call(os_set_event_mesg, rdram, ctx, os_event_si, si_queue, recomp::read_u32(rdram, si_event_message));
    recomp::call(osContInit_recomp, rdram, ctx, si_queue, bit_pattern, controller_status);
    // Starts the first read. Without it input_update would find no message, and since it starts
    // the next read only after receiving one, the pads would stay as they are.
    recomp::call(osContStartReadData_recomp, rdram, ctx, si_queue);
    recomp::call(input_assign_players, rdram, ctx);
    recomp::write_s32(rdram, no_controller, 0);
    const uint8_t present = recomp::read_u8(rdram, bit_pattern);
    const uint8_t error = recomp::read_u8(rdram, controller_status + 3);
    // Only port 0 counts: a presence pattern of binary 0010, a pad in port 1 alone, still sets the
    // flag and returns -1.
    if ((present & 1) == 0 || (error & cont_no_response) != 0) {
        recomp::write_s32(rdram, no_controller, 1);
        set_result(ctx, -1);
        return;
    }
    set_result(ctx, 0);
}

// (save request word, frames elapsed) -> the request still pending.
RECOMP_FUNC void input_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_update", game::vram::input_update);
    uint32_t request = arg<uint32_t>(ctx, 0);
    const int32_t frames = arg<int32_t>(ctx, 1);
    using namespace game::external;
    // The receive does not wait. With no message the read is still in flight, so the pads stay as
    // they were and the request goes back to the caller, who has to pass it in again.
    if (recomp::call<int32_t>(os_recv_mesg, rdram, ctx, si_queue, 0, mesg_no_block) == 0) {
        // The copy must come before the new data is fetched, since that call overwrites
        // pad_current and the old state would be lost for the edges.
        for (uint32_t i = 0; i < controller_ports * pad_record_size; ++i) {
            recomp::write_u8(rdram, pad_previous + i, recomp::read_u8(rdram, pad_current + i));
        }
        recomp::call(osContGetReadData_recomp, rdram, ctx, pad_current);
        // Here one read has finished and the next has not started, which is the gap the save calls
        // need. Clearing the word makes the function return 0, which tells the caller that the
        // request was carried out.
        if (request != 0) {
            carry_out(rdram, ctx, request);
            request = 0;
        }
        recomp::call(rumble_update, rdram, ctx, frames);
        // Comes last, after the save and rumble calls, because from here on the serial interface
        // is busy again.
        recomp::call(osContStartReadData_recomp, rdram, ctx, si_queue);
    }
    const bool none = recomp::read_s32(rdram, no_controller) != 0;
    for (uint32_t port = 0; port < controller_ports; ++port) {
        // With no controller flagged, the buttons of all four ports are cleared each frame, so
        // nothing counts as held or newly pressed. The stick bytes are left alone.
        if (none) {
            recomp::write_u16(rdram, pad(pad_current, port), 0);
        }
        const uint16_t now = recomp::read_u16(rdram, pad(pad_current, port));
        const uint16_t before = recomp::read_u16(rdram, pad(pad_previous, port));
        // With before = 0x8000 and now = 0x9000, pressed is 0x1000 and released is 0. The results
        // are stored by port; input_pressed and input_released turn a player into a port when they
        // read them.
        recomp::write_u16(rdram, buttons_pressed + 2 * port, static_cast<uint16_t>(now & ~before));
        recomp::write_u16(rdram, buttons_released + 2 * port, static_cast<uint16_t>(before & ~now));
    }
    set_result(ctx, request);
}

// Resets the map so that player n uses port n.
RECOMP_FUNC void input_assign_players(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("input_assign_players", game::vram::input_assign_players);
    for (uint32_t player = 0; player < controller_ports; ++player) {
        recomp::write_u8(rdram, player_ports + player, static_cast<uint8_t>(player));
    }
}

// Joined ports take the first player numbers in port order, the others follow.
RECOMP_FUNC void charselect_assign_players(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_assign_players", game::vram::charselect_assign_players);
    const uint32_t joined = arg<uint32_t>(ctx, 0);
    uint32_t player = 0;
    // Two passes over the ports, joined first. With ports 1 and 3 joined the map becomes 1, 3, 0,
    // 2. Each port matches in exactly one pass, so all four entries are written once.
    for (const bool wanted : {true, false}) {
        for (uint32_t port = 0; port < controller_ports; ++port) {
            if ((recomp::read_u8(rdram, joined + port) != 0) == wanted) {
                recomp::write_u8(rdram, player_ports + player++, static_cast<uint8_t>(port));
            }
        }
    }
}

RECOMP_FUNC void input_player_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_player_id", game::vram::input_player_id);
    set_result(ctx, recomp::read_u8(rdram, player_ports + (arg<uint32_t>(ctx, 0) & 3u)));
}

// Only the map changes. The pads and edges stay stored by port, so players 0 and 1 trade their
// held and pressed buttons at once.
RECOMP_FUNC void input_swap_id(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("input_swap_id", game::vram::input_swap_id);
    const uint8_t first = recomp::read_u8(rdram, player_ports);
    recomp::write_u8(rdram, player_ports, recomp::read_u8(rdram, player_ports + 1));
    recomp::write_u8(rdram, player_ports + 1, first);
}

RECOMP_FUNC void input_held(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_held", game::vram::input_held);
    set_result(ctx, recomp::read_u16(rdram, pad(pad_current, port_of(rdram, arg<int32_t>(ctx, 0)))));
}

RECOMP_FUNC void input_pressed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_pressed", game::vram::input_pressed);
    set_result(ctx, recomp::read_u16(rdram, buttons_pressed + 2 * port_of(rdram, arg<int32_t>(ctx, 0))));
}

RECOMP_FUNC void input_released(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_released", game::vram::input_released);
    set_result(ctx, recomp::read_u16(rdram, buttons_released + 2 * port_of(rdram, arg<int32_t>(ctx, 0))));
}

// A dead zone of 7 either side, then the rest shifted towards 0 and held to 70.
RECOMP_FUNC void input_clamp_stick_mag(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_clamp_stick_mag", game::vram::input_clamp_stick_mag);
    // Only the low byte counts, taken as signed: 0xF6 becomes -10.
    const int32_t v = static_cast<int8_t>(arg<uint32_t>(ctx, 0));
    int32_t out = 0;
    // The offset is 8 while the test is against 7, so 8 still gives 0, 9 gives 1, 78 gives 70 and
    // 127 is held to 70. The negative side mirrors this.
    if (v > 7) {
        out = v - 8 > 70 ? 70 : v - 8;
    } else if (v < -7) {
        out = v + 8 < -70 ? -70 : v + 8;
    }
    set_result(ctx, static_cast<int8_t>(out));
}

RECOMP_FUNC void input_clamp_stick_x(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_clamp_stick_x", game::vram::input_clamp_stick_x);
    const uint32_t record = pad(pad_current, port_of(rdram, arg<int32_t>(ctx, 0)));
    // The byte is read as signed so that a stick pushed the negative way keeps its sign through
    // the clamp.
    set_result(ctx, recomp::call<int8_t>(input_clamp_stick_mag, rdram, ctx, recomp::read_s8(rdram, record + 2)));
}

RECOMP_FUNC void input_clamp_stick_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("input_clamp_stick_y", game::vram::input_clamp_stick_y);
    const uint32_t record = pad(pad_current, port_of(rdram, arg<int32_t>(ctx, 0)));
    set_result(ctx, recomp::call<int8_t>(input_clamp_stick_mag, rdram, ctx, recomp::read_s8(rdram, record + 3)));
}
