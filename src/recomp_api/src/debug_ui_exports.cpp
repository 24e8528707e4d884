/*
 * Carries a mod's debug-window calls over to the host's debug_ui functions. Each wrapper decodes
 * registers and console memory into host values, forwards them, and puts any result back into v0
 * or console memory. The small helper classes check addresses as they are constructed, so a bad
 * address ends the process before the window function is reached. Values the window may edit live
 * in host copies and reach the mod only through an explicit write_back. Text editing shares one
 * process-wide buffer without a lock, which relies on all these calls staying on one thread.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mod_args.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "zorv/debug_ui/debug_ui.h"
#include "zorv/recomp_api/debug_ui_api.h"
#include "zorv/recomp_api/recomp_api.h"

namespace zorv::recomp_api {

namespace {

namespace dbg = zorv::debug_ui;

// The bytes a mod's text buffer is edited in, with a terminator past them so that
// ImGui's reads of the text stop inside the copy whatever the mod's bytes hold.
std::vector<char> text_input_buffer;

// Returns only when the whole range is valid, since fatal_mod_error does not return; callers can
// therefore read and write straight afterwards. size is 64 bits wide so that a large count cannot
// wrap into a small, valid-looking one. what opens the message, as in "flag word at 0x00000010
// (0x4 bytes) lies outside console memory".
void check_range(uint32_t address, uint64_t size, const char* function, const char* what) {
    if (!recomp::console_range_valid(address, size)) {
        char reason[128];
        std::snprintf(reason, sizeof(reason), "%s at 0x%08X (0x%llX bytes) lies outside console memory", what, address,
                      static_cast<unsigned long long>(size));
        fatal_mod_error(function, reason);
    }
}

// The text whose console address is in a register, copied for the call.
class ModText {
public:
    // Takes the address from argument register arg. The pointer from get() lasts only as long as
    // this object; a temporary written inside a call's argument list lives until that whole
    // expression ends, which covers the call.
    ModText(uint8_t* rdram, recomp_context* ctx, unsigned arg, const char* function)
        : copy_(copy_rdram_str(static_cast<int>(arg_u32(ctx, arg)), rdram, ctx, function)) {}
    // For a text whose address was found elsewhere than in a register, such as inside a parameter
    // record.
    ModText(uint8_t* rdram, uint32_t address, recomp_context* ctx, const char* function)
        : copy_(copy_rdram_str(static_cast<int>(address), rdram, ctx, function)) {}
    ~ModText() { std::free(copy_); }
    // The object owns a malloc'd copy, so copying it would free the same block twice.
    ModText(const ModText&) = delete;
    ModText& operator=(const ModText&) = delete;
    // The copy is null only when the host heap is exhausted; an empty text then stands in, so
    // window functions get a valid pointer.
    const char* get() const { return copy_ != nullptr ? copy_ : ""; }

private:
    char* copy_;
};

// A mod's 32-bit word read before the call and written back after it.
template <typename T> class ModWord {
public:
    // The range is checked before the read, and that one check also covers the later write_back to
    // the same address.
    ModWord(uint8_t* rdram, uint32_t address, const char* function) : rdram_(rdram), address_(address) {
        check_range(address, 4, function, "word");
        value_ = recomp::read<T>(rdram, address);
    }
    // Edits made through this pointer stay in the host copy until write_back is called.
    T* get() { return &value_; }
    void write_back() { recomp::write<T>(rdram_, address_, value_); }

private:
    uint8_t* rdram_;
    uint32_t address_;
    T value_;
};

// A flag word: nonzero reads as true; written back as 1 or 0. With optional, an
// address of 0 is no flag at all.
class ModFlag {
public:
    // Without optional, address 0 gets the same range check as any other address. With it, address
    // 0 skips the check, the read and the write.
    ModFlag(uint8_t* rdram, uint32_t address, const char* function, bool optional = false)
        : rdram_(rdram), address_(address), present_(!optional || address != 0) {
        if (present_) {
            check_range(address, 4, function, "flag word");
            value_ = recomp::read_u32(rdram, address) != 0;
        }
    }
    // Null tells the window function that there is no flag, which differs from a flag that is
    // false.
    bool* get() { return present_ ? &value_ : nullptr; }
    void write_back() {
        if (present_) {
            // The stored word is normalised even if nothing was toggled: a mod's 5 comes back as
            // 1.
            recomp::write_u32(rdram_, address_, value_ ? 1 : 0);
        }
    }

private:
    uint8_t* rdram_;
    uint32_t address_;
    bool present_;
    bool value_ = false;
};

// Consecutive 32-bit words of a parameter record, checked as a whole.
class Record {
public:
    // words must cover the highest index the caller reads, because the accessors below do no
    // checking of their own. The product is formed in 64 bits so it cannot wrap.
    Record(const uint8_t* rdram, uint32_t address, uint32_t words, const char* function)
        : rdram_(rdram), address_(address) {
        check_range(address, uint64_t{words} * 4, function, "parameter record");
    }
    // The accessors take word indexes, not byte offsets, and reinterpret the stored bits without
    // converting: an integer placed where f32 is read arrives as that bit pattern, not as its
    // numeric value.
    float f32(uint32_t word) const { return recomp::read_f32(rdram_, address_ + word * 4); }
    int32_t s32(uint32_t word) const { return recomp::read_s32(rdram_, address_ + word * 4); }
    uint32_t u32(uint32_t word) const { return recomp::read_u32(rdram_, address_ + word * 4); }
    // Uses two words, x at word and y at word + 1, so the next free field is word + 2.
    ImVec2 point(uint32_t word) const { return {f32(word), f32(word + 1)}; }

private:
    const uint8_t* rdram_;
    uint32_t address_;
};

bool flag_arg(recomp_context* ctx, unsigned arg) { return arg_u32(ctx, arg) != 0; }

// The mod's text buffer through the shared edit copy; copied back only on a change.
template <typename Edit>
void input_text_through_buffer(uint8_t* rdram, recomp_context* ctx, const char* function, Edit edit) {
    ModText label(rdram, ctx, 0, function);
    const uint32_t buffer = arg_u32(ctx, 1);
    const uint32_t size = arg_u32(ctx, 2);
    // Checking first also bounds the resize below: a wild size is fatal here instead of becoming a
    // huge allocation.
    check_range(buffer, size, function, "text buffer");
    text_input_buffer.resize(size_t{size} + 1);
    recomp::copy_from_rdram(rdram, buffer, text_input_buffer.data(), size);
    // A 4-byte buffer filled with "ABCD" becomes five bytes here, so reading stops at index 4.
    // edit is told the size without this extra byte, which keeps the mod's own capacity as the
    // limit.
    text_input_buffer[size] = '\0';
    const bool changed = edit(label.get(), text_input_buffer.data(), size_t{size});
    // Without a change the console bytes stay untouched. After one, all size bytes go back,
    // including those behind the new terminator, but not the extra byte added above.
    if (changed && size != 0) {
        recomp::copy_to_rdram(rdram, buffer, text_input_buffer.data(), size);
    }
    return_flag(ctx, changed);
}

} // namespace

void dbgui_is_open(uint8_t*, recomp_context* ctx) { return_flag(ctx, dbg::is_open()); }

void dbgui_begin(uint8_t* rdram, recomp_context* ctx) {
    ModText name(rdram, ctx, 0, __func__);
    // An address of 0 in a1 means a window without an open flag; otherwise the flag goes in before
    // the call and comes back after it, whatever begin returned.
    ModFlag open(rdram, arg_u32(ctx, 1), __func__, true);
    const bool result = dbg::begin(name.get(), open.get());
    open.write_back();
    return_flag(ctx, result);
}

// Nothing here tracks whether a begin came before; the mod has to keep its begin and end calls
// matched, here and for the other paired functions.
void dbgui_end(uint8_t*, recomp_context*) { dbg::end(); }

void dbgui_text(uint8_t* rdram, recomp_context* ctx) { dbg::text(ModText(rdram, ctx, 0, __func__).get()); }

void dbgui_text_wrapped(uint8_t* rdram, recomp_context* ctx) {
    dbg::text_wrapped(ModText(rdram, ctx, 0, __func__).get());
}

void dbgui_label_text(uint8_t* rdram, recomp_context* ctx) {
    // __func__ is passed down so that a fatal error names the export the mod called rather than
    // the helper that found the problem.
    ModText label(rdram, ctx, 0, __func__);
    ModText text(rdram, ctx, 1, __func__);
    dbg::label_text(label.get(), text.get());
}

void dbgui_same_line(uint8_t*, recomp_context*) { dbg::same_line(); }

void dbgui_new_line(uint8_t*, recomp_context*) { dbg::new_line(); }

void dbgui_separator(uint8_t*, recomp_context*) { dbg::separator(); }

void dbgui_separator_text(uint8_t* rdram, recomp_context* ctx) {
    dbg::separator_text(ModText(rdram, ctx, 0, __func__).get());
}

// A float argument arrives in f12, not in a0, so it is read from the context directly.
void dbgui_indent(uint8_t*, recomp_context* ctx) { dbg::indent(ctx->f12.fl); }

void dbgui_unindent(uint8_t*, recomp_context* ctx) { dbg::unindent(ctx->f12.fl); }

void dbgui_bullet(uint8_t*, recomp_context*) { dbg::bullet(); }

void dbgui_begin_combo(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    ModText preview(rdram, ctx, 1, __func__);
    return_flag(ctx, dbg::begin_combo(label.get(), preview.get()));
}

void dbgui_end_combo(uint8_t*, recomp_context*) { dbg::end_combo(); }

void dbgui_selectable(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    // The window function gets a pointer to a local, so a change it makes there is dropped. The
    // mod learns of a click only from v0 and keeps the selection state itself.
    bool selected = flag_arg(ctx, 1);
    return_flag(ctx, dbg::selectable(label.get(), &selected));
}

void dbgui_radio_button(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    return_flag(ctx, dbg::radio_button(label.get(), flag_arg(ctx, 1)));
}

void dbgui_button(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::button(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_begin_main_menu_bar(uint8_t*, recomp_context* ctx) { return_flag(ctx, dbg::begin_main_menu_bar()); }

void dbgui_end_main_menu_bar(uint8_t*, recomp_context*) { dbg::end_main_menu_bar(); }

void dbgui_begin_menu(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::begin_menu(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_end_menu(uint8_t*, recomp_context*) { dbg::end_menu(); }

void dbgui_menu_item(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    // With 0 in a1 the item has no selected state to show or toggle.
    ModFlag selected(rdram, arg_u32(ctx, 1), __func__, true);
    const bool result = dbg::menu_item(label.get(), selected.get());
    selected.write_back();
    return_flag(ctx, result);
}

void dbgui_collapsing_header(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::collapsing_header(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_tree_node(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::tree_node(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_tree_pop(uint8_t*, recomp_context*) { dbg::tree_pop(); }

void dbgui_begin_child(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::begin_child(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_end_child(uint8_t*, recomp_context*) { dbg::end_child(); }

void dbgui_checkbox(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    // Unlike the flags of begin and menu_item, this one is required: an address of 0 is
    // range-checked instead of meaning "no flag".
    ModFlag value(rdram, arg_u32(ctx, 1), __func__);
    const bool result = dbg::checkbox(label.get(), value.get());
    value.write_back();
    return_flag(ctx, result);
}

void dbgui_input_int(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    ModWord<int32_t> value(rdram, arg_u32(ctx, 1), __func__);
    const bool result = dbg::input_int(label.get(), value.get());
    // Written back whether or not an edit was reported; an unedited value just stores the same
    // number again.
    value.write_back();
    return_flag(ctx, result);
}

void dbgui_input_int_ext(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    ModWord<int32_t> value(rdram, arg_u32(ctx, 1), __func__);
    // a2 points at three signed words, at byte offsets 0, 4 and 8, which are handed on in that
    // order.
    const Record params(rdram, arg_u32(ctx, 2), 3, __func__);
    const bool result = dbg::input_int_ext(label.get(), value.get(), params.s32(0), params.s32(1), params.s32(2));
    value.write_back();
    return_flag(ctx, result);
}

void dbgui_input_float(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    ModWord<float> value(rdram, arg_u32(ctx, 1), __func__);
    const bool result = dbg::input_float(label.get(), value.get());
    value.write_back();
    return_flag(ctx, result);
}

void dbgui_input_float_ext(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    ModWord<float> value(rdram, arg_u32(ctx, 1), __func__);
    // The four words have mixed types: two floats, then the console address of a format text, then
    // a signed integer.
    const Record params(rdram, arg_u32(ctx, 2), 4, __func__);
    const uint32_t format_address = params.u32(2);
    bool result = false;
    // Address 0 means that no format was given and must not reach ModText, which would treat it as
    // a text address. The window function gets a null format instead.
    if (format_address == 0) {
        result = dbg::input_float_ext(label.get(), value.get(), params.f32(0), params.f32(1), nullptr, params.s32(3));
    } else {
        // The copy is freed at the end of this branch, so the call that uses it has to be made
        // inside.
        ModText format(rdram, format_address, ctx, __func__);
        result =
            dbg::input_float_ext(label.get(), value.get(), params.f32(0), params.f32(1), format.get(), params.s32(3));
    }
    value.write_back();
    return_flag(ctx, result);
}

void dbgui_input_text(uint8_t* rdram, recomp_context* ctx) {
    // __func__ is evaluated here, outside the lambda, where it still names the export.
    input_text_through_buffer(rdram, ctx, __func__, [](const char* label, char* buffer, size_t size) {
        return dbg::input_text(label, buffer, size);
    });
}

void dbgui_input_text_ext(uint8_t* rdram, recomp_context* ctx) {
    // a0 to a2 are taken by the shared helper, so the flags come from a3 and reach the edit call
    // by capture.
    const int flags = static_cast<int>(arg_u32(ctx, 3));
    input_text_through_buffer(rdram, ctx, __func__, [flags](const char* label, char* buffer, size_t size) {
        return dbg::input_text_ext(label, buffer, size, flags);
    });
}

void dbgui_set_next_item_width(uint8_t*, recomp_context* ctx) { dbg::set_next_item_width(ctx->f12.fl); }

void dbgui_push_item_width(uint8_t*, recomp_context* ctx) { dbg::push_item_width(ctx->f12.fl); }

void dbgui_pop_item_width(uint8_t*, recomp_context*) { dbg::pop_item_width(); }

void dbgui_begin_tab_bar(uint8_t* rdram, recomp_context* ctx) {
    return_flag(ctx, dbg::begin_tab_bar(ModText(rdram, ctx, 0, __func__).get()));
}

void dbgui_end_tab_bar(uint8_t*, recomp_context*) { dbg::end_tab_bar(); }

void dbgui_begin_tab_item(uint8_t* rdram, recomp_context* ctx) {
    ModText label(rdram, ctx, 0, __func__);
    // Same handling as in dbgui_begin: 0 in a1 leaves the tab without an open flag, and otherwise
    // the flag is written back on every call.
    ModFlag open(rdram, arg_u32(ctx, 1), __func__, true);
    const bool result = dbg::begin_tab_item(label.get(), open.get());
    open.write_back();
    return_flag(ctx, result);
}

void dbgui_end_tab_item(uint8_t*, recomp_context*) { dbg::end_tab_item(); }

void dbgui_push_str_id(uint8_t* rdram, recomp_context* ctx) {
    dbg::push_str_id(ModText(rdram, ctx, 0, __func__).get());
}

void dbgui_pop_id(uint8_t*, recomp_context*) { dbg::pop_id(); }

void dbgui_is_item_hovered(uint8_t*, recomp_context* ctx) { return_flag(ctx, dbg::is_item_hovered()); }

void dbgui_set_item_tooltip(uint8_t* rdram, recomp_context* ctx) {
    dbg::set_item_tooltip(ModText(rdram, ctx, 0, __func__).get());
}

void dbgui_begin_disabled(uint8_t*, recomp_context* ctx) { dbg::begin_disabled(flag_arg(ctx, 0)); }

void dbgui_end_disabled(uint8_t*, recomp_context*) { dbg::end_disabled(); }

void dbgui_get_display_size(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t width_address = arg_u32(ctx, 0);
    const uint32_t height_address = arg_u32(ctx, 1);
    // Both addresses are checked before anything is written, so a bad height address cannot leave
    // a lone width behind.
    check_range(width_address, 4, __func__, "width word");
    check_range(height_address, 4, __func__, "height word");
    const ImVec2 size = dbg::get_display_size();
    recomp::write_f32(rdram, width_address, size.x);
    recomp::write_f32(rdram, height_address, size.y);
}

void dbgui_color_float4_to_u32(uint8_t* rdram, recomp_context* ctx) {
    // Four consecutive floats, 16 bytes in all, become x, y, z and w of the vector in that order.
    const Record color(rdram, arg_u32(ctx, 0), 4, __func__);
    return_u32(ctx, dbg::color_float4_to_u32(ImVec4(color.f32(0), color.f32(1), color.f32(2), color.f32(3))));
}

void dbgui_foreground_text(uint8_t* rdram, recomp_context* ctx) {
    // Only the position comes from a record here; the colour is passed by value in a1 and the text
    // address in a2, unlike the shape functions below, which take everything from one record.
    const Record pos(rdram, arg_u32(ctx, 0), 2, __func__);
    ModText text(rdram, ctx, 2, __func__);
    dbg::foreground_text(pos.point(0), arg_u32(ctx, 1), text.get());
}

void dbgui_foreground_line(uint8_t* rdram, recomp_context* ctx) {
    // Two points fill words 0 to 3, so the colour sits at byte offset 16 and the last float at 20,
    // 24 bytes in all.
    const Record r(rdram, arg_u32(ctx, 0), 6, __func__);
    dbg::foreground_line(r.point(0), r.point(2), r.u32(4), r.f32(5));
}

void dbgui_foreground_circle(uint8_t* rdram, recomp_context* ctx) {
    // A single point leaves word 2 for a float, which puts the colour at word 3, one word earlier
    // than in the line and rectangle records.
    const Record r(rdram, arg_u32(ctx, 0), 6, __func__);
    dbg::foreground_circle(r.point(0), r.f32(2), r.u32(3), r.s32(4), r.f32(5));
}

void dbgui_foreground_circle_filled(uint8_t* rdram, recomp_context* ctx) {
    // Matches the first five words of the outline circle's record, so a record built for that one
    // can be passed here too.
    const Record r(rdram, arg_u32(ctx, 0), 5, __func__);
    dbg::foreground_circle_filled(r.point(0), r.f32(2), r.u32(3), r.s32(4));
}

void dbgui_foreground_ellipse(uint8_t* rdram, recomp_context* ctx) {
    // Two floats follow the centre, moving the colour to word 4; a float, a signed integer and a
    // closing float complete the 32 bytes.
    const Record r(rdram, arg_u32(ctx, 0), 8, __func__);
    dbg::foreground_ellipse(r.point(0), r.f32(2), r.f32(3), r.u32(4), r.f32(5), r.s32(6), r.f32(7));
}

void dbgui_foreground_ellipse_filled(uint8_t* rdram, recomp_context* ctx) {
    // The ellipse record without its last float: seven words, each at the same position as there.
    const Record r(rdram, arg_u32(ctx, 0), 7, __func__);
    dbg::foreground_ellipse_filled(r.point(0), r.f32(2), r.f32(3), r.u32(4), r.f32(5), r.s32(6));
}

void dbgui_foreground_rect(uint8_t* rdram, recomp_context* ctx) {
    // The same layout as the line record, with words 0 to 3 read as two points rather than as a
    // point and a size.
    const Record r(rdram, arg_u32(ctx, 0), 6, __func__);
    dbg::foreground_rect(r.point(0), r.point(2), r.u32(4), r.f32(5));
}

void dbgui_foreground_rect_filled(uint8_t* rdram, recomp_context* ctx) {
    // Stops after the colour, so 20 bytes are enough; the outline rectangle's record fits as well.
    const Record r(rdram, arg_u32(ctx, 0), 5, __func__);
    dbg::foreground_rect_filled(r.point(0), r.point(2), r.u32(4));
}

void dbgui_ui_frame_begin(uint8_t*, recomp_context*) { dbg::ui_frame_begin(); }

void dbgui_ui_frame_end(uint8_t*, recomp_context*) { dbg::ui_frame_end(); }

void register_debug_ui_exports() {
// Text and function name come from the same list entry: is_open registers "dbgui_is_open" with
// dbgui_is_open. A name added to the list is thereby declared and registered, but still needs its
// definition here or the program will not link.
#define ZORV_DBGUI_REGISTER(name) recomp::overlays::register_base_export("dbgui_" #name, dbgui_##name);
    ZORV_DBGUI_EXPORTS(ZORV_DBGUI_REGISTER)
#undef ZORV_DBGUI_REGISTER
}

} // namespace zorv::recomp_api
