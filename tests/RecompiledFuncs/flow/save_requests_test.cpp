// The SaveRequest setters: the bits each adds, the file numbers that replace each
// other, the erase that drops the save-file requests only, and the guarded write.
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace f = game::data::flow;

class SaveRequestTest : public test_support::RdramTest {
protected:
    uint32_t word() const { return recomp::read_u32(rdram(), f::save_request); }
    void set_word(uint32_t value) { recomp::write_u32(rdram(), f::save_request, value); }
};

TEST_F(SaveRequestTest, SettersAddTheirBits) {
    const std::pair<recomp_func_ptr, uint32_t> cases[] = {
        {mark_to_read_flap_times, 0x1},
        {mark_to_read_course_times, 0x2},
        {mark_to_read_flap_and_course_times, 0x3},
        {mark_read_all_save_files, 0x8},
        {mark_to_write_flap_times, 0x10},
        {mark_to_write_course_times, 0x20},
        {mark_to_write_flap_and_course_times, 0x30},
        {mark_read_eeprom_settings, 0x100},
        {mark_write_eeprom_settings, 0x200},
    };
    for (const auto& [setter, bits] : cases) {
        SCOPED_TRACE(bits);
        set_word(0x8000);
        call(setter);
        EXPECT_EQ(word(), 0x8000 | bits);
    }
}

TEST_F(SaveRequestTest, FileNumbersReplaceEachOther) {
    set_word(0);
    call(mark_read_save_file, 1);
    call(mark_read_save_file, 2);
    EXPECT_EQ(word(), 0x4u | 2u << 8) << "only file 2 is read";
    call(mark_read_save_file, 7);
    EXPECT_EQ(word(), 0x4u | 3u << 8) << "two bits of file number";

    // A write of file 2 and then an erase of file 1: file 1 is erased, nothing is
    // written, and the pending time, read-all and settings-word requests stay.
    set_word(0x200 | 0x30 | 0x8 | 0x3);
    call(force_mark_write_save_file, 2);
    EXPECT_EQ(word(), 0x23Bu | 0x40 | 2u << 10);
    call(mark_save_file_to_erase, 1);
    EXPECT_EQ(word(), 0x23Bu | 0x80 | 1u << 10);
    call(force_mark_write_save_file, 0);
    EXPECT_EQ(word(), 0x23Bu | 0x80 | 0x40) << "the erase's file number is the write's";
}

TEST_F(SaveRequestTest, TheGuardedWriteOnlyInALevelOutsideTracksMode) {
    struct Case {
        const char* name;
        int32_t mode;
        bool tracks;
        uint32_t expected;
    };
    const Case cases[] = {
        {"in a level", 0, false, 0x40 | 1u << 10},
        {"in the menus", 1, false, 0},
        {"in tracks mode", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(enable_tracks_mode, c.tracks ? 1 : 0);
        recomp::write_s32(rdram(), f::game_mode, c.mode);
        set_word(0);
        call(safe_mark_write_save_file, 1);
        EXPECT_EQ(word(), c.expected);
    }
}

} // namespace
