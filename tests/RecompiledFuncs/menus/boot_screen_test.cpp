// The boot screen and the controller-pak menu, over a scripted pak: the statuses of
// the free-space query and the listing (controller in bits 30-31, here controller 0),
// 16 notes and the deletion's answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menu_kit_fixture.h"

namespace {

using namespace menu_kit;

constexpr uint32_t logo_textures = 0x80590000;

using Note = PakNote;

// Stubs stand in for the pak: they answer from the members below at the time of the call, so a
// test can change the status between frames, as when a pak is pulled out. boot_frame() steps the
// boot screen and lets the log grow; pak_frame() steps the pak menu, empties the log first and
// returns the sounds of that frame. open_pak_menu() goes straight to the pak preparation, without
// the boot screen's frames.
class BootTest : public MenuKitTest {
protected:
    BootTest() {
        // The asset list is 16-bit ids, here 40 to 50, ended by -1. The pointer of id 40 + i is
        // looked up at that index, so logo image i gets the texture at 0x100 * i.
        for (uint32_t i = 0; i < 11; ++i) {
            recomp::write_s16(rdram(), m::boot_assets + 2 * i, static_cast<int16_t>(40 + i));
            recomp::write_u32(rdram(), m::menu_asset_ptrs + 4 * (40 + i), logo_textures + 0x100 * i);
        }
        recomp::write_s16(rdram(), m::boot_assets + 22, -1);
        log_.actions["get_free_space"] = [this](uint8_t* rdram, recomp_context* ctx) {
            // Both output addresses may be 0, and the scan does pass 0 for the note count; the
            // stub then writes nothing to that slot.
            for (const auto& [slot, value] : {std::pair{1u, free_bytes_}, {2u, free_notes_}}) {
                if (const uint32_t at = recomp::arg<uint32_t>(ctx, slot); at != 0) {
                    recomp::write_s32(rdram, at, value);
                }
            }
            recomp::set_result(ctx, pak_status_);
        };
        log_.actions["get_controller_pak_file_list"] = [this](uint8_t*, recomp_context* ctx) {
            list_pak_notes(ctx, notes_);
            recomp::set_result(ctx, 0);
        };
        log_.actions["delete_file"] = [this](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, delete_status_);
        };
        for (uint32_t i = 0; i < 16; ++i) {
            notes_.push_back({"GAME" + std::to_string(i), "", 0x300 + 0x100 * i, static_cast<uint8_t>(3 + i % 4)});
        }
    }
    std::string note_string(uint32_t i) const {
        return get_string(recomp::read_u32(rdram(), m::pak_file_strings + 4 * i));
    }

    // One frame of the boot screen with this delta.
    void boot_frame(int32_t delta = 1) { call(menu_boot_loop, delta); }
    // One frame of the pak menu with player 0's pressed buttons and vertical step; the
    // sounds it played.
    std::vector<uint32_t> pak_frame(uint32_t pressed = 0, int8_t step_y = 0) {
        press({pressed});
        recomp::write_s8(rdram(), m::menu_stick_step_y, step_y);
        log_.calls.clear();
        call(menu_controller_pak_loop, 1);
        return sounds();
    }
    // The pak menu prepared as the boot screen does, with START held at power-on.
    void open_pak_menu(bool requested = true) {
        recomp::write_s32(rdram(), m::pak_menu_requested, requested ? 1 : 0);
        call(bootscreen_init_cpak);
    }

    int32_t pak_status_ = 0;
    int32_t free_bytes_ = 0x4000;
    int32_t free_notes_ = 5;
    int32_t delete_status_ = 0;
    std::vector<Note> notes_;
};

TEST_F(BootTest, WithoutAPakTheBootScreenPassesStraightToTheLogos) {
    pak_status_ = 1;
    call(menu_boot_init);
    EXPECT_EQ(calls(), (std::vector<Call>{{"transition_begin", {m::menu_transition_in}},
                                          {"bgdraw_primcolour", {0, 0, 0}},
                                          {"menu_assetgroup_load", {m::boot_assets}}}));
    EXPECT_EQ(recomp::read_u32(rdram(), m::boot_logo_images + 8 * 10), logo_textures + 0xA00);
    int32_t logo_frames = 0;
    int32_t frames = 0;
    std::vector<Call> handed_over;
    while (handed_over.empty() && frames < 400) {
        // The log is emptied before each frame, so the counts in the loop are per frame and the
        // checks after it see the last one. The 400 is a stop for a screen that does not hand
        // over.
        log_.calls.clear();
        boot_frame();
        ++frames;
        for (const Call& c : named("texrect_draw")) {
            EXPECT_EQ(c.args,
                      (std::vector<uint32_t>{m::menu_dlist, m::boot_logo_images, 160, 120, 255, 255, 255, 255}));
            ++logo_frames;
        }
        // On frame 33 the one query finds no pak: the files are not listed, no message is set and
        // the timer starts at 20, which shortens the later pak stage.
        if (frames == 33) {
            EXPECT_EQ(named("get_free_space").size(), 1u);
            EXPECT_TRUE(named("get_controller_pak_file_list").empty());
            EXPECT_EQ(s32(m::menu_choice_timer), 20);
            EXPECT_EQ(s32(m::pak_error_message), 0);
        }
        EXPECT_TRUE(named("render_dialogue_box").empty());
        handed_over = named("menu_init");
    }
    // 32 frames appearing, the check, the logo until the timer passes 128, the stage to
    // 140, then 16 frames of the pak stage counting 20 past 35.
    EXPECT_EQ(frames, 33 + 108 + 1 + 16);
    EXPECT_EQ(logo_frames, 33 + 96);
    EXPECT_EQ(handed_over, (std::vector<Call>{{"menu_init", {1}}}));
    ASSERT_EQ(named("load_level_for_menu").size(), 1u);
    EXPECT_EQ(named("load_level_for_menu")[0].args[0], 21u);
    EXPECT_EQ(named("load_level_for_menu")[0].args[1], 0xFFFFFFFFu);
    EXPECT_EQ(named("load_level_for_menu")[0].args[2], 0u);
    EXPECT_EQ(named("transition_begin").back().args[0], m::boot_transition_out);
    EXPECT_EQ(named("rumble_enable").back().args[0], 1u);
}

TEST_F(BootTest, TheAppearingStageIsCappedAndTheCheckComesOnTheNextFrame) {
    pak_status_ = 1;
    call(menu_boot_init);
    std::vector<int32_t> timers;
    for (int32_t f = 0; f < 7; ++f) {
        boot_frame(5);
        timers.push_back(s32(m::boot_timer));
    }
    // With a delta of 5 the seventh frame would reach 35 and is held at 32. The check does not run
    // on that frame but on the eighth.
    EXPECT_EQ(timers, (std::vector<int32_t>{5, 10, 15, 20, 25, 30, 32}));
    EXPECT_TRUE(named("get_free_space").empty());
    boot_frame(5);
    EXPECT_EQ(named("get_free_space").size(), 1u);
    EXPECT_EQ(s32(m::boot_stage), 1);
}

TEST_F(BootTest, PalConsolesDrawTheLogoLowerAndShowEightRows) {
    recomp::write_s32(rdram(), game::data::tv_type, 0);
    call(menu_boot_init);
    boot_frame();
    EXPECT_EQ(named("texrect_draw").at(0).args[3], 132u);
    open_pak_menu();
    EXPECT_EQ(s32(m::pak_menu_rows), 8);
}

TEST_F(BootTest, TheScanListsTheNotesWithTheirSizesInPages) {
    // Four kinds of name: one with an extension, a missing one, one longer than its buffer and an
    // empty one. The missing and the empty name are both shown as a dash.
    notes_[0] = {"QUILLMOOR", "A", 0x1200, 3};
    notes_[1] = {std::nullopt, "", 0, no_note};
    notes_[2] = {std::string(40, 'N'), "EXT", 0x100, 6};
    notes_[3] = {"", "", 0, 6};
    open_pak_menu();
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    EXPECT_EQ(s32(m::menu_option_cursor), 0);
    EXPECT_EQ(s32(m::menu_selection), 0);
    const std::vector<Call> listing = named("get_controller_pak_file_list");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].args, (std::vector<uint32_t>{0, 16, m::pak_file_names, m::pak_file_exts, m::pak_file_pages,
                                                      m::pak_file_types}));
    EXPECT_EQ(note_string(0), "QUILLMOOR.A");
    EXPECT_EQ(note_string(1), "-");
    EXPECT_EQ(note_string(2), std::string(31, 'N')); // cut to its 32-byte buffer
    EXPECT_EQ(note_string(3), "-");
    EXPECT_EQ(note_string(4), "GAME4");
    // Sizes come in bytes and are kept in pages of 256: 0x1200 becomes 0x12, and the 0x4000 free
    // bytes become 0x40.
    EXPECT_EQ(recomp::read_u32(rdram(), m::pak_file_pages), 0x12u);
    EXPECT_EQ(s32(m::pak_free_pages), 0x40);
    EXPECT_EQ(named("cpak_free_files").size(), 1u);
    // The query writes the free bytes to the address of pak_free_pages itself, so the value is
    // turned into pages in place.
    EXPECT_EQ(named("get_free_space").back().args[1], m::pak_free_pages);
    EXPECT_EQ(named("get_free_space").back().args[2], 0u);
    EXPECT_EQ(named("menu_asset_load"), (std::vector<Call>{{"menu_asset_load", {63}}}));
    EXPECT_EQ(named("rumble_enable"), (std::vector<Call>{{"rumble_enable", {0}}}));
    EXPECT_EQ(s32(m::pak_menu_rows), 7);
}

TEST_F(BootTest, TheWindowFollowsTheRowAndTheExitRowComesLast) {
    open_pak_menu();
    EXPECT_EQ(pak_frame(0, 1), std::vector<uint32_t>{}); // up from note 0: nothing
    EXPECT_EQ(s32(m::menu_selection), 0);
    int32_t highest = 0;
    for (int32_t row = 1; row <= 16; ++row) {
        EXPECT_EQ(pak_frame(0, -1), (std::vector<uint32_t>{235}));
        EXPECT_EQ(s32(m::menu_selection), row);
        highest = std::max(highest, s32(m::menu_aux));
    }
    // menu_aux is the first row in view. Seven rows fit, so with 16 notes it stops at 16 - 7 = 9,
    // and moving on to row 16, the exit line, does not scroll further.
    EXPECT_EQ(highest, 9);
    EXPECT_EQ(s32(m::menu_aux), 9);
    pak_frame();
    // Rows 9-15 in view: the exit line is drawn, highlighted, in place of the arrow.
    EXPECT_TRUE(named("texrect_draw").empty());
    ASSERT_FALSE(named("draw_text").empty());
    EXPECT_EQ(named("draw_text").back().args[3], text_address(51));
    EXPECT_EQ(pak_frame(0, 1), (std::vector<uint32_t>{235}));
    EXPECT_EQ(s32(m::menu_selection), 15);
}

TEST_F(BootTest, ANoteRowIsDrawnInItsBoxWithNumberNameAndSize) {
    open_pak_menu();
    recomp::write_s32(rdram(), m::menu_flash_counter, 9); // pulse 80 after the frame's step
    pak_frame();
    const std::vector<Call> lines = named("render_dialogue_text");
    // Header (2), column header (3), then note 0.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[5].args, (std::vector<uint32_t>{6, 26, 2, m::pak_note_format, 1, 4}));
    EXPECT_EQ(lines[6].args, (std::vector<uint32_t>{6, 56, 2, recomp::read_u32(rdram(), m::pak_file_strings), 0, 0}));
    EXPECT_EQ(lines[7].args, (std::vector<uint32_t>{6, 240, 2, m::pak_note_format, 3, 4}));
    const std::vector<Call> boxes = named("set_current_dialogue_box_coords");
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].args, (std::vector<uint32_t>{6, 28, 98, 292, 112}));
    // The highlight's opacity is 128 plus half the pulse: the counter goes to 10, the pulse is 80
    // and the result is 168. Index 2 is the note's box, after those of the header and the column
    // header.
    EXPECT_EQ(named("set_current_dialogue_background_colour")[2].args,
              (std::vector<uint32_t>{6, 255, 255, 255, 128 + 40}));
    EXPECT_EQ(named("render_dialogue_box").size(), 1u + 1u + 7u);
    // More notes below: the arrow blinks in place of the exit line.
    EXPECT_EQ(named("texrect_draw").at(0).args[1], m::menu_arrow_down);
}

TEST_F(BootTest, AnEmptyNoteIsRefusedAndADeletableOneAsksFirst) {
    notes_[1] = {std::nullopt, "", 0, no_note};
    open_pak_menu();
    pak_frame(0, -1);
    EXPECT_EQ(pak_frame(0x8000), (std::vector<uint32_t>{577}));
    EXPECT_EQ(s32(m::menu_option_count), 0);
    pak_frame(0, 1);
    EXPECT_EQ(pak_frame(0x8000), (std::vector<uint32_t>{239}));
    // The option count holds the dialogue's state: 0 closed, 1 on yes, 2 on no. It opens on 2, so
    // pressing A twice by mistake deletes nothing.
    EXPECT_EQ(s32(m::menu_option_count), 2);
    EXPECT_EQ(pak_frame(0x8000), (std::vector<uint32_t>{577})); // the no answer closes it
    EXPECT_EQ(s32(m::menu_option_count), 0);
    EXPECT_TRUE(named("delete_file").empty());
}

TEST_F(BootTest, TheYesAnswerDeletesOnTheThirdFrameAndRescans) {
    open_pak_menu();
    pak_frame(0, -1);
    pak_frame(0, -1);
    pak_frame(0x8000);
    EXPECT_EQ(pak_frame(0, 1), (std::vector<uint32_t>{235}));
    EXPECT_EQ(s32(m::menu_option_count), 1);
    pak_frame(0x8000);
    // Yes does not delete at once: the countdown from 3 lets the wait line be drawn before
    // delete_file runs. It goes to 2, then 1, and the third frame deletes, rescans and keeps the
    // menu open with the timer at 0.
    EXPECT_EQ(s32(m::pak_delete_countdown), 3);
    pak_frame();
    EXPECT_EQ(named("draw_text").back().args[3], text_address(124)); // the wait line
    pak_frame();
    EXPECT_TRUE(named("delete_file").empty());
    const std::vector<uint32_t> sounds = pak_frame();
    ASSERT_EQ(named("delete_file").size(), 1u);
    EXPECT_EQ(named("delete_file")[0].args[0], 0u); // the pak shown
    EXPECT_EQ(named("delete_file")[0].args[1], 2u); // the note chosen
    EXPECT_EQ(sounds, (std::vector<uint32_t>{239}));
    EXPECT_EQ(named("get_controller_pak_file_list").size(), 1u);
    EXPECT_EQ(s32(m::menu_option_count), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
}

TEST_F(BootTest, AFailedDeletionLeavesTheMenu) {
    delete_status_ = 4;
    open_pak_menu();
    pak_frame(0x8000);
    pak_frame(0, 1);
    pak_frame(0x8000);
    pak_frame();
    pak_frame();
    // The third frame makes the attempt as before, but a non-zero status plays 577, and the timer
    // at 1 means the menu is leaving.
    EXPECT_EQ(pak_frame(), (std::vector<uint32_t>{577}));
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(named("transition_begin"), (std::vector<Call>{{"transition_begin", {m::menu_transition_out}}}));
}

TEST_F(BootTest, LeavingCountsToThirtyFiveThenHandsOverToTheLogos) {
    open_pak_menu();
    EXPECT_EQ(pak_frame(0x4000), (std::vector<uint32_t>{577}));
    // The B frame set the timer to 1. These 34 frames bring it to 35, which is not yet enough; the
    // frame after the loop makes it 36 and hands over.
    for (int32_t timer = 1; timer < 35; ++timer) {
        pak_frame(0x8000, -1); // input is ignored while leaving
        EXPECT_TRUE(named("menu_init").empty());
    }
    EXPECT_EQ(s32(m::menu_selection), 0);
    pak_frame();
    EXPECT_EQ(named("menu_init"), (std::vector<Call>{{"menu_init", {1}}}));
    EXPECT_EQ(named("menu_asset_free"), (std::vector<Call>{{"menu_asset_free", {63}}}));
    EXPECT_EQ(named("unload_font"), (std::vector<Call>{{"unload_font", {2}}}));
}

TEST_F(BootTest, ADamagedPaksMessageIsDismissedOnceThePakIsGone) {
    pak_status_ = 3; // needs formatting
    open_pak_menu(false);
    EXPECT_EQ(s32(m::pak_error_message), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), m::pak_damaged), 1);
    // The elements are 32 bytes apart, and their data field holds the address of the text, so
    // entries 0, 2 and 5 are the three checked here.
    const uint32_t items = m::pak_error_items + game::records::menu_screen_element::data;
    EXPECT_EQ(recomp::read_u32(rdram(), items), text_address(64));
    EXPECT_EQ(recomp::read_u32(rdram(), items + 32 * 2), text_address(86));
    EXPECT_EQ(recomp::read_u32(rdram(), items + 32 * 5), text_address(164));
    pak_frame();
    EXPECT_EQ(named("draw_text").at(0).args[3], text_address(64));
    // Still damaged: the message comes back.
    pak_frame(0x8000);
    // A dismisses the message and checks the pak again; status 3 is unchanged, so message 1 is
    // back and the timer stays 0, that is, the menu does not leave.
    EXPECT_EQ(s32(m::pak_error_message), 1);
    EXPECT_EQ(s32(m::menu_choice_timer), 0);
    pak_status_ = 1; // pulled out
    EXPECT_EQ(pak_frame(0x8000), (std::vector<uint32_t>{239, 577}));
    EXPECT_EQ(s32(m::pak_error_message), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
}

// A menu-text table whose count is damaged (the review's patch set it to 0x80FFFFFF)
// made no text an address: the buffer's words are raw offsets, so the message's texts
// are missing and nothing is drawn from them.
TEST_F(BootTest, TextsPastTheTablesCountAreMissing) {
    constexpr uint32_t table = 0x80410000;
    recomp::write_u32(rdram(), m::menu_text_table, table);
    // A text is found only when its index is below the count. With 64 entries index 64 is one too
    // far; 165 is the smallest count that still takes in 164.
    const struct {
        uint32_t count;
        bool shown;
    } cases[] = {{0x80FFFFFF, false}, {64, false}, {165, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        recomp::write_u32(rdram(), table, c.count);
        pak_status_ = 3; // needs formatting
        open_pak_menu(false);
        const uint32_t items = m::pak_error_items + game::records::menu_screen_element::data;
        EXPECT_EQ(recomp::read_u32(rdram(), items), c.shown ? text_address(64) : 0u);
        EXPECT_EQ(recomp::read_u32(rdram(), items + 32 * 5), c.shown ? text_address(164) : 0u);
    }
}

TEST_F(BootTest, AFullPakIsReportedOnceAndThenTheMenuLeaves) {
    free_notes_ = 0;
    open_pak_menu(false);
    EXPECT_EQ(s32(m::pak_error_message), 2);
    EXPECT_EQ(recomp::read_u32(rdram(), m::pak_error_items + 32 * 5 + 0x14), 0u);
    EXPECT_EQ(pak_frame(0x1000), (std::vector<uint32_t>{239, 577}));
    EXPECT_EQ(s32(m::pak_error_message), 0);
    EXPECT_EQ(named("get_controller_pak_file_list").size(), 1u); // the latch lets the rescan list it
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
}

TEST_F(BootTest, AFaultyOrRepairedPakIsCheckedAsItsStatusSays) {
    struct Case {
        int32_t status, repaired, message;
    };
    // Status 9 gives message 3. Status 2 calls for a repair, and its answer decides: 3 leads to
    // message 1, the same as for a pak that needs formatting, and 0 to none. 0x40000009 is status
    // 9 with controller 1 in bits 30-31, and the check gives the same message.
    for (const Case& c : std::vector<Case>{{9, 0, 3}, {2, 3, 1}, {2, 0, 0}, {0x40000009, 0, 3}}) {
        SCOPED_TRACE(c.status);
        log_.calls.clear();
        pak_status_ = c.status;
        answer("repair_controller_pak", static_cast<uint32_t>(c.repaired));
        EXPECT_EQ(call<int32_t>(func_80087F14, m::menu_option_cursor, 0), 1);
        EXPECT_EQ(call<int32_t>(check_for_controller_pak_errors), c.message);
        EXPECT_EQ(named("repair_controller_pak").size(), c.status == 2 ? 1u : 0u);
    }
}

} // namespace
