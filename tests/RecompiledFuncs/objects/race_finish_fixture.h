// The race-finish fixture: the object pools up, a level header of a chosen race type
// and lap count, a Settings record, and racers built from a small description, entered
// in slot order with their RacerData slot set.
#pragma once

#include <cstdint>
#include <vector>

#include "test_support/game_tables.h"
#include "test_support/object_builders.h"
#include "test_support/rom_data.h"

namespace test_support {

// Each test gets a small race written straight into emulated memory, so the recompiled finish
// routines run on known data. The constructor calls reset, which puts up the globals, the level
// header and the settings; a test may then change these, add racers and call a routine. Racers
// take their slot from the racer count at that moment, so the order of adding decides every
// slot-based result. The read helpers at the end follow the records' pointers to fetch what a
// routine wrote.
class RaceFinishTest : public ObjectTest {
protected:
    static constexpr uint32_t header_at = 0x80700000, settings_at = 0x80702000, misc_at = 0x80704000;
    static constexpr uint8_t current_world = 1, current_level = 2;
    static constexpr uint32_t levels = 4, worlds = 3;

    // The defaults describe an unfinished computer racer, as player -1 means no human. Tests fill
    // this with designated initializers, which C++ accepts only in declaration order, so
    // reordering the members breaks them.
    struct Racer {
        int16_t player = -1;
        int8_t lap = 0;
        int16_t passed = 0;
        int16_t test = 0;
        bool finished = false;
        int16_t place = 0;
        int8_t bananas = 0;
    };

    RaceFinishTest() { reset(); }

    // A fresh object core and race: a lap race of 3 laps, nothing finished, no finish
    // sequence, the real finish routines in place of their recorded fakes.
    void reset() {
        start_with({ObjectHeaderBuilder()});
        game_test::write_trig_tables(rdram());
        for (const char* routine : {"race_check_finish", "race_transition_adventure"}) {
            use_real(routine);
        }
        namespace d = game::data;
        // The counter holds the next place to hand out, so a fresh race starts at 1, not 0.
        recomp::write_s32(rdram(), d::finish_counter, 1);
        recomp::write_s32(rdram(), d::race_end_state, 0);
        recomp::write_s16(rdram(), d::adventure_finish_timer, 0);
        for (const uint32_t flag : {d::course_won, d::adventure_finish_state, d::duel_race_kind, d::time_trial_active,
                                    d::lead_swap_pending, d::dav_challenge_active}) {
            recomp::write_u8(rdram(), flag, 0);
        }
        // TV type 1 selects 60 Hz timing; tests of 50 Hz write 0.
        recomp::write_s32(rdram(), d::tv_type, 1);
        level(0, 3);
        write_settings(settings());
        settings_ = settings_at;
        // The routine is answered with a fixed address, so a later level() call changes the header
        // in place and needs no new action.
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_at); };
        // No staff-ghost courses.
        recomp::write_u8(rdram(), misc_at, 0xFF);
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, misc_at); };
    }

    // A reset puts back type 0 with 3 laps, so a test wanting another level must call this after
    // it.
    void level(int8_t race_type, uint8_t laps) {
        LevelHeaderBuilder().race_type(race_type).u8(game::records::level_header::laps, laps).write(rdram(), header_at);
    }
    static SettingsBuilder settings() {
        return SettingsBuilder(levels, worlds)
            .current(current_world, current_level)
            .u8(game::records::settings::players, 1);
    }
    void write_settings(const SettingsBuilder& builder) { builder.write(rdram(), settings_at); }

    uint32_t add(const Racer& r) {
        namespace rd = game::records::racer_data;
        // The count is read before the racer is entered, so the first racer gets slot 0 and the
        // second slot 1.
        const auto slot = static_cast<uint8_t>(s32(game::data::racer_count));
        return add_racer(0, 0, 0,
                         RacerDataBuilder()
                             .u16(rd::player_index, static_cast<uint16_t>(r.player))
                             .u8(rd::racer_slot, slot)
                             .u8(rd::lap, static_cast<uint8_t>(r.lap))
                             .u16(rd::checkpoints_passed, static_cast<uint16_t>(r.passed))
                             .u16(rd::checkpoint_test, static_cast<uint16_t>(r.test))
                             .u8(rd::finished, r.finished ? 1 : 0)
                             .u16(rd::finish_position, static_cast<uint16_t>(r.place))
                             .u8(rd::banana_count, static_cast<uint8_t>(r.bananas)),
                         InteractionRecord{});
    }
    std::vector<uint32_t> add_all(const std::vector<Racer>& racers) {
        std::vector<uint32_t> out;
        for (const Racer& r : racers) {
            out.push_back(add(r));
        }
        return out;
    }

    uint32_t data(uint32_t object) const { return racer_record(object); }
    int32_t field16(uint32_t object, uint32_t offset) const { return s16(data(object) + offset); }
    // The list global holds a pointer to an array of 4-byte object addresses, hence the two reads:
    // index 2 is 8 bytes past the array's start.
    uint32_t listed(uint32_t list, int32_t index) const { return u32(u32(list) + 4 * static_cast<uint32_t>(index)); }
    std::vector<uint32_t> list_of(uint32_t list, int32_t count) const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < count; ++i) {
            out.push_back(listed(list, i));
        }
        return out;
    }
    uint32_t entry(int32_t i) const {
        return settings_at + game::records::settings::racers +
               game::records::settings_racer::size * static_cast<uint32_t>(i);
    }
    // The value is a signed byte counted from 0, so first place reads as 0.
    int32_t start_position(int32_t i) const {
        return recomp::read_s8(rdram(), entry(i) + game::records::settings_racer::start_position);
    }
    // The settings hold a pointer to one 32-bit word per level; for level 2 the word is 8 bytes
    // in.
    uint32_t progress_word() const {
        return u32(u32(settings_at + game::records::settings::progress) + 4 * current_level);
    }
    void answer(const char* name, uint32_t value) { log_.returns(name, value); }
};

} // namespace test_support
