// Trigger volumes spawned through the real kind table: their slot, the progress bit a
// crossing racer sets with the text and sequence it starts, the racer filter, a hub
// level's once-per-save rule, and slot bytes that name no slot.
#include <cstdint>
#include <vector>

#include "gate_bench.h"

namespace {

using namespace gate_bench;

// The value 255 in the entry's text or sequence byte stands for none; the trigger still sets its
// progress bit.
constexpr uint8_t no_text = 255, no_sequence = 255;

// A test spawns a trigger with chosen entry bytes, places racers around it and runs `frame`. The
// results are read from the level's progress word and from the logged text and sequence calls.
class TriggersTest : public GateBench {
protected:
    // A trigger at the origin facing +z (racers at negative z are behind it), radius 50.
    uint32_t trigger(int8_t slot, uint8_t filter = 0, uint8_t text = 9, uint8_t sequence = 4) {
        // The listed bytes begin at offset 8 of the spawn entry, which puts the slot at offset 9,
        // where `slot_byte` reads it. The cast stores -1 as 255, and the signed read turns it back
        // into -1.
        return spawn_kind(trigger_type, {50, static_cast<uint8_t>(slot), 0, text, sequence, filter}, 14, 0, 0, 0);
    }
    int32_t slot_byte(uint32_t t) const { return recomp::read_s8(rdram(), u32(t + ob::spawn_entry) + 9); }
    size_t texts() const { return log_.named("set_current_text").size(); }
};

TEST_F(TriggersTest, ATriggerTakesTheFreeSlotOrClaimsItsOwn) {
    // Slot -1 asks for a free one: `func_8000CC20` is called with the trigger, and its answer ends
    // up in the entry's slot byte. A slot given in the entry is claimed through `func_8000CBF0`
    // instead.
    free_slot = 6;
    const uint32_t free = trigger(-1);
    EXPECT_EQ(slot_byte(free), 6);
    EXPECT_EQ(log_.named("func_8000CC20"), (std::vector<Call>{{"func_8000CC20", {free}}}));
    const uint32_t own = trigger(11);
    EXPECT_EQ(log_.named("func_8000CBF0"), (std::vector<Call>{{"func_8000CBF0", {own, 11}}}));
    free_slot = -1;
    EXPECT_EQ(slot_byte(trigger(-1)), -1) << "none left";
}

TEST_F(TriggersTest, ACrossingRacerSetsTheBitShowsTheTextAndStartsTheSequence) {
    struct Case {
        const char* name;
        float z;
        uint8_t text, sequence;
        bool fires;
    };
    // Facing +z, the trigger fires for a racer at z -10 and not for one at z 10. A missing text or
    // sequence suppresses just its own call.
    const Case cases[] = {
        {"behind", -10.0f, 9, 4, true},
        {"in front", 10.0f, 9, 4, false},
        {"no text", -10.0f, no_text, 4, true},
        {"no sequence", -10.0f, 9, no_sequence, true},
        {"sequence 200 goes as 328", -10.0f, 9, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // Bit 0 is set beforehand to show that a firing adds its bit and keeps the others. The
        // word at index 0 must stay 0, which catches a write to the wrong level's word.
        recomp::write_u32(rdram(), progress_at(current_level), 0x1);
        recomp::write_u32(rdram(), progress_at(0), 0);
        const uint32_t t = trigger(5, 0, c.text, c.sequence);
        racer(0.0f, 0.0f, c.z);
        frame(t);
        // Slot n is bit 16 + n of the word: slot 5 gives 0x200000, and with the earlier bit
        // 0x200001.
        EXPECT_EQ(progress(), c.fires ? 0x1u | (0x10000u << 5) : 0x1u);
        EXPECT_EQ(progress(0), 0u);
        // The count and value form of the vector constructor gives one expected call or an empty
        // list.
        EXPECT_EQ(log_.named("set_current_text"),
                  std::vector<Call>(c.fires && c.text != no_text ? 1 : 0, Call{"set_current_text", {c.text}}));
        // The sequence is passed on with 128 added and must not wrap at a byte: 4 becomes 132, and
        // 200 becomes 328 rather than 72.
        EXPECT_EQ(log_.named("func_80021400"), std::vector<Call>(c.fires && c.sequence != no_sequence ? 1 : 0,
                                                                 Call{"func_80021400", {c.sequence + 128u}}));
        // A racer left over from this case could fire the next case's trigger, for instance the
        // one behind it in the "in front" case.
        clear_racers();
    }
}

TEST_F(TriggersTest, TheFilterChoosesHumansComputersBothOrNobody) {
    struct Case {
        uint8_t filter;
        size_t human_fires, computer_fires;
    };
    // Filter 0 lets both through, 1 humans, 2 computers and 3 nobody. A racer that is filtered out
    // leaves the progress bit clear as well.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 0, 0}}) {
        for (const int16_t player : {human, computer}) {
            SCOPED_TRACE(testing::Message() << "filter " << int{c.filter} << " player " << player);
            log_.calls.clear();
            recomp::write_u32(rdram(), progress_at(current_level), 0);
            const uint32_t t = trigger(0, c.filter);
            racer(0.0f, 0.0f, -10.0f, player);
            frame(t);
            const size_t expected = player == human ? c.human_fires : c.computer_fires;
            EXPECT_EQ(texts(), expected);
            EXPECT_EQ(progress(), expected != 0 ? 0x10000u : 0u);
            clear_racers();
        }
    }
}

// The bit that the first racer sets does not silence the trigger for the next one in the same
// frame. The racer at z 10 is on the wrong side, so three racers give two texts and two sequences.
TEST_F(TriggersTest, EveryQualifyingRacerFiresInTheSameFrame) {
    const uint32_t t = trigger(2);
    racer(0.0f, 0.0f, -10.0f, human);
    racer(0.0f, 0.0f, 10.0f, 1); // in front
    racer(5.0f, 0.0f, -20.0f, computer);
    frame(t);
    EXPECT_EQ(texts(), 2u);
    EXPECT_EQ(log_.named("func_80021400").size(), 2u);
}

TEST_F(TriggersTest, InAHubLevelASetBitKeepsItQuietAlsoAfterReloading) {
    // Level type 5 is the hub. There the first of the three frames fires and the saved bit stops
    // the other two; in a level of type 0 all three fire, and the bit is set just the same.
    for (const int32_t kind : {5, 0}) {
        SCOPED_TRACE(testing::Message() << "level type " << kind);
        log_.calls.clear();
        level_kind = kind;
        recomp::write_u32(rdram(), progress_at(current_level), 0);
        const uint32_t t = trigger(3);
        racer(0.0f, 0.0f, -10.0f);
        frame(t);
        frame(t);
        const uint32_t reloaded = trigger(3); // the saved bit outlives the level
        frame(reloaded);
        EXPECT_EQ(texts(), kind == 5 ? 1u : 3u);
        EXPECT_EQ(log_.named("func_80021400").size(), kind == 5 ? 1u : 3u);
        EXPECT_EQ(progress(), 0x10000u << 3);
        clear_racers();
    }
}

TEST_F(TriggersTest, ASlotByteOutsideTheTableMeansNoSlotAndTheTriggerDoesNothing) {
    // Sixteen slots fill bits 16 to 31, so 16 is the first value whose bit would fall outside the
    // 32-bit word. Of the negative values just -1 asks for a free slot; -2 and -128 call neither
    // slot function.
    for (const int8_t slot : {int8_t{16}, int8_t{31}, int8_t{127}, int8_t{-2}, int8_t{-128}}) {
        SCOPED_TRACE(int{slot});
        log_.calls.clear();
        recomp::write_u32(rdram(), progress_at(current_level), 0);
        const uint32_t t = trigger(slot);
        EXPECT_TRUE(log_.named("func_8000CBF0").empty());
        EXPECT_TRUE(log_.named("func_8000CC20").empty());
        racer(0.0f, 0.0f, -10.0f);
        frame(t);
        EXPECT_EQ(progress(), 0u);
        EXPECT_EQ(texts(), 0u);
        EXPECT_TRUE(log_.named("func_80021400").empty());
        clear_racers();
    }
    free_slot = -1; // a free-slot trigger left without one
    const uint32_t t = trigger(-1);
    racer(0.0f, 0.0f, -10.0f);
    frame(t);
    EXPECT_EQ(progress(), 0u);
    EXPECT_EQ(texts(), 0u);
}

} // namespace
