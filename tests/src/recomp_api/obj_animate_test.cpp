/*
 * Checks the object animation routine against a small model built by hand in console memory,
 * through the game's routine, the native one, or both compared. build() lays out the object,
 * instance, model and frame records, pose() writes the wanted frame and animation into the object,
 * and animate() runs the routine. Results are read back from the instance's two output buffers and
 * compared with expected(), which sums the same tables independently. The switches that select the
 * implementation outlive a test, so TearDown resets them. Each call that animates flips the
 * instance's buffer flag, so the order of calls decides which buffer a test must read.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs/functions.h"
#include "test_support/rdram_fixture.h"
#include "zorv/recomp_api/hooks.h"

using recomp::read_s16;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u8;
using zorv::recomp_api::AnimSwitches;

namespace {

// A synthetic object with one model of 3 vertices, of which vertices 0 and 2 move
// (working vertices 0 and 1), and one animation of 4 frame records whose last
// frame is 2 (record 3 only serves the sub-frame step after frame 2).
constexpr uint32_t obj = 0x80300000;
// The records lie far enough apart not to overlap. Everything from vertices up to scratch is
// input, which lets one snapshot cover it.
constexpr uint32_t header = 0x80300100;
constexpr uint32_t instances = 0x80300200;
constexpr uint32_t inst = 0x80300300;
constexpr uint32_t model = 0x80300400;
constexpr uint32_t vertices = 0x80300500;
constexpr uint32_t anim_table = 0x80300600;
constexpr uint32_t index_table = 0x80300700;
constexpr uint32_t frames = 0x80301000;
constexpr uint32_t scratch = 0x80302000;
constexpr uint32_t work = 0x80302100;
constexpr uint32_t buffer0 = 0x80302200;
constexpr uint32_t buffer1 = 0x80302300;

using Vec = std::array<int, 3>;
// Vertex 1 has no entry in the tables below, since its index is -1. Columns of base_offsets and
// deltas are working vertices, not model vertices.
constexpr Vec model_positions[3] = {{100, 200, 300}, {7, 8, 9}, {-50, 0, 50}};
constexpr Vec base_offsets[2] = {{1, 2, 3}, {-1, -2, -3}};
// Row 0 stays empty because record 0 holds the 16-bit base offsets instead. Each later row is the
// step from the frame before it.
constexpr Vec deltas[4][2] = {{}, {{1, 1, 1}, {-2, 0, 2}}, {{3, -3, 0}, {0, 5, -5}}, {{10, -10, 4}, {-7, 7, 1}}};
constexpr std::array<int, 4> headers[4] = {{0, 0, 0, 0}, {5, 5, 5, 5}, {10, -20, 30, 100}, {20, -40, 31, 0}};
// A delta record takes a 12-byte header and three signed bytes per working vertex: 3 * 2 + 12 =
// 18.
constexpr uint32_t n = 2, stride = 3 * n + 12;

// Record 0 is larger than the rest, as its offsets take 6 bytes per vertex and not 3. The extra 3
// * n covers that: record 1 starts at 6 + 18 = 24, record 2 at 42, record 3 at 60.
uint32_t frame_record(uint32_t k) { return k == 0 ? frames : frames + 3 * n + stride * k; }

class ObjAnimate : public test_support::RdramTest {
protected:
    void SetUp() override { build(); }
    // The switches are shared by the whole process, so without this a later test would run with
    // the ones set here.
    void TearDown() override { zorv::recomp_api::override_anim_switches({}); }

    // Can be called again to start over within a test. It does not touch the buffer flag at inst +
    // 0x1F, so that keeps the value the last call left.
    void build() {
        memory_.write_u32(obj + 0x40, header);
        memory_.write_u32(obj + 0x68, instances);
        write_u8(rdram(), header + 0x55, 1); // one model
        memory_.write_u32(instances, inst);
        memory_.write_u32(inst + 0x00, model);
        memory_.write_u32(inst + 0x04, buffer0);
        memory_.write_u32(inst + 0x08, buffer1);
        memory_.write_u32(inst + 0x0C, work);
        write_u8(rdram(), inst + 0x1E, 2); // the animatable kind, with two buffers and the work positions
        // The instance remembers the animation and raw frame it last showed. With -1 in both, the
        // first call cannot be taken for an unchanged pose.
        write_s16(rdram(), inst + 0x10, -1);
        write_s16(rdram(), inst + 0x14, -1);
        memory_.write_u32(model + 0x04, vertices);
        write_s16(rdram(), model + 0x24, 3);
        memory_.write_u32(model + 0x44, anim_table);
        write_s16(rdram(), model + 0x48, 1);
        write_s16(rdram(), model + 0x4A, static_cast<int16_t>(n));
        memory_.write_u32(model + 0x4C, index_table);
        // Maps model vertices to working vertices: 0 to 0, 2 to 1, and -1 for vertex 1, which does
        // not move.
        const int16_t indices[3] = {0, -1, 1};
        for (uint32_t k = 0; k < 3; ++k) {
            write_s16(rdram(), index_table + 2 * k, indices[k]);
            for (uint32_t axis = 0; axis < 3; ++axis) {
                write_s16(rdram(), vertices + 10 * k + 2 * axis, static_cast<int16_t>(model_positions[k][axis]));
            }
            write_u8(rdram(), vertices + 10 * k + 6, 0xEE); // colour, never copied
        }
        memory_.write_u32(anim_table, frames);
        memory_.write_u32(anim_table + 4, 2 + 2); // last frame 2
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t h = frame_record(k);
            // Byte offsets of the four header values the test follows. They are not contiguous,
            // and the vertex data begins at 12.
            const uint32_t at[4] = {0, 2, 4, 10};
            for (uint32_t i = 0; i < 4; ++i) {
                write_s16(rdram(), h + at[i], static_cast<int16_t>(headers[k][i]));
            }
            for (uint32_t e = 0; e < n; ++e) {
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    // The base record stores 16-bit offsets, 6 bytes per vertex. The others store
                    // 8-bit deltas, 3 bytes per vertex, so the deltas above must fit in a signed
                    // byte.
                    if (k == 0) {
                        write_s16(rdram(), h + 12 + 6 * e + 2 * axis, static_cast<int16_t>(base_offsets[e][axis]));
                    } else {
                        write_s8(rdram(), h + 12 + 3 * e + axis, static_cast<int8_t>(deltas[k][e][axis]));
                    }
                }
            }
        }
        memory_.write_u32(zorv::recomp_api::vram::anim_subframe_scratch, scratch);
        // Fills three 10-byte vertices in each buffer with a pattern, so that bytes the routine
        // leaves alone can be recognised.
        for (uint32_t i = 0; i < 30; ++i) {
            write_u8(rdram(), buffer0 + i, 0x55);
            write_u8(rdram(), buffer1 + i, 0x55);
        }
    }

    // raw counts sixteenths of a frame: 40 is 2 * 16 + 8, frame 2 and half way to the next.
    void pose(int raw, int anim) {
        write_s16(rdram(), obj + 0x18, static_cast<int16_t>(raw));
        write_s8(rdram(), obj + 0x3B, static_cast<int8_t>(anim));
    }

    Vec vertex(uint32_t buffer, uint32_t k) {
        return {read_s16(rdram(), buffer + 10 * k), read_s16(rdram(), buffer + 10 * k + 2),
                read_s16(rdram(), buffer + 10 * k + 4)};
    }

    // Where working vertex e stands at frame f plus g sixteenths, as the animation
    // data defines it.
    static Vec expected(uint32_t k, int frame, int g) {
        // Valid for vertices 0 and 2 only. Vertex 1 has no working vertex and would wrongly get
        // the data of vertex 2.
        const uint32_t e = k == 0 ? 0 : 1;
        Vec v{};
        for (int axis = 0; axis < 3; ++axis) {
            // For vertex 0 at frame 2 and 8 sixteenths, x is 100 + 1, then + 1 + 3 for frames 1
            // and 2, then (8 * 10) >> 4 = 5, which gives 110.
            v[axis] = model_positions[k][axis] + base_offsets[e][axis];
            for (int f = 1; f <= frame; ++f) {
                v[axis] += deltas[f][e][axis];
            }
            // Reads one record past the frame, so frame may be at most 2. The shift rounds down,
            // so a negative step of -3.5 becomes -4.
            v[axis] += (g * deltas[frame + 1][e][axis]) >> 4;
        }
        return v;
    }

    std::vector<uint8_t> snapshot(uint32_t address, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_rdram(rdram(), address, bytes.data(), size);
        return bytes;
    }

    uint32_t animate() { return call<uint32_t>(obj_animate, obj); }
};

// The fields are positional. As the tests use them, they are comparison, native, timing, trace and
// incremental stepping.
const AnimSwitches retail{};
const AnimSwitches native{false, true, false, false, false};
const AnimSwitches native_incremental{false, true, false, false, true};

} // namespace

TEST_F(ObjAnimate, BothImplementationsAnimateTheSyntheticModel) {
    for (const auto& [name, switches] :
         {std::pair{"game routine", retail}, {"native", native}, {"native incremental", native_incremental}}) {
        SCOPED_TRACE(name);
        // Rebuilding resets the remembered pose, which the previous implementation left behind.
        // The four animating calls below flip the buffer flag back to 0, so each round starts
        // alike.
        build();
        zorv::recomp_api::override_anim_switches(switches);
        // Covers the vertices, the animation table, the index table and the frame records. It ends
        // at 0x80301500, below the scratch area that the routine writes.
        const auto input = snapshot(vertices, 0x1000);

        pose(40, 0); // frame 2, half way to frame 3
        ASSERT_EQ(animate(), 1u);
        EXPECT_EQ(read_u8(rdram(), inst + 0x1F), 1u);
        EXPECT_EQ(vertex(buffer1, 0), expected(0, 2, 8));
        EXPECT_EQ(vertex(buffer1, 1), (Vec{0x5555, 0x5555, 0x5555})); // does not move: not written
        EXPECT_EQ(vertex(buffer1, 2), expected(2, 2, 8));
        EXPECT_EQ(read_u8(rdram(), buffer1 + 6), 0x55u);
        EXPECT_EQ(read_s16(rdram(), inst + 0x10), 0);
        EXPECT_EQ(read_s16(rdram(), inst + 0x12), 2);
        EXPECT_EQ(read_s16(rdram(), inst + 0x14), 40);
        // Half way between records 2 and 3: 10 and 20 give 15, and 100 and 0 give 50. The third is
        // 30 + (8 * 1 >> 4) = 30, since the half is rounded down.
        const std::array<int, 4> interpolated{15, -30, 30, 50};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(read_s16(rdram(), inst + 0x16 + 2 * i), interpolated[i]) << i;
        }
        // The scratch area receives the sub-frame step of each working vertex, 6 bytes apart.
        EXPECT_EQ(read_s16(rdram(), scratch), (8 * 10) >> 4);
        EXPECT_EQ(read_s16(rdram(), scratch + 6), (8 * -7) >> 4); // rounds toward minus infinity

        EXPECT_EQ(animate(), 0u); // unchanged: nothing happens
        // The flag must not flip either, or the display would switch to a buffer that was not
        // filled.
        EXPECT_EQ(read_u8(rdram(), inst + 0x1F), 1u);

        pose(17, 0); // back to frame 1: the other buffer
        ASSERT_EQ(animate(), 1u);
        EXPECT_EQ(read_u8(rdram(), inst + 0x1F), 0u);
        EXPECT_EQ(vertex(buffer0, 0), expected(0, 1, 1));
        EXPECT_EQ(vertex(buffer0, 2), expected(2, 1, 1));

        // Raw 47 is frame 2 with the largest sub-frame part. The table has a single animation, so
        // index 5 falls back to 0.
        pose(2 * 16 + 15, 5); // animation beyond the table: the last one
        ASSERT_EQ(animate(), 1u);
        EXPECT_EQ(vertex(buffer1, 2), expected(2, 2, 15));

        // Raw 52 would be frame 3, but the last one is 2. Both the remembered raw value and the
        // frame go back to 0.
        pose(3 * 16 + 4, 0); // past the last frame: starts over
        ASSERT_EQ(animate(), 1u);
        EXPECT_EQ(read_s16(rdram(), inst + 0x14), 0);
        EXPECT_EQ(read_s16(rdram(), inst + 0x12), 0);
        EXPECT_EQ(vertex(buffer0, 0), expected(0, 0, 0));
        EXPECT_EQ(snapshot(vertices, 0x1000), input); // model and animation data are only read
    }
}

TEST_F(ObjAnimate, EmptyAnimationTablesAnimateNothing) {
    for (const auto& [name, switches] : {std::pair{"game routine", retail}, {"native", native}}) {
        SCOPED_TRACE(name);
        zorv::recomp_api::override_anim_switches(switches);
        build();
        pose(16, 0);
        write_s16(rdram(), model + 0x48, 0); // count 0: there is no last animation
        // Taken after the pose is set, so it covers the remembered pose and the buffer flag. An
        // early return must leave both alone.
        const auto before = snapshot(inst, 0x20);
        EXPECT_EQ(animate(), 0u);
        EXPECT_EQ(snapshot(inst, 0x20), before);
        memory_.write_u32(model + 0x44, 0); // no table at all
        // Restores the count, so the null table alone has to stop the call.
        write_s16(rdram(), model + 0x48, 1);
        EXPECT_EQ(animate(), 0u);
        EXPECT_EQ(snapshot(inst, 0x20), before);
    }
}

// The header's model count is an unsigned byte: 128 models or more are models, not
// none. Only the instance the model index is limited to is a real one.
TEST_F(ObjAnimate, NativeTakesTheHeadersModelCountUnsigned) {
    zorv::recomp_api::override_anim_switches(native);
    struct Case {
        uint8_t models;
        int8_t index;
        // The index is limited to models - 1 and a negative one becomes 0: 2 models and index 127
        // give slot 1, 255 models and index -3 give slot 0.
        int32_t slot; // -1: nothing animates
    };
    const Case cases[] = {
        {0, 0, -1},     {1, 5, 0},     {2, 127, 1},   {127, 127, 126}, {128, 0, 0},
        {128, 127, 127}, {200, 64, 64}, {255, 127, 127}, {255, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.models} << " models, index " << int{c.index});
        build();
        constexpr uint32_t table = 0x80304000; // room for 128 models
        memory_.write_u32(obj + 0x68, table);
        // The index is a signed byte, so no slot above 127 can be reached even with 255 models.
        for (uint32_t k = 0; k < 128; ++k) {
            memory_.write_u32(table + 4 * k, 0x00001000); // outside console memory: refused
        }
        if (c.slot >= 0) {
            memory_.write_u32(table + 4 * static_cast<uint32_t>(c.slot), inst);
        }
        write_u8(rdram(), header + 0x55, c.models);
        write_s8(rdram(), obj + 0x3A, c.index);
        // build() leaves this flag alone, and an earlier case that animated has flipped it to 1.
        write_u8(rdram(), inst + 0x1F, 0); // the next output goes to buffer 1
        pose(40, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(animate(), c.slot >= 0 ? 1u : 0u);
        // Picking one of the other slots would be refused with a message, so silence shows that
        // the right slot was used.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (c.slot >= 0) {
            EXPECT_EQ(vertex(buffer1, 0), expected(0, 2, 8));
        }
    }
}

TEST_F(ObjAnimate, ComparisonFindsNoDifferenceOnAgreeingInput) {
    zorv::recomp_api::override_anim_switches({true, false, false, false, true});
    testing::internal::CaptureStderr();
    // Steps forwards, backwards and within a frame. 100 is frame 6, past the end, and starts over.
    for (const int raw : {0, 5, 16, 40, 33, 1, 47, 100, 18}) {
        pose(raw, 0);
        animate();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The game's results stay in memory.
    EXPECT_EQ(vertex(read_u8(rdram(), inst + 0x1F) ? buffer1 : buffer0, 0), expected(0, 1, 2));
}

TEST_F(ObjAnimate, ComparisonReportsEachDifferingByteUpToForty) {
    zorv::recomp_api::override_anim_switches({true, false, false, false, false});
    pose(32, 0);
    testing::internal::CaptureStderr();
    animate();
    // Something else moved a working vertex since: stepping on from it (the game) and
    // recomputing (the native, not incremental) now disagree.
    write_s16(rdram(), work, static_cast<int16_t>(read_s16(rdram(), work) + 0x100));
    pose(16, 0);
    EXPECT_EQ(animate(), 1u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ANIM-DIFF] work +0x"), std::string::npos) << err;
    EXPECT_NE(err.find("native=00 orig=01 (obj=80300000 frameRaw=16)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[ANIM-DIFF] dest0 +0x"), std::string::npos) << err;
    // Both agree on the instance record, so only vertex data may be reported.
    EXPECT_EQ(err.find("[ANIM-DIFF] inst"), std::string::npos) << err;
    // The game's routine ran last on the real memory: its result stands.
    Vec stepped = expected(0, 1, 0);
    // Stepping back from frame 2 subtracts that frame's delta and keeps the added 0x100.
    stepped[0] += 0x100;
    EXPECT_EQ(vertex(buffer0, 0), stepped);

    testing::internal::CaptureStderr();
    // Alternates between frames 2 and 1, so each call steps the disturbed x of working vertex 1.
    // The added error wraps in 16 bits but does not return to zero: 0xFFFF after 15 rounds, 0x1110
    // after 16.
    for (int i = 0; i < 30; ++i) {
        write_s16(rdram(), work + 6, static_cast<int16_t>(read_s16(rdram(), work + 6) + 0x1111));
        pose(i % 2 == 0 ? 33 : 17, 0);
        animate();
    }
    // Appended to the first capture, because the limit of forty counts lines over all calls and
    // not for each one.
    err += testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<int>(std::count(err.begin(), err.end(), '\n')), 40);
    EXPECT_EQ(err.find("[ANIM-DIFF] return"), std::string::npos);
}

TEST_F(ObjAnimate, TraceReportsWritesAndOutsideChanges) {
    zorv::recomp_api::override_anim_switches({false, true, false, true, false});
    testing::internal::CaptureStderr();
    pose(16, 0);
    animate(); // buffer1
    pose(32, 0);
    animate(); // buffer0
    // This buffer was written two calls ago and is the next to be written, so the change is found
    // on the third call.
    write_s16(rdram(), buffer1, 1234);
    pose(40, 0);
    animate(); // buffer1 again: changed by someone else
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ANIM] enter obj=80300000 inst=80300300 model=80300400 work=80302100 anims=80300600 "
                       "scratch=80302000 frame=1 last=2\n"),
              std::string::npos)
        << err;
    const Vec v0 = expected(0, 1, 0);
    // v1 is the untouched vertex: its fill pattern 0x5555 is 21845 in decimal.
    EXPECT_NE(err.find("[ANIM] wrote dest=80302300 n=3 anim=0 frame=1 v0=(" + std::to_string(v0[0]) + "," +
                       std::to_string(v0[1]) + "," + std::to_string(v0[2]) + ") v1=(21845,21845,21845)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[ANIM] buffer 80302300 MODIFIED externally since we wrote it\n"), std::string::npos) << err;
    // One report only, as buffer0 was not changed from outside.
    EXPECT_EQ(err.find("MODIFIED externally", err.find("MODIFIED externally") + 1), std::string::npos);
    // Vertex 1 still reads 21845 in the buffer, so vertices that are not written must not count.
    EXPECT_EQ(err.find("out-of-range"), std::string::npos);

    // Coordinates beyond 2000 are counted.
    testing::internal::CaptureStderr();
    // Vertex 0 gets x = 3000 + 1 at frame 0, which is the one vertex counted.
    write_s16(rdram(), vertices, 3000);
    pose(0, 0);
    animate();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[ANIM] native obj_animate out-of-range verts=1 anim=0 frame=0 last=2 verts/frame=2 data=80301000\n"),
              std::string::npos);
}

TEST_F(ObjAnimate, NativeRefusesRecordsOutsideConsoleMemory) {
    zorv::recomp_api::override_anim_switches(native);
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t value;
    };
    // Each address fails in its own way. Console memory ends at 0xA0000000, so a 4-byte pointer at
    // 0x9FFFFFFE straddles the end, and 0x9FFFFFF0 leaves 16 bytes for a first record of 24. The
    // working array needs 12 bytes, and 0xFFFFFFF8 + 12 wraps round to 4 in 32 bits, so a plain
    // comparison of the sum would accept it.
    for (const Case& c :
         {Case{"instance table", obj + 0x68, 0x9FFFFFFE}, Case{"model", inst, 0x00001000},
          Case{"frame data", anim_table, 0x9FFFFFF0}, Case{"animation table", model + 0x44, 0xBFFFFFF0},
          Case{"output buffer", inst + 8, 0xA0000000}, Case{"working array", inst + 0x0C, 0xFFFFFFF8}}) {
        SCOPED_TRACE(c.name);
        build();
        memory_.write_u32(c.address, c.value);
        pose(40, 0);
        // Taken after the bad value is written. A refused call must not flip the buffer flag, and
        // that also keeps buffer 1 the next output for the output buffer case.
        const auto before = snapshot(inst, 0x20);
        testing::internal::CaptureStderr();
        EXPECT_EQ(animate(), 0u);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("outside console memory"), std::string::npos);
        EXPECT_EQ(snapshot(inst, 0x20), before);
    }
    build();
    write_s16(rdram(), index_table + 2, -2); // an index below "does not move"
    pose(40, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(animate(), 0u);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // Calls the native routine directly, without going through the switches.
    EXPECT_EQ(call<uint32_t>(obj_animate_native, 0u), 0u); // no object at all
    testing::internal::GetCapturedStderr();
}

// Timing wraps the call, so the return value and the vertices must match an untimed run.
TEST_F(ObjAnimate, TimedCallsStillAnimate) {
    zorv::recomp_api::override_anim_switches({false, true, true, false, false});
    pose(40, 0);
    EXPECT_EQ(animate(), 1u);
    EXPECT_EQ(vertex(buffer1, 0), expected(0, 2, 8));
}
