// The save options (MenuId 14): the game's saved data moved between the cartridge and
// controller paks. A row of sources (cartridge files in use, the cartridge times, the
// other cartridge data, the notes on controller 1's pak), then a row of destinations
// that fit the chosen source, a confirmation and the copy, delete or erase. Pak
// problems open a message whose answer decides how the menu goes on. On this host no
// pak is present, so only the cartridge entries appear.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "save_options_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::menus::save_menu;

namespace entry = game::records::save_menu_entry;
namespace settings = game::records::settings;

namespace {

// The sign of menu_choice_timer picks the next menu: at 31 or more the loop opens ghost_menu, at
// -31 or less options_menu.
constexpr int32_t ghost_menu = 24;
constexpr int32_t options_menu = 12;
constexpr int32_t leave_after = 31;
// Drawing stops before the menu is freed: timer values 20 to 30, and -20 to -30, are neither drawn
// nor freed yet, so the last frames of a transition run without savemenu_render.
constexpr int32_t drawn_above = -20;
constexpr int32_t drawn_below = 20;
constexpr int32_t wait_after_entry = 10; // state 1 ends once its counter passes this
// The counter starts at 0 on the confirmation and is raised before the test, so the write runs on
// the fourth frame in state_writing, when it reaches 4.
constexpr int32_t wait_before_write = 3;
// A finished write enters state_waiting with the counter at 6 instead of 0, so the new listing
// comes after five frames (7, 8, 9, 10, 11) rather than eleven.
constexpr int32_t wait_after_write = 6;
constexpr uint32_t pak_listing_calls = 8; // listings of one frame while a pak keeps changing
constexpr uint32_t pak_notes_listed = 16;
// Index into the same pointer table as the cartridge slots. This record takes a pak's game file
// while its summary is read or while it goes from pak to pak, which leaves the current progress
// untouched.
constexpr uint32_t scratch_record = 3;
constexpr uint32_t adventure_two_flag = 0x4;
constexpr uint32_t message_box = 7;
// The position is the image's place in save_menu_images, the value its index in menu_asset_ptrs:
// image 2 takes asset 75. The order matters and must not be sorted.
constexpr int32_t assets_of_images[save_menu_image_count] = {71, 72, 75, 74, 73, 70};

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
uint32_t u32(const uint8_t* rdram, uint32_t at) { return recomp::read_u32(rdram, at); }

// menu_save_files is a table of 4-byte console addresses, so file 2 is found through the word at
// offset 8.
uint32_t save_file(const uint8_t* rdram, uint32_t f) { return u32(rdram, menu_save_files + 4 * f); }
// A non-zero new_game byte means an empty slot. Both rows rest on this byte, so mirror_progress
// clears it after a copy and the erase in savemenu_write sets it.
bool file_empty(const uint8_t* rdram, uint32_t f) {
    return recomp::read_u8(rdram, save_file(rdram, f) + settings::new_game) != 0;
}
// The balloons field holds an address, not a number: the count is the first halfword it points at.
int16_t balloon_count(const uint8_t* rdram, uint32_t record) {
    return recomp::read_s16(rdram, u32(rdram, record + settings::balloons));
}

// The size comes from a game function without arguments, passed in by the caller, so one helper
// serves game, time and ghost data.
int32_t file_size(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr size) {
    return recomp::call<int32_t>(size, rdram, ctx);
}

// A row of entries: its block, its count word, and room for 80.
class Row {
public:
    // Keeps addresses, not the count itself. The count is read from console memory at each use, so
    // entries that savemenu_check_space or savemenu_blank_save_destination append to the same row
    // are seen by a Row made before the call.
    Row(uint8_t* rdram, uint32_t entries, uint32_t count_at) : rdram_(rdram), entries_(entries), count_at_(count_at) {}
    // The cast turns a negative count into a huge one, so full() holds for it and add() writes
    // nothing.
    uint32_t count() const { return static_cast<uint32_t>(s32(rdram_, count_at_)); }
    bool full() const { return count() >= save_menu_row_entries; }
    // The place after the last committed entry. It has no bounds check: on a full row it points
    // past the block, so callers test full() first.
    uint32_t next() const { return entries_ + entry::size * count(); }
    // The next entry with its kind set, or 0 when the row is full.
    uint32_t add(uint8_t kind) {
        if (full()) {
            return 0;
        }
        // The count does not change here. Until commit() the entry is provisional, and a caller
        // that gives up simply leaves it for the next add() to overwrite; its other fields keep
        // whatever the block held before.
        const uint32_t at = next();
        recomp::write_u8(rdram_, at + entry::kind, kind);
        return at;
    }
    // Must follow a successful add(), once the fields are filled in, since it raises the count
    // without a bounds check.
    void commit() { put(rdram_, count_at_, s32(rdram_, count_at_) + 1); }

private:
    uint8_t* rdram_;
    uint32_t entries_;
    uint32_t count_at_;
};

// Serves both rows: a used file goes into the source row with listed 1 and its balloons, an empty
// slot into the destination row with 0 and 0. On a full row nothing is added.
void cartridge_file_entry(uint8_t* rdram, recomp_context* ctx, Row& row, uint32_t f, uint8_t listed, uint8_t balloons) {
    const uint32_t at = row.add(kind_cartridge_file);
    if (at == 0) {
        return;
    }
    recomp::write_u8(rdram, at + entry::listed, listed);
    recomp::write_u8(rdram, at + entry::balloons, balloons);
    recomp::write_u8(rdram, at + entry::file, static_cast<uint8_t>(f));
    recomp::write_s32(rdram, at + entry::bytes, file_size(rdram, ctx, get_game_data_file_size));
    row.commit();
}

// Zero-ended label strings one after another in the 2,048-byte buffer; a label that
// does not fit is cut, and every label keeps its zero byte inside the buffer.
class Labels {
public:
    // Each new Labels starts again at the buffer's first byte and overwrites the labels of an
    // earlier listing, so entries pointing at those must be rebuilt along with it.
    explicit Labels(uint8_t* rdram)
        : rdram_(rdram), at_(u32(rdram, save_menu_labels)), end_(at_ + save_menu_labels_size) {}
    // Gives the address the next label will have, so take it before adding characters. Once the
    // buffer is used up it gives the last byte, which end() sets to zero, so such an entry gets an
    // empty label.
    uint32_t begin() const { return at_ < end_ ? at_ : end_ - 1; }
    void add(uint8_t c) {
        // Holds back the last byte for the closing zero: of 2,048 bytes, characters can take
        // offsets 0 to 2046, and at offset 2047 the test 2048 < 2048 fails.
        if (at_ + 1 < end_) {
            recomp::write_u8(rdram_, at_++, c);
        }
    }
    // Address 0 stands for no string and adds nothing. The parameter type alone separates this
    // overload from the one for a single character.
    void add(uint32_t string) {
        for (uint32_t k = 0; string != 0; ++k) {
            const uint8_t c = recomp::read_u8(rdram_, string + k);
            if (c == 0 || at_ + 1 >= end_) {
                return;
            }
            add(c);
        }
    }
    // Each skipped character is tested for the end, so a string shorter than the skip adds nothing
    // instead of being read past its zero: with a skip of 9, a five-character name returns at its
    // sixth byte.
    void add_from(uint32_t string, uint32_t skip) {
        for (uint32_t k = 0; string != 0 && k < skip; ++k) {
            if (recomp::read_u8(rdram_, string + k) == 0) {
                return;
            }
        }
        add(string == 0 ? 0 : string + skip);
    }
    // Closes the label and steps past its zero so the next one starts behind it. When the buffer
    // is used up, the zero goes to the last byte again and the position stays at the end.
    void end() {
        recomp::write_u8(rdram_, at_ < end_ ? at_ : end_ - 1, 0);
        if (at_ < end_) {
            ++at_;
        }
    }

private:
    uint8_t* rdram_;
    uint32_t at_;
    uint32_t end_;
};

void add_extension(const uint8_t* rdram, Labels& labels, uint32_t extension) {
    if (extension != 0 && recomp::read_u8(rdram, extension) != 0) {
        // The cast selects the single-character overload; a plain char literal would convert
        // equally well to either parameter type and not compile.
        labels.add(static_cast<uint8_t>('.'));
        labels.add(extension);
    }
}

// The notes of controller 1's pak as source entries, from a listing whose status was 0.
void add_notes(uint8_t* rdram, recomp_context* ctx, Row& row, uint32_t names, uint32_t extensions, uint32_t sizes,
               uint32_t types) {
    Labels labels(rdram);
    const uint32_t scratch = save_file(rdram, scratch_record);
    for (uint32_t i = 0; i < pak_notes_listed; ++i) {
        const uint8_t type = recomp::read_u8(rdram, types + i);
        // The listing's type byte is used directly as the entry's kind, so the pak kinds must keep
        // consecutive values that match the listing. Types outside the range are passed over.
        if (type < kind_pak_game || type > kind_pak_other) {
            continue;
        }
        const uint32_t at = row.add(type);
        if (at == 0) {
            // The row is full, so the remaining notes are dropped; the ones already committed
            // stay.
            break;
        }
        const uint32_t name = u32(rdram, names + 4 * i);
        const uint32_t extension = u32(rdram, extensions + 4 * i);
        recomp::write_u8(rdram, at + entry::file, 0);
        // The position in this listing is kept as the note number that delete_file and
        // copy_controller_pak_data later receive, so it must be i and not the entry's place in the
        // row.
        recomp::write_u8(rdram, at + entry::note, static_cast<uint8_t>(i));
        recomp::write_s32(rdram, at + entry::bytes, s32(rdram, sizes + 4 * i));
        switch (type) {
        case kind_pak_game: {
            // A game file that does not read is left out without a message.
            if (recomp::call<int32_t>(read_game_data_from_controller_pak, rdram, ctx, 0, extension, scratch) !=
                0) {
                // The entry was added but not committed, so the next note reuses its place. Inside
                // the switch, continue goes on with the for loop and skips the commit below.
                continue;
            }
            // The label of a game file is more than text to show: savemenu_write hands it back to
            // read_game_data_from_controller_pak where this listing passed the extension. It
            // therefore holds the extension's first character alone, or is empty without an
            // extension.
            recomp::write_u32(rdram, at + entry::label, labels.begin());
            labels.add(extension == 0 ? uint8_t{0} : recomp::read_u8(rdram, extension));
            labels.end();
            recomp::write_u8(rdram, at + entry::balloons, static_cast<uint8_t>(balloon_count(rdram, scratch)));
            recomp::write_u8(rdram, at + entry::adventure_two,
                             (u32(rdram, scratch + settings::events) & adventure_two_flag) != 0 ? 1 : 0);
            // Keeps the low 16 bits of the record's 32-bit file name word.
            recomp::write_s16(rdram, at + entry::file_name,
                              static_cast<int16_t>(u32(rdram, scratch + settings::file_name)));
            break;
        }
        case kind_pak_times:
        case kind_pak_other:
            recomp::write_u32(rdram, at + entry::label, labels.begin());
            // A times note loses the first nine characters of its name, other notes keep the whole
            // name. The extension comes last, and write_times_from_pak relies on this when it
            // takes the label's final character as the file's letter.
            labels.add_from(name, type == kind_pak_times ? 9 : 0);
            add_extension(rdram, labels, extension);
            labels.end();
            break;
        default: // ghosts carry no label
            break;
        }
        row.commit();
    }
}

// Lists controller 1's pak into the source row; returns the status to show (0 for none).
uint32_t list_pak_sources(uint8_t* rdram, recomp_context* ctx, Row& row) {
    // Offsets into one 208-byte block on the console stack: three arrays of 16 words at 64 bytes
    // each, then 16 type bytes, 192 + 16 = 208. They must change together with the 16 notes asked
    // for.
    constexpr uint32_t names = 0, extensions = 64, sizes = 128, types = 192;
    const recomp::StackFrame locals(ctx, 208);
    uint32_t status = 0;
    uint32_t listings = 0;
    // A pak that keeps reporting a change while its rumble answer is to be ignored is
    // listed again, at most eight times a frame; the change is then shown.
    do {
        // Cleared before the listing and set again below if the pak turns out to be a rumble pak,
        // so it tells what this latest listing found.
        put(rdram, save_menu_rumble_now, 0);
        status =
            recomp::call<uint32_t>(get_controller_pak_file_list, rdram, ctx, 0, int32_t{16}, locals.address(names),
                                   locals.address(extensions), locals.address(sizes), locals.address(types));
        ++listings;
        // A change is listed once more at once, whatever the mode; further passes need a negative
        // mode. With mode 1 a pak that keeps changing is thus listed twice and then reported, with
        // mode -1 eight times.
        if (pak_kind(status) == pak_changed && listings < pak_listing_calls) {
            status = recomp::call<uint32_t>(get_controller_pak_file_list, rdram, ctx, 0, int32_t{16},
                                            locals.address(names), locals.address(extensions), locals.address(sizes),
                                            locals.address(types));
            ++listings;
        }
    } while (pak_kind(status) == pak_changed && s32(rdram, save_menu_pak1_mode) < 0 && listings < pak_listing_calls);
    switch (pak_kind(status)) {
    case pak_fine:
        // Must run before cpak_free_files: it reads the listing's names and extensions and copies
        // their text into the label buffer, so the entries keep no address from the listing.
        add_notes(rdram, ctx, row, locals.address(names), locals.address(extensions), locals.address(sizes),
                  locals.address(types));
        recomp::call(cpak_free_files, rdram, ctx);
        return 0;
    case pak_none:
        // A missing pak is an ordinary case: the row keeps its cartridge entries and no message
        // opens.
        return 0;
    case pak_rumble:
        put(rdram, save_menu_rumble_now, 1);
        // Notes the first rumble pak found since the menu opened. savemenu_input_source compares
        // this lasting mark with save_menu_rumble_now on the way out to tell whether the pak has
        // been taken out since.
        if (s32(rdram, save_menu_rumble_first) == 1) {
            put(rdram, save_menu_rumble_seen, 1);
            put(rdram, save_menu_rumble_first, 0);
        }
        // A negative mode means the rumble pak is to be ignored, so the listing counts as fine;
        // otherwise the status opens the message.
        return s32(rdram, save_menu_pak1_mode) < 0 ? 0 : status;
    default:
        return status;
    }
}

// The index is not checked here. It stays inside the row because each listing resets it to 0 and
// step_row keeps it between 0 and count - 1.
uint32_t source_entry(const uint8_t* rdram) {
    return u32(rdram, save_menu_entries) + entry::size * static_cast<uint32_t>(s32(rdram, save_menu_source_index));
}
uint32_t dest_entry(const uint8_t* rdram) {
    return u32(rdram, save_menu_dest_entries) + entry::size * static_cast<uint32_t>(s32(rdram, save_menu_dest_index));
}

uint8_t kind_of(const uint8_t* rdram, uint32_t e) { return recomp::read_u8(rdram, e + entry::kind); }
// The meaning depends on the kind: for cartridge files the slot, for pak entries the controller
// whose pak is meant.
uint8_t file_of(const uint8_t* rdram, uint32_t e) { return recomp::read_u8(rdram, e + entry::file); }
uint8_t note_of(const uint8_t* rdram, uint32_t e) { return recomp::read_u8(rdram, e + entry::note); }

// In this menu menu_option_count is the state word, not a number of options. Writing a plain state
// here also drops a state_message bit that was set.
void set_state(uint8_t* rdram, int32_t state) { put(rdram, menu_option_count, state); }

// Left and right over a row; the sound plays only when the highlight moves.
void step_row(uint8_t* rdram, recomp_context* ctx, uint32_t index_at, uint32_t count_at, int32_t x) {
    // The row stops at its ends and does not wrap: with three entries, index 2 fails 2 < 2 and
    // stays. Only the sign of x counts, so a larger step still moves by one entry.
    const int32_t index = s32(rdram, index_at);
    if (x < 0 && index >= 1) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        put(rdram, index_at, index - 1);
    } else if (x > 0 && index < s32(rdram, count_at) - 1) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        put(rdram, index_at, index + 1);
    }
}

// Copies the current progress's summary into the front end's record of slot `slot`.
void mirror_progress(uint8_t* rdram, uint32_t slot, uint32_t current) {
    // Brings the slot's record in line with the copy just made, so the next listing shows the slot
    // as in use with the right balloons and name. The balloon count goes through the record's own
    // pointer; the pointer itself must not be copied.
    const uint32_t record = save_file(rdram, slot);
    recomp::write_u32(rdram, record + settings::events, u32(rdram, current + settings::events));
    recomp::write_u8(rdram, record + settings::new_game, 0);
    recomp::write_s16(rdram, u32(rdram, record + settings::balloons), balloon_count(rdram, current));
    recomp::write_u32(rdram, record + settings::file_name, u32(rdram, current + settings::file_name));
}

// The data comes from the current settings, so a caller must have the wanted file there first; the
// slot number is all that the write request receives.
void copy_to_cartridge_slot(uint8_t* rdram, recomp_context* ctx, uint32_t slot, uint32_t current) {
    recomp::call(force_mark_write_save_file, rdram, ctx, slot);
    mirror_progress(rdram, slot, current);
}

// Clears the bits in both words, so that a code does not stay on after it is no longer unlocked,
// or the reverse. Other bits are kept.
void clear_code_bits(uint8_t* rdram, uint32_t bits) {
    recomp::write_u32(rdram, magic_code_flags, u32(rdram, magic_code_flags) & ~bits);
    recomp::write_u32(rdram, magic_code_unlocked, u32(rdram, magic_code_unlocked) & ~bits);
}

// The note number comes from the last listing. After a deletion the row has to be built anew
// before it is used again, which the return to state_waiting brings about.
uint32_t delete_note(uint8_t* rdram, recomp_context* ctx, uint32_t s) {
    return recomp::call<uint32_t>(delete_file, rdram, ctx, file_of(rdram, s), note_of(rdram, s));
}

// The times file's letter as a one-character string on the console stack: the last
// character of the source's label, or "A" without one.
uint32_t write_times_from_pak(uint8_t* rdram, recomp_context* ctx, uint32_t s, uint32_t d, uint32_t current) {
    const recomp::StackFrame letter(ctx, 2);
    uint8_t last = 'A';
    if (const uint32_t label = u32(rdram, s + entry::label); label != 0) {
        // Runs to the zero byte and keeps the character before it: a label ending in ".B" gives
        // 'B', an empty one leaves 'A'. The buffer size bounds the search.
        for (uint32_t k = 0; k < save_menu_labels_size && recomp::read_u8(rdram, label + k) != 0; ++k) {
            last = recomp::read_u8(rdram, label + k);
        }
    }
    recomp::write_u8(rdram, letter.address(), last);
    recomp::write_u8(rdram, letter.address(1), 0);
    uint32_t result = recomp::call<uint32_t>(read_time_data_from_controller_pak, rdram, ctx, file_of(rdram, s),
                                             letter.address(), current);
    // An address of 0 for d stands for the cartridge as destination: the times read into the
    // current settings are then marked to be written there, and no pak is written.
    if (d == 0) {
        recomp::call(mark_to_write_flap_and_course_times, rdram, ctx);
        return result;
    }
    if (result == 0) {
        result = recomp::call<uint32_t>(write_time_data_to_controller_pak, rdram, ctx, file_of(rdram, d), current);
    }
    // The copy from pak to pak passes through the current settings, which now hold the source
    // pak's times. Whether or not the copy worked, the cartridge's own times are requested again
    // to replace them.
    recomp::call(mark_to_read_flap_and_course_times, rdram, ctx);
    return result;
}

} // namespace

RECOMP_FUNC void menu_save_options_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_save_options_init", game::vram::menu_save_options_init);
    put(rdram, save_menu_rumble_first, 1);
    put(rdram, save_menu_rumble_seen, 0);
    // A pak's mode is 0 to leave the pak out, positive to report its problems, and negative to go
    // on without a message for a rumble pak. Both paks start out reported.
    put(rdram, save_menu_pak1_mode, 1);
    put(rdram, save_menu_pak2_mode, 1);
    recomp::write_s16(rdram, menu_item_cursor, 0);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    set_state(rdram, state_waiting);
    put(rdram, menu_aux, 0);
    recomp::write_u32(rdram, save_menu_labels,
                      recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, save_menu_labels_size, menu_colour));
    // One block holds both rows, with the destinations at dest_offset, so savemenu_free releases
    // just this block and the label buffer.
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, save_menu_block_size, menu_colour);
    recomp::write_u32(rdram, save_menu_entries, block);
    recomp::write_u32(rdram, save_menu_dest_entries, block + dest_offset);
    for (const uint32_t at :
         {save_menu_source_count, save_menu_dest_count, save_menu_source_index, save_menu_dest_index}) {
        put(rdram, at, 0);
    }
    recomp::write_f32(rdram, save_menu_source_scroll, 0.0f);
    recomp::write_f32(rdram, save_menu_dest_scroll, 0.0f);
    recomp::call(menu_assetgroup_load, rdram, ctx, save_menu_assets);
    recomp::call(menu_imagegroup_load, rdram, ctx, save_menu_image_group);
    recomp::call(func_8007FFEC, rdram, ctx, 10);
    recomp::call(load_font, rdram, ctx, 2);
    // Needs the asset group loaded above, since the asset addresses are taken from
    // menu_asset_ptrs. Each one goes into the first word of its own image list, image_list_size
    // bytes apart.
    for (uint32_t k = 0; k < save_menu_image_count; ++k) {
        recomp::write_u32(rdram, save_menu_images + image_list_size * k,
                          u32(rdram, menu_asset_ptrs + 4 * static_cast<uint32_t>(assets_of_images[k])));
    }
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    // The count in state_waiting lies between this request and the first listing, which decides
    // from these records which slots are in use.
    recomp::call(mark_read_all_save_files, rdram, ctx);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    // Rumble stays off while this menu is open; savemenu_free turns it on again.
    recomp::call(rumble_enable, rdram, ctx, 0);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_save_options_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_save_options_loop", game::vram::menu_save_options_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const int32_t timer = game::menus::step_flash_and_timer(rdram, delta);
    if ((s32(rdram, menu_option_count) & state_mask) >= state_listing_sources) {
        recomp::call(savemenu_move, rdram, ctx, delta);
    }
    if (timer > drawn_above && timer < drawn_below) {
        recomp::call(savemenu_render, rdram, ctx, delta);
    }
    // A non-zero timer means the menu is on its way out: input and states are skipped until it
    // reaches 31 either way. The menu's memory is released before the next menu starts.
    if (timer != 0) {
        if (timer >= leave_after) {
            recomp::call(savemenu_free, rdram, ctx);
            recomp::call(menu_init, rdram, ctx, ghost_menu);
        } else if (timer <= -leave_after) {
            recomp::call(savemenu_free, rdram, ctx);
            recomp::call(menu_init, rdram, ctx, options_menu);
        }
        set_result(ctx, 0);
        return;
    }
    game::menus::PlayersInput in;
    // A set delay holds back input for one frame, because the end of this function clears it; the
    // states still run meanwhile.
    if (s32(rdram, menu_input_delay) == 0) {
        in = game::menus::read_players_input(rdram, ctx);
    }
    const auto [buttons, x, y] = in;
    const int32_t state = s32(rdram, menu_option_count);
    // While a message is open it gets the input and the state beneath it does not run, so no
    // listing or write goes on behind it.
    if ((state & state_message) != 0) {
        put(rdram, menu_choice_timer, recomp::call<int32_t>(savemenu_input_message, rdram, ctx, buttons, y));
    } else {
        // On a bad status the state is not moved on here; savemenu_render_error takes over with
        // the message.
        const auto open_if_bad = [&](uint32_t status, int32_t next) {
            if (status != 0) {
                recomp::call(savemenu_render_error, rdram, ctx, status);
            } else {
                set_state(rdram, next);
            }
        };
        switch (state) {
        case state_leaving:
            // Reached when leaving was held up by the message about the removed rumble pak.
            // Without that message, savemenu_input_source returns -1 itself and the timer check
            // above ends the loop early from then on.
            put(rdram, menu_choice_timer, -1);
            break;
        case state_waiting:
            put(rdram, menu_aux, s32(rdram, menu_aux) + 1);
            if (s32(rdram, menu_aux) > wait_after_entry) {
                set_state(rdram, state_listing_sources);
            }
            break;
        case state_listing_sources:
            put(rdram, save_menu_source_index, 0);
            recomp::write_f32(rdram, save_menu_source_scroll, 0.0f);
            open_if_bad(recomp::call<uint32_t>(savemenu_load_sources, rdram, ctx), state_choosing_source);
            break;
        case state_choosing_source:
            put(rdram, menu_choice_timer, recomp::call<int32_t>(savemenu_input_source, rdram, ctx, buttons, x));
            break;
        case state_listing_dests:
            // savemenu_load_destinations resets only the count, so the highlight and scroll left
            // from another source have to be cleared here.
            put(rdram, save_menu_dest_index, 0);
            recomp::write_f32(rdram, save_menu_dest_scroll, 0.0f);
            open_if_bad(recomp::call<uint32_t>(savemenu_load_destinations, rdram, ctx), state_choosing_dest);
            break;
        case state_choosing_dest:
            put(rdram, menu_choice_timer, recomp::call<int32_t>(savemenu_input_dest, rdram, ctx, buttons, x));
            break;
        case state_confirming:
            put(rdram, menu_choice_timer, recomp::call<int32_t>(savemenu_input_confirm, rdram, ctx, buttons, x));
            break;
        case state_writing:
            put(rdram, menu_aux, s32(rdram, menu_aux) + 1);
            if (s32(rdram, menu_aux) > wait_before_write) {
                const uint32_t status = recomp::call<uint32_t>(savemenu_write, rdram, ctx);
                if (status == 0) {
                    // Set on success alone. After a failure the counter stays above 3, so a return
                    // to state_writing would try the write on the very next frame.
                    put(rdram, menu_aux, wait_after_write);
                }
                open_if_bad(status, state_waiting);
            }
            break;
        default:
            break;
        }
        // The timer was 0 when the states began, so a value now was set in this frame and the
        // transition starts once. This also catches the 1 that savemenu_write stores for the ghost
        // viewer.
        if (s32(rdram, menu_choice_timer) != 0) {
            recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        }
    }
    put(rdram, menu_input_delay, 0);
    set_result(ctx, 0);
}

// () -> pak status (0 = fine).
RECOMP_FUNC void savemenu_load_sources(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_load_sources", game::vram::savemenu_load_sources);
    put(rdram, save_menu_source_count, 0);
    put(rdram, save_menu_source_index, 0);
    recomp::write_f32(rdram, save_menu_source_scroll, 0.0f);
    Row row(rdram, u32(rdram, save_menu_entries), save_menu_source_count);
    for (uint32_t f = 0; f < cartridge_files; ++f) {
        if (!file_empty(rdram, f)) {
            cartridge_file_entry(rdram, ctx, row, f, 1,
                                 static_cast<uint8_t>(balloon_count(rdram, save_file(rdram, f))));
        }
    }
    // The order is fixed: used files, times, other cartridge data, then pak notes. The cartridge
    // entries are committed before the pak is looked at, so a pak error leaves them in place.
    if (const uint32_t at = row.add(kind_cartridge_times); at != 0) {
        recomp::write_u8(rdram, at + entry::listed, 1);
        recomp::write_s32(rdram, at + entry::bytes, file_size(rdram, ctx, get_time_data_file_size));
        row.commit();
    }
    // Carries nothing but its kind; erase is its one destination and needs no slot, size or label.
    if (row.add(kind_cartridge_data) != 0) {
        row.commit();
    }
    uint32_t result = 0;
    if (s32(rdram, save_menu_pak1_mode) != 0) {
        result = list_pak_sources(rdram, ctx, row);
    }
    set_result(ctx, result);
}

// (entries, count address): the empty cartridge slots as entries.
RECOMP_FUNC void savemenu_blank_save_destination(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_blank_save_destination", game::vram::savemenu_blank_save_destination);
    // Appends to the caller's row rather than starting it anew; the caller sets the count to 0
    // beforehand.
    Row row(rdram, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
    for (uint32_t f = 0; f < cartridge_files; ++f) {
        if (file_empty(rdram, f)) {
            cartridge_file_entry(rdram, ctx, row, f, 0, 0);
        }
    }
}

// (controller, mode address, entries, count address, size on the stack) -> pak status:
// a pak with `size` free bytes and a free note becomes a destination entry.
RECOMP_FUNC void savemenu_check_space(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_check_space", game::vram::savemenu_check_space);
    // The mask keeps the number between 0 and 3, as it also selects a word in the free notes
    // table.
    const uint32_t controller = arg<uint32_t>(ctx, 0) & 3;
    const uint32_t mode_at = arg<uint32_t>(ctx, 1);
    Row row(rdram, arg<uint32_t>(ctx, 2), arg<uint32_t>(ctx, 3));
    const int32_t size = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    // The full row is ruled out before the call because get_free_space writes into the next entry,
    // which would then lie past the block.
    if (s32(rdram, mode_at) == 0 || row.full()) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t at = row.next();
    const uint32_t notes_at = save_menu_free_notes + 4 * controller;
    // The free bytes go straight into the bytes field of an entry not yet committed. If the pak
    // does not qualify, the count stays as it was and the next entry takes the place.
    const uint32_t status =
        recomp::call<uint32_t>(get_free_space, rdram, ctx, controller, at + entry::bytes, notes_at);
    uint32_t result = 0;
    if (status == 0) {
        // An exact fit is enough, but space without a free note is not: a pak with ample bytes and
        // 0 notes gives no destination.
        if (s32(rdram, at + entry::bytes) >= size && s32(rdram, notes_at) > 0) {
            // Returns the address already held in at, since the row was found not full and the
            // count has not changed, so the free bytes stored there belong to this entry.
            row.add(kind_pak_room);
            recomp::write_u8(rdram, at + entry::file, static_cast<uint8_t>(controller));
            row.commit();
        }
    } else {
        switch (pak_kind(status)) {
        case pak_rumble:
            if (s32(rdram, mode_at) < 0) {
                // A rumble pak that is to be ignored turns the pak off altogether, so later checks
                // and listings leave it out.
                put(rdram, mode_at, 0);
            }
            break;
        // These three statuses reach the caller and open a message. Others, such as a missing pak,
        // just mean there is no destination on that controller.
        case pak_repair:
        case pak_format:
        case pak_error:
            result = status;
            break;
        default:
            break;
        }
    }
    set_result(ctx, result);
}

// () -> pak status (0 = fine): the destinations that fit the highlighted source, then erase.
RECOMP_FUNC void savemenu_load_destinations(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_load_destinations", game::vram::savemenu_load_destinations);
    put(rdram, save_menu_dest_count, 0);
    const uint32_t entries = u32(rdram, save_menu_dest_entries);
    Row row(rdram, entries, save_menu_dest_count);
    const uint32_t s = source_entry(rdram);
    // Cartridge sources are checked against controller index 0, pak sources against index 1, since
    // their own pak is in the first controller.
    const auto check = [&](uint32_t controller, uint32_t mode_at, recomp_func_ptr size) {
        return recomp::call<uint32_t>(savemenu_check_space, rdram, ctx, controller, mode_at, entries,
                                      save_menu_dest_count, file_size(rdram, ctx, size));
    };
    const auto blanks = [&] {
        recomp::call(savemenu_blank_save_destination, rdram, ctx, entries, save_menu_dest_count);
    };
    uint32_t result = 0;
    switch (kind_of(rdram, s)) {
    case kind_cartridge_file:
        // For a cartridge source savemenu_write makes no read of its own and copies the current
        // settings, so the chosen file is requested here, while the player has yet to choose and
        // confirm a destination.
        recomp::call(mark_read_save_file, rdram, ctx, file_of(rdram, s));
        blanks();
        result = check(0, save_menu_pak1_mode, get_game_data_file_size);
        break;
    case kind_cartridge_times:
        result = check(0, save_menu_pak1_mode, get_time_data_file_size);
        break;
    case kind_pak_game:
        blanks();
        result = check(1, save_menu_pak2_mode, get_game_data_file_size);
        break;
    case kind_pak_times:
        if (row.add(kind_cartridge_times) != 0) {
            row.commit();
        }
        result = check(1, save_menu_pak2_mode, get_time_data_file_size);
        break;
    case kind_pak_ghost:
        if (row.add(kind_ghost_viewer) != 0) {
            row.commit();
        }
        result = check(1, save_menu_pak2_mode, get_ghost_data_file_size);
        break;
    default:
        break;
    }
    // Every row ends with erase; the row keeps room for it.
    if (row.full()) {
        // Gives up the last entry for erase: a count of 80 becomes 79, and erase then takes index
        // 79. The add and commit below can therefore go unchecked.
        put(rdram, save_menu_dest_count, static_cast<int32_t>(save_menu_row_entries) - 1);
    }
    row.add(kind_erase);
    row.commit();
    set_result(ctx, result);
}

// (buttons, summed x steps) -> the new menu_choice_timer.
RECOMP_FUNC void savemenu_input_source(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_input_source", game::vram::savemenu_input_source);
    const uint32_t buttons = arg<uint32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    int32_t result = 0;
    if ((buttons & button_b) != 0) {
        // Set before the comparison so that leaving also works by way of the message. A rumble pak
        // seen earlier (1) but absent from the latest listing (0) differs and opens it; equal
        // marks leave at once.
        set_state(rdram, state_leaving);
        if (s32(rdram, save_menu_rumble_seen) == s32(rdram, save_menu_rumble_now)) {
            recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
            result = -1;
        } else {
            recomp::call(savemenu_render_error, rdram, ctx, pak_rumble_removed);
        }
    } else if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        set_state(rdram, state_listing_dests);
    } else {
        step_row(rdram, ctx, save_menu_source_index, save_menu_source_count, x);
    }
    set_result(ctx, result);
}

RECOMP_FUNC void savemenu_input_dest(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_input_dest", game::vram::savemenu_input_dest);
    const uint32_t buttons = arg<uint32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    if ((buttons & button_b) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
        // The source row is still in memory, so going back needs no new listing and keeps the
        // highlight.
        set_state(rdram, state_choosing_source);
    } else if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        set_state(rdram, state_confirming);
    } else {
        step_row(rdram, ctx, save_menu_dest_index, save_menu_dest_count, x);
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void savemenu_input_confirm(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_input_confirm", game::vram::savemenu_input_confirm);
    const uint32_t buttons = arg<uint32_t>(ctx, 0);
    if ((buttons & button_b) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
        set_state(rdram, state_choosing_dest);
    } else if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        set_state(rdram, state_writing);
        // Starts the wait before the write from zero; the counter still holds the value left by
        // state_waiting, which would let the write run at once.
        put(rdram, menu_aux, 0);
    }
    set_result(ctx, 0);
}

// (frame delta): both rows ease toward their highlighted entries.
RECOMP_FUNC void savemenu_move(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_move", game::vram::savemenu_move);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const float k = recomp::read_f32(rdram, save_menu_easing);
    const int32_t state = s32(rdram, menu_option_count);
    const auto ease = [&](uint32_t scroll_at, uint32_t index_at) {
        const float scroll = recomp::read_f32(rdram, scroll_at);
        // Each step covers the share k of the distance left, so the row slows as it nears its
        // entry: with k at 0.25, going from 0 to index 4 gives 1, then 1.75.
        recomp::write_f32(rdram, scroll_at, scroll + (static_cast<float>(s32(rdram, index_at)) - scroll) * k);
    };
    // One easing step per unit of delta, so a longer frame makes up for the steps it missed and
    // the rows move at the same pace.
    for (int32_t n = 0; n < delta; ++n) {
        if (s32(rdram, save_menu_source_count) > 0) {
            ease(save_menu_source_scroll, save_menu_source_index);
        }
        if (state > 0 && s32(rdram, save_menu_dest_count) > 0) {
            ease(save_menu_dest_scroll, save_menu_dest_index);
        }
    }
}

// () -> pak status, or 10 for a second-adventure file to a cartridge without it.
RECOMP_FUNC void savemenu_write(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_write", game::vram::savemenu_write);
    const uint32_t current = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t s = source_entry(rdram);
    const uint32_t d = dest_entry(rdram);
    const uint8_t to = kind_of(rdram, d);
    const uint32_t scratch = save_file(rdram, scratch_record);
    uint32_t result = 0;
    switch (kind_of(rdram, s)) {
    case kind_cartridge_file:
        if (to == kind_erase) {
            recomp::call(mark_save_file_to_erase, rdram, ctx, file_of(rdram, s));
            // The record is marked empty at once, so the next listing drops the file. The
            // remainder keeps the index among the cartridge slots.
            recomp::write_u8(rdram, save_file(rdram, file_of(rdram, s) % cartridge_files) + settings::new_game, 1);
        } else if (to == kind_cartridge_file) {
            copy_to_cartridge_slot(rdram, ctx, file_of(rdram, d) % cartridge_files, current);
        } else if (to == kind_pak_room) {
            result =
                recomp::call<uint32_t>(write_game_data_to_controller_pak, rdram, ctx, file_of(rdram, d), current);
        }
        break;
    case kind_cartridge_times:
        if (to == kind_erase) {
            recomp::call(clear_lap_records, rdram, ctx, current, 3);
            recomp::call(mark_to_write_flap_and_course_times, rdram, ctx);
            recomp::call(unset_eeprom_settings_value, rdram, ctx, 0u, times_settings_bits);
            // Erasing the times clears bit 0x1 alone; erasing the other cartridge data clears bits
            // 0x1 and 0x2 together.
            clear_code_bits(rdram, 0x1);
        } else if (to == kind_pak_room) {
            result =
                recomp::call<uint32_t>(write_time_data_to_controller_pak, rdram, ctx, file_of(rdram, d), current);
        }
        break;
    case kind_pak_game:
        if (to == kind_erase) {
            result = delete_note(rdram, ctx, s);
        } else if (to == kind_cartridge_file) {
            // Reads into the current settings because copy_to_cartridge_slot takes its data from
            // there.
            result = recomp::call<uint32_t>(read_game_data_from_controller_pak, rdram, ctx, file_of(rdram, s),
                                            u32(rdram, s + entry::label), current);
            // Tests the events just read from the pak. The locked status keeps the slot from being
            // marked for writing or mirrored.
            if ((u32(rdram, current + settings::events) & adventure_two_flag) != 0 &&
                recomp::call<int32_t>(is_adventure_two_unlocked, rdram, ctx) == 0) {
                result = pak_adventure_locked;
            }
            if (result == 0) {
                copy_to_cartridge_slot(rdram, ctx, file_of(rdram, d) % cartridge_files, current);
            }
        } else if (to == kind_pak_room) {
            // From pak to pak the file passes through the scratch record, so the current progress
            // is not replaced. The second pak is written only if the read succeeded.
            result = recomp::call<uint32_t>(read_game_data_from_controller_pak, rdram, ctx, file_of(rdram, s),
                                            u32(rdram, s + entry::label), scratch);
            if (result == 0) {
                result = recomp::call<uint32_t>(write_game_data_to_controller_pak, rdram, ctx, file_of(rdram, d),
                                                scratch);
            }
        }
        break;
    case kind_pak_times:
        if (to == kind_cartridge_times) {
            result = write_times_from_pak(rdram, ctx, s, 0, current);
        } else if (to == kind_pak_room) {
            result = write_times_from_pak(rdram, ctx, s, d, current);
        } else if (to == kind_erase) {
            result = delete_note(rdram, ctx, s);
        }
        break;
    case kind_pak_ghost:
        if (to == kind_pak_room) {
            // A ghost goes from pak to pak by its note number, without passing through a settings
            // record.
            result = recomp::call<uint32_t>(copy_controller_pak_data, rdram, ctx, file_of(rdram, s),
                                            note_of(rdram, s), file_of(rdram, d));
        } else if (to == kind_ghost_viewer) {
            // Nothing is copied here: the positive timer makes the loop leave for the ghost menu,
            // and the controller number tells that menu whose pak was chosen.
            put(rdram, menu_choice_timer, 1);
            put(rdram, ghost_menu_controller, file_of(rdram, s));
        } else if (to == kind_erase) {
            result = delete_note(rdram, ctx, s);
        }
        break;
    case kind_pak_other:
        if (to == kind_erase) {
            result = delete_note(rdram, ctx, s);
        }
        break;
    case kind_cartridge_data:
        if (to == kind_erase) {
            recomp::call(unset_eeprom_settings_value, rdram, ctx, 0u, data_settings_bits);
            clear_code_bits(rdram, 0x3);
        }
        break;
    default:
        break;
    }
    set_result(ctx, result);
}

RECOMP_FUNC void savemenu_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_free", game::vram::savemenu_free);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(menu_button_free, rdram, ctx);
    recomp::call(menu_assetgroup_free, rdram, ctx, save_menu_assets);
    recomp::call(dialogue_clear, rdram, ctx, message_box);
    // The destination row lies in this same block, so save_menu_dest_entries must not be freed on
    // its own.
    recomp::call(mempool_free, rdram, ctx, u32(rdram, save_menu_entries));
    recomp::call(mempool_free, rdram, ctx, u32(rdram, save_menu_labels));
    recomp::call(rumble_enable, rdram, ctx, 1);
}
