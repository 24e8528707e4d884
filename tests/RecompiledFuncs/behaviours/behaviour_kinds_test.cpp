// The behaviour dispatch: the reservation, data placement and record flags of every id
// against the game's table, the initialise and per-frame calls and their limits, the
// object event ring, and a level map of cut-scene kinds run frame by frame.
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace behaviour_kinds_test {

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace hdr = game::records::object_header;

// Calls the game's dispatch functions and compares what they return, store or call with expected
// tables. Most tests reuse one object and header at fixed addresses, so each case must rewrite the
// fields it depends on. get_object_property_size places the behaviour data, run_object_init_func
// copies the header's behaviour byte into the object, and run_object_loop_func dispatches on that
// stored id. The last test instead builds a small level and goes through track_spawn_objects and
// obj_update.
constexpr uint32_t fake_header = 0x80500000;
constexpr uint32_t object_block = 0x80501000;

// The game's dispatch table: data bytes (0 none, negative 16-aligned) and flags per id.
struct Row {
    // The magnitude is the size and the sign picks the placement: -288 means 288 bytes that start
    // on a 16-byte boundary.
    int32_t data;
    uint32_t flags;
};
// Ids outside 1 to 119 have no row, and the test below reads a missing row as no data and no
// flags.
const std::map<int32_t, Row> game_table = {
    {1, {548, 31}}, {2, {0, 19}},   {3, {-288, 0}},  {4, {12, 0}},    {5, {32, 22}},   {6, {0, 0}},     {7, {24, 16}},
    {8, {16, 0}},   {9, {20, 0}},   {10, {0, 0}},    {11, {0, 0}},    {12, {72, 27}},  {13, {0, 16}},   {14, {24, 48}},
    {15, {0, 0}},   {16, {28, 0}},  {17, {8, 18}},   {18, {32, 16}},  {19, {20, 0}},   {20, {0, 0}},    {21, {0, 0}},
    {22, {0, 0}},   {23, {0, 0}},   {24, {0, 4}},    {25, {0, 0}},    {26, {0, 16}},   {27, {6, 0}},    {28, {0, 0}},
    {29, {12, 0}},  {30, {24, 16}}, {31, {56, 27}},  {32, {12, 18}},  {33, {0, 0}},    {34, {0, 0}},    {35, {0, 0}},
    {36, {0, 16}},  {37, {0, 0}},   {38, {8, 57}},   {39, {0, 18}},   {40, {24, 9}},   {41, {24, 16}},  {42, {0, 0}},
    {43, {0, 0}},   {44, {0, 0}},   {45, {12, 18}},  {46, {0, 0}},    {47, {-40, 0}},  {48, {0, 9}},    {49, {0, 2}},
    {50, {72, 11}}, {51, {72, 2}},  {52, {0, 16}},   {53, {72, 0}},   {54, {72, 11}},  {55, {24, 16}},  {56, {72, 11}},
    {57, {0, 16}},  {58, {0, 0}},   {59, {0, 0}},    {60, {0, 0}},    {61, {-272, 2}}, {62, {56, 27}},  {63, {0, 9}},
    {64, {0, 18}},  {65, {0, 0}},   {66, {0, 0}},    {67, {0, 48}},   {68, {0, 16}},   {69, {0, 0}},    {70, {72, 59}},
    {71, {68, 0}},  {72, {72, 59}}, {73, {0, 0}},    {74, {8, 49}},   {75, {0, 0}},    {76, {0, 0}},    {77, {56, 18}},
    {78, {0, 16}},  {79, {20, 16}}, {80, {72, 11}},  {81, {72, 10}},  {82, {0, 18}},   {83, {16, 0}},   {84, {72, 11}},
    {85, {72, 0}},  {86, {72, 11}}, {87, {0, 0}},    {88, {0, 18}},   {89, {0, 0}},    {90, {0, 0}},    {91, {0, 1}},
    {92, {0, 0}},   {93, {0, 16}},  {94, {96, 0}},   {95, {0, 49}},   {96, {72, 59}},  {97, {72, 59}},  {98, {0, 16}},
    {99, {0, 49}},  {100, {0, 49}}, {101, {72, 58}}, {102, {72, 58}}, {103, {72, 58}}, {104, {72, 58}}, {105, {0, 0}},
    {106, {0, 0}},  {107, {0, 0}},  {108, {0, 16}},  {109, {52, 11}}, {110, {0, 18}},  {111, {24, 48}}, {112, {32, 0}},
    {113, {72, 0}}, {114, {0, 1}},  {115, {72, 11}}, {116, {32, 16}}, {117, {0, 0}},   {118, {4, 0}},   {119, {72, 0}},
};
// The ids whose flags carry the model-creation bit (8).
const std::vector<int32_t> model_flag_ids = {1,  12, 31, 38, 40, 48, 50,  54,  56,  62,  63,  70, 72,
                                             80, 81, 84, 86, 96, 97, 101, 102, 103, 104, 109, 115};

class BehaviourKindsTest : public BehaviourTest {
protected:
    BehaviourKindsTest() { use_real_behaviours(); }
    // The hand-built object at `object_block` with a header of this behaviour byte.
    uint32_t object_of(uint8_t behaviour) {
        // The header field is one byte, so a negative id is stored as its low eight bits; -5
        // becomes 0xFB.
        recomp::write_u8(rdram(), fake_header + hdr::behaviour, behaviour);
        recomp::write_u32(rdram(), object_block + ob::header, fake_header);
        // The stack trace test looks for this 77 while a per-frame function runs.
        recomp::write_s16(rdram(), object_block + ob::object_type, 77);
        return object_block;
    }
    // Reads the second word of the trace, which holds the object's type during the per-frame call
    // and -1 after it.
    int32_t trace_word() const { return s32(object_stack_trace + 4); }
};

TEST_F(BehaviourKindsTest, EveryIdReservesAndFlagsAsTheGameTableSays) {
    // An aligned start is the telling case for negative sizes, since the data still moves on by a
    // full 16 bytes.
    const uint32_t start = 0x80502000; // 16-byte aligned
    // The range runs past both ends of the table, so ids the game must treat as empty are covered
    // too.
    for (int32_t id = -5; id <= 120; ++id) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        const auto found = game_table.find(id);
        const Row row = found == game_table.end() ? Row{0, 0} : found->second;
        const uint32_t object = object_of(static_cast<uint8_t>(id));
        const uint32_t reserve = call<uint32_t>(get_object_property_size, object, start);
        const uint32_t bytes = static_cast<uint32_t>(row.data < 0 ? -row.data : row.data);
        if (row.data == 0) {
            EXPECT_EQ(u32(object + ob::behaviour_data), 0u);
            // An object without data still reserves four bytes, and its data pointer is set to 0.
            EXPECT_EQ(reserve, 4u);
        } else if (row.data < 0) {
            EXPECT_EQ(u32(object + ob::behaviour_data), start + 16);
            // For id 3 this is 288 + 16 = 304, already a multiple of four, plus 4, which gives
            // 308.
            EXPECT_EQ(reserve, ((bytes + 16) & ~3u) + 4);
        } else {
            EXPECT_EQ(u32(object + ob::behaviour_data), start);
            // The size is rounded down to a multiple of four before the 4 is added: id 27 with 6
            // bytes reserves 4 + 4 = 8, and id 1 with 548 reserves 552.
            EXPECT_EQ(reserve, (bytes & ~3u) + 4);
        }
        // Here the id is passed as a full signed number and not read from the header, so negative
        // ids reach the range check as they are.
        EXPECT_EQ(call<uint32_t>(obj_init_property_flags, id), row.flags);
    }
    for (int32_t id = 1; id <= 119; ++id) {
        // Checks the bit against a separate list, so a slip in the table's flags shows up twice.
        // Flags of 27 contain the 8, as for id 12, while 19 does not, as for id 2.
        const bool listed = std::find(model_flag_ids.begin(), model_flag_ids.end(), id) != model_flag_ids.end();
        EXPECT_EQ((call<uint32_t>(obj_init_property_flags, id) & 8) != 0, listed) << "id " << id;
    }
}

TEST_F(BehaviourKindsTest, AlignedDataAlwaysStartsPastTheDataStart) {
    struct Case {
        uint8_t id;
        uint32_t start, data, reserve;
    };
    // The reserve is the gap up to the data, plus the size, plus 4. For id 3 at 0x8050200C the gap
    // is 4, so 4 + 288 + 4 = 296; for id 47 at 0x80502008 it is 8 + 40 + 4 = 52.
    const Case cases[] = {
        {3, 0x80502000, 0x80502010, 308}, {3, 0x8050200C, 0x80502010, 296},  {3, 0x80502004, 0x80502010, 304},
        {47, 0x80502008, 0x80502010, 52}, {61, 0x80502000, 0x80502010, 292},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int{c.id} << " start " << std::hex << c.start);
        const uint32_t object = object_of(c.id);
        EXPECT_EQ(call<uint32_t>(get_object_property_size, object, c.start), c.reserve);
        EXPECT_EQ(u32(object + ob::behaviour_data), c.data);
    }
}

TEST_F(BehaviourKindsTest, TheInitialiserStoresTheSignedHeaderByteAndCallsOnlyInRange) {
    struct Case {
        uint8_t header_byte;
        int16_t stored;
        size_t inits; // calls of the node initialiser (id 49) it reached
    };
    // 0 and 120 lie just outside the valid ids, yet their value is still stored. Id 119 is valid
    // but does not call path_enable, so its count is 0 as well; only 49 shows that an initialiser
    // was reached.
    const Case cases[] = {{0xFF, -1, 0}, {0xFB, -5, 0}, {0, 0, 0}, {120, 120, 0}, {119, 119, 0}, {49, 49, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int{c.header_byte});
        log_.calls.clear();
        const uint32_t object = object_of(c.header_byte);
        const uint32_t entry = place(AnimNodeEntry{}.build(0));
        call(run_object_init_func, object, entry);
        EXPECT_EQ(s16(object + ob::behaviour_id), c.stored);
        EXPECT_EQ(log_.named("path_enable").size(), c.inits);
    }
}

TEST_F(BehaviourKindsTest, ThePerFrameCallIsFramedByTheObjectInTheStackTrace) {
    struct Case {
        int16_t behaviour;
        size_t calls;
    };
    // Only id 119 leads to func_8001F460 here. Ids 1 and 49 are valid but do not call it, while 0,
    // -5 and 120 lie outside the range.
    const Case cases[] = {{119, 1}, {1, 0}, {0, 0}, {-5, 0}, {120, 0}, {49, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.behaviour);
        log_.calls.clear();
        // The header byte is 0 in every case, so the call can only be chosen by the id stored in
        // the object on the next line.
        const uint32_t object = object_of(0);
        recomp::write_s16(rdram(), object + ob::behaviour_id, c.behaviour);
        recomp::write_u32(rdram(), object + ob::behaviour_data, 0x80503000);
        std::vector<int32_t> seen;
        // The action holds a reference to this pass's `seen`, so it must be set again for each
        // case.
        log_.actions["func_8001F460"] = [&](uint8_t*, recomp_context* ctx) {
            seen.push_back(trace_word());
            EXPECT_EQ(recomp::arg<int32_t>(ctx, 1), 3); // the rate as given
        };
        // A stale value shows that the -1 expected below is really written, even for ids that call
        // nothing.
        recomp::write_s32(rdram(), object_stack_trace + 4, 1234);
        call(run_object_loop_func, object, 3);
        EXPECT_EQ(log_.named("func_8001F460").size(), c.calls);
        // One call must have seen the object's type 77 in the trace; with no calls the list must
        // be empty.
        EXPECT_EQ(seen, std::vector<int32_t>(c.calls, 77));
        EXPECT_EQ(trace_word(), -1);
    }
}

TEST_F(BehaviourKindsTest, TheEventRingWrapsAfter128Events) {
    recomp::write_s32(rdram(), object_trace_index, 0);
    for (int32_t i = 0; i < 128; ++i) {
        call(func_800245B4, 0x10000 + i); // only the low 16 bits are kept
    }
    // 128 events fill slots 0 to 127 and bring the index back to 0, so the next event overwrites
    // the oldest.
    EXPECT_EQ(s32(object_trace_index), 0);
    EXPECT_EQ(u16(object_trace_ring), 0u);
    EXPECT_EQ(u16(object_trace_ring + 2 * 127), 127u);
    call(func_800245B4, 0xFFFF8000);
    EXPECT_EQ(u16(object_trace_ring), 0x8000u);
    EXPECT_EQ(s32(object_trace_index), 1);

    const uint32_t index_at = 0x80504000, size_at = 0x80504004;
    // The function returns the ring's address and hands back the index and the size through the
    // two pointers.
    EXPECT_EQ(call<uint32_t>(func_80024594, index_at, size_at), object_trace_ring);
    EXPECT_EQ(s32(index_at), 1); // the oldest event is written next
    EXPECT_EQ(s32(size_at), 128);

    // An index that is no slot of the ring restarts it.
    recomp::write_s32(rdram(), object_trace_index, 500);
    // With the index at 500 the event goes to slot 0 and the index becomes 1, so nothing is
    // written past the ring.
    call(func_800245B4, 0x1234);
    EXPECT_EQ(u16(object_trace_ring), 0x1234u);
    EXPECT_EQ(s32(object_trace_index), 1);
}

TEST_F(BehaviourKindsTest, ALevelOfCutsceneKindsRunsEachPerFrameFunctionOnceAFrame) {
    const std::vector<uint8_t> kinds = {49, 50, 53, 85, 113, 119};
    ObjectRom rom;
    std::vector<Bytes> entries;
    for (size_t i = 0; i < kinds.size(); ++i) {
        rom.headers.push_back(ObjectHeaderBuilder().behaviour(kinds[i]).build());
        // Type i points to header i, so entry i of the map becomes an object with behaviour
        // kinds[i].
        rom.types.push_back(static_cast<int16_t>(i));
        entries.push_back(kinds[i] == 49 ? AnimNodeEntry{}.build(static_cast<uint32_t>(i))
                                         : level_object_entry(static_cast<uint32_t>(i), 1, 2, 3, 8));
    }
    rom.maps = {object_map(entries)};
    start(rom);
    use_real_behaviours();
    recomp::write_s32(rdram(), tv_type, 1);
    call(track_spawn_objects, 0, 1);
    const std::vector<uint32_t> objects = listed();
    // The checks below pair objects[i] with kinds[i], so a missing object has to end the test
    // here.
    ASSERT_EQ(objects.size(), kinds.size());
    std::map<uint32_t, int32_t> played;
    log_.actions["func_8001F460"] = [&played](uint8_t*, recomp_context* ctx) {
        // Argument 0 is the object, so the calls are counted for each object and a double call on
        // one cannot hide a skipped call on another.
        ++played[recomp::arg<uint32_t>(ctx, 0)];
    };
    for (int32_t frame = 0; frame < 10; ++frame) {
        call(obj_update, 2);
    }
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "id " << int{kinds[i]});
        EXPECT_EQ(s16(objects[i] + ob::behaviour_id), kinds[i]);
        // Ten updates at rate 2 give ten calls and not twenty: the function runs once a frame,
        // whatever the rate. Looking up the node adds a count of 0, which is the value expected
        // for it.
        EXPECT_EQ(played[objects[i]], kinds[i] == 49 ? 0 : 10);
        // The five other kinds have 72 bytes of data in the table, while id 49 has none and keeps
        // a null pointer.
        EXPECT_EQ(u32(objects[i] + ob::behaviour_data) != 0, kinds[i] != 49);
    }
}

} // namespace

} // namespace behaviour_kinds_test
