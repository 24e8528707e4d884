/*
 * Runs hand-written display lists through the decoders of several microcode dialects and compares
 * the calls that reach the RSP and RDP with expected text. A test selects a dialect with use(),
 * feeds it commands through runOne() or run(), and reads the recorded calls from log, where each
 * entry is a call name followed by its decoded arguments in decimal. Fixtures for the QMR,
 * extended and sprite command sets add writers for the records those commands read from RDRAM.
 * State that leaves no call behind is checked directly in the interpreter, its diagnostics or the
 * RSP state.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_f3dqmr.h"
#include "recording_state.h"

namespace {

using VE64::DisplayList;
using VE64::GBIUCode;
using ve64_test::DialectTest;
using ve64_test::Log;

// One row of a decoding table. Here consumed counts the commands taken as operands after the first
// one, so a command that stands alone leaves it at 0.
struct Case {
    const char* name;
    GBIUCode ucode;
    std::vector<DisplayList> words;
    Log expected;
    ptrdiff_t consumed = 0;
};

class CommandFields : public DialectTest {
protected:
    // Selects the dialect again for each row, so rows of different dialects can share a table.
    // Both the calls and the number of operands must match, as a wrong count would make the list
    // go on at the wrong command.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            use(c.ucode);
            const ptrdiff_t consumed = runOne(c.words);
            EXPECT_EQ(log, c.expected);
            EXPECT_EQ(consumed, c.consumed);
        }
    }
};

// The values are chosen so that neighbouring fields differ and a wrong shift shows. In the fill
// rectangle, w0 0xF6500078 holds the lower right corner, 0x500 = 1280 and 0x078 = 120, and w1
// 0x00010002 the upper left, 0x010 = 16 and 0x002 = 2.
TEST_F(CommandFields, RDPCommandsReachTheRDPWithTheirFields) {
    // Some fields need care. The combine value is w1 shifted up by 32 bits with all of w0 below
    // it, opcode byte included. The third convert field spans both words: the low four bits of w0,
    // 3, give 3 << 5 = 96, and the top five bits of w1 add 31, making 127. The image width is
    // stored less one, so 0x13F becomes 320.
    check({
        {"set-combine: w0 low, w1 high", GBIUCode::F3D, {{0xFC123456, 0x89ABCDEF}}, {"setCombine 9920249034823578710"}},
        {"set-tile", GBIUCode::F3D, {{0xF5900A10, 0x07F9A5A5}}, {"setTile 7 4 2 5 16 15 2 1 6 10 9 5"}},
        {"prim colour", GBIUCode::F3D, {{0xFA001F80, 0x11223344}}, {"setPrimColor 128 31 287454020"}},
        {"key GB", GBIUCode::F3D, {{0xEA123456, 0x9ABCDEF0}}, {"setKeyGB 154 188 291 222 240 1110"}},
        {"convert", GBIUCode::F3D, {{0xEC2AB5F3, 0xFFFFFFFF}}, {"setConvert 341 351 127 511 511 511"}},
        {"scissor", GBIUCode::F3D, {{0xED004008, 0x0250F0A0}}, {"setScissor 2 4 8 1295 160 2048 2048"}},
        {"load block", GBIUCode::F3D, {{0xF3001002, 0x053FF800}}, {"loadBlock 5 1 2 1023 2048"}},
        {"load tile", GBIUCode::F3D, {{0xF4001002, 0x0103C03C}}, {"loadTile 1 1 2 60 60"}},
        {"load palette", GBIUCode::F3D, {{0xF0000000, 0x073FC000}}, {"loadTLUT 7 0 0 1020 0"}},
        {"tile size", GBIUCode::F3D, {{0xF2004008, 0x0213C13C}}, {"setTileSize 2 4 8 316 316"}},
        {"fill rectangle: lower right in w0",
         GBIUCode::F3D,
         {{0xF6500078, 0x00010002}},
         {"fillRect 16 2 1280 120 2048 2048"}},
        {"texture image untranslated in the RDP record",
         GBIUCode::RDP,
         {{0xFD10013F, 0x06001000}},
         {"setTextureImage 0 2 320 100667392"}},
        {"0xF1 is no RDP command", GBIUCode::F3D, {{0xF1000000, 0x12345678}}, {}},
        {"syncs do nothing", GBIUCode::F3D, {{0xE7000000, 0}}, {}},
    });
}

// The two words after the rectangle supply s and t, 0x0020 = 32 and 0x0040 = 64, and then the
// steps, 0x0400 = 1024 each. The fill in the log shows that the list resumed behind them.
TEST_F(DialectTest, TextureRectangleConsumesAnyTwoWordsAndTheListGoesOnAfterThem) {
    use(GBIUCode::F3D);
    // The half words carry end-of-list opcodes: they are operands, never run.
    run({{0xE4500078, 0x03010002}, {0xB8000000, 0x00200040}, {0xB8000000, 0x04000400}, {0xF6000004, 0x00000000}});
    EXPECT_EQ(log, (Log{"texRect 16 2 1280 120 3 32 64 1024 1024 0 2048 2048", "fillRect 0 0 0 4 2048 2048"}));
}

// The extended set is switched on first, so that the 0 read afterwards is a change made by the
// sync. The interrupt is tested through its own bit, leaving the other bits of the register free.
TEST_F(DialectTest, FullSyncRaisesTheDisplayInterruptAndTurnsTheExtendedSetOff) {
    use(GBIUCode::F3D);
    state.enableExtendedGBI(0x42);
    run({{0xE9000000, 0}});
    EXPECT_EQ(miRegister & 0x20, 0x20u);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
}

// The same command differs between dialects in its opcode, its index scale and its operand count,
// so each row names its dialect. Triangle indices are stored times 10 in F3D, times 5 in F3DWAVE
// and times 2 in F3DEX: the bytes 0x0A, 0x14, 0x1E and 0x05, 0x0A, 0x0F and 0x02, 0x04, 0x06 all
// give vertices 1, 2 and 3.
TEST_F(CommandFields, F3DFamilyCommandsDecodeTheirFields) {
    // Vertices 1 to 4 times 10. The quad is split into two triangles that share its first and
    // third vertex.
    constexpr uint32_t VertexBufferQuad = (10u << 24) | (20u << 16) | (30u << 8) | 40u;
    // In the F3DEX2 vertex row the count is 4 and the low byte 0x14 is twice the end, so the first
    // slot is 10 - 4 = 6. Other mode H stores its length less one, 1 + 1 = 2, and its shift from
    // the top, 32 - 8 - 2 = 22. A pop of 128 bytes is two matrices of 64, and a light count of 48
    // is two lights of 24. The F3D modify-vertex offset 0x56 = 86 is vertex 2 at 40 bytes each,
    // remainder 6.
    check({
        {"F3D triangle indices by 10", GBIUCode::F3D, {{0xBF000000, 0x000A141E}}, {"tri 1 2 3"}},
        {"F3D quad", GBIUCode::F3D, {{0xB5000000, VertexBufferQuad}}, {"tri 1 2 3", "tri 1 3 4"}},
        {"F3D vertex", GBIUCode::F3D, {{0x04F20040, 0x06000000}}, {"setVertex 100663296 16 2"}},
        {"F3D force matrix consumes three commands",
         GBIUCode::F3D,
         {{0x039E0000, 0x100}, {0, 0}, {0, 0}, {0, 0}},
         {"forceMatrix 256"},
         3},
        {"F3D move-memory 0x96 does nothing", GBIUCode::F3D, {{0x03960000, 0x100}}, {}},
        {"F3D move-memory light 7", GBIUCode::F3D, {{0x03940000, 0x100}}, {"setLight 7 256"}},
        {"F3D pop with w1 1 does nothing", GBIUCode::F3D, {{0xBD000000, 1}}, {}},
        {"F3D pop with w1 0", GBIUCode::F3D, {{0xBD000000, 0}}, {"popMatrix 1"}},
        {"F3D light count of w1 0 reaches the guard", GBIUCode::F3D, {{0xBC000002, 0}}, {"setLightCount 255"}},
        {"F3D light colour", GBIUCode::F3D, {{0xBC004A0A, 7}}, {"setLightColor 2 7"}},
        {"F3D modify vertex", GBIUCode::F3D, {{0xBC00560C, 9}}, {"modifyVertex 2 6 9"}},
        {"F3D clip ratio", GBIUCode::F3D, {{0xBC000C04, 0xFFFE}}, {"setClipRatioEdge 1 -2"}},
        {"F3DVESK packed triangles",
         GBIUCode::F3DVESK,
         {{0xB1000321, 0x00564312}},
         {"tri 2 1 1", "tri 3 4 2", "tri 6 5 3"}},
        {"F3DVESK 0xBD is move-word", GBIUCode::F3DVESK, {{0xBD000008, 0x01000020}}, {"setFog 256 32"}},
        {"F3DWAVE vertex by 5", GBIUCode::F3DWAVE, {{0x04140800, 0x100}}, {"setVertex 256 4 4"}},
        {"F3DWAVE two triangles", GBIUCode::F3DWAVE, {{0xB1050A0F, 0x00141E23}}, {"tri 1 2 3", "tri 4 6 7"}},
        {"F3DEX vertex", GBIUCode::F3DEX, {{0x04081000, 0x100}}, {"setVertex 256 4 4"}},
        {"F3DEX two triangles", GBIUCode::F3DEX, {{0xB1020406, 0x00080A0C}}, {"tri 1 2 3", "tri 4 5 6"}},
        {"F3DEX2 vertex: end minus count", GBIUCode::F3DEX2, {{0x01004014, 0x100}}, {"setVertex 256 4 6"}},
        {"F3DEX2 other mode H: two bits at 22",
         GBIUCode::F3DEX2,
         {{0xE3000801, 0x00C00000}},
         {"setOtherModeH 2 22 12582912"}},
        {"F3DEX2 look-at 0", GBIUCode::F3DEX2, {{0xDC00210A, 0x100}}, {"setLookAt 0 256"}},
        {"F3DEX2 light 0", GBIUCode::F3DEX2, {{0xDC00060A, 0x100}}, {"setLight 0 256"}},
        {"F3DEX2 light past 7 reaches the guard", GBIUCode::F3DEX2, {{0xDC00FF0A, 0x100}}, {"setLight 8 256"}},
        {"F3DEX2 force matrix consumes nothing", GBIUCode::F3DEX2, {{0xDC00000E, 0x100}}, {"forceMatrix 256"}},
        {"F3DEX2 matrix push sense", GBIUCode::F3DEX2, {{0xDA380003, 0x100}}, {"matrix 256 2"}},
        {"F3DEX2 pop by bytes", GBIUCode::F3DEX2, {{0xD8380002, 128}}, {"popMatrix 2"}},
        {"F3DEX2 light count by 24", GBIUCode::F3DEX2, {{0xDB020000, 48}}, {"setLightCount 2"}},
        {"F3DEX2 special without an H revision", GBIUCode::F3DEX2, {{0xD5000001, 0}}, {}},
    });
}

// The same opcode logs nothing in the table above, where hRevision is not set. With the flag on,
// value 1 runs the computation and value 2 still does nothing.
TEST_F(DialectTest, F3DEX2SpecialActsOnlyForHRevisions) {
    use(GBIUCode::F3DEX2);
    state.rsp->hRevision = true;
    runOne({{0xD5000001, 0}});
    EXPECT_EQ(log, Log{"specialComputeModelViewProj"});
    runOne({{0xD5000002, 0}});
    EXPECT_EQ(log, Log{});
}

// The w1 of a fill ends up as its second logged number, so a fill with w1 1 or 2 marks which list
// it came from. Both marks after a call prove the return, and the lone 1 after a branch proves
// that there was none.
TEST_F(DialectTest, CallAndEndReturnToTheCommandAfterTheCall) {
    use(GBIUCode::F3D);
    // The called list ends with 0xB8, the end command of F3D.
    write(0x200000, {{0xF6000004, 0x00000001}, {0xB8000000, 0}});
    run({{0x06000000, 0x00200000}, {0xF6000004, 0x00000002}});
    EXPECT_EQ(log, (Log{"fillRect 0 1 0 4 2048 2048", "fillRect 0 2 0 4 2048 2048"}));
    // A branch pushes nothing: its end ends the whole list.
    run({{0x06010000, 0x00200000}, {0xF6000004, 0x00000002}});
    EXPECT_EQ(log, (Log{"fillRect 0 1 0 4 2048 2048"}));
}

TEST_F(DialectTest, AMicrocodeLoadInstallsTheNewDialectMidList) {
    // Synthetic S2DEX2 microcode segments at 0x900000 (text) and 0x980000 (data).
    VE64::ScopedTestMicrocodeRows rows;
    // Fills both segments with the same 0x40 bytes, each word differing from the next, so the
    // hashes are taken over known content.
    for (uint32_t i = 0; i < 0x40; i += 4) {
        const uint32_t word = 0x5EED0000u + i;
        std::memcpy(rdram() + 0x900000 + i, &word, 4);
        std::memcpy(rdram() + 0x980000 + i, &word, 4);
    }
    // The row holds a size and a hash for text and for data. The hashes are computed from RDRAM,
    // so the segments have to be written before this call.
    rows.add({"test", GBIUCode::S2DEX2}, 0x40, XXH3_64bits(rdram() + 0x900000, 0x40), 0x40,
             XXH3_64bits(rdram() + 0x980000, 0x40));
    use(GBIUCode::F3DEX);
    // A nonzero value makes the reset done by the newly loaded dialect visible.
    state.rsp->objectStatus[2] = 5;
    // After the load 0xB8 is nothing and 0xDF ends the list; 0xF6 is the RDP's in both.
    run({{0xB4000000, 0x980000},
         {0xAF000000, 0x900000},
         {0xB8000000, 0},
         {0xF6000004, 3},
         {0xDF000000, 0},
         {0xF6000004, 4}});
    ASSERT_NE(interpreter.gbi, nullptr);
    EXPECT_EQ(interpreter.gbi->ucode, GBIUCode::S2DEX2);
    // Fill 3 stands behind 0xB8, which would have ended the list in F3DEX, and fill 4 behind 0xDF,
    // which ends it in S2DEX2. One fill in the log therefore proves that both opcodes were read in
    // the new dialect.
    EXPECT_EQ(log, Log{"fillRect 0 3 0 4 2048 2048"});
    EXPECT_EQ(state.rsp->objectStatus[2], 0u); // its reset from load ran
}

// A list that loads a microcode the database does not know ends at the load with one
// report; the dialect it ran in stays selected, so the next task runs whole in it and
// the same load is neither looked up nor reported again.
TEST_F(DialectTest, AnUnknownMicrocodeLoadEndsTheListAndKeepsTheDialect) {
    VE64::ScopedTestMicrocodeRows rows;
    for (uint32_t i = 0; i < 0x40; i += 4) {
        const uint32_t word = 0xF3DE0000u + i;
        std::memcpy(rdram() + 0x900000 + i, &word, 4);
        std::memcpy(rdram() + 0x980000 + i, &word, 4);
    }
    // This row makes the starting microcode known as F3DEX, so that the load inside the list is
    // the one that fails.
    rows.add({"test", GBIUCode::F3DEX}, 0x40, XXH3_64bits(rdram() + 0x900000, 0x40), 0x40,
             XXH3_64bits(rdram() + 0x980000, 0x40));
    // Nothing lies at 0xA00000 and 0xA80000: no row knows that microcode.
    write(ListAt, {{0xF6000004, 1}, {0xB4000000, 0xA80000}, {0xAF000000, 0xA00000}, {0xF6000004, 2}, {0xB8000000, 0}});

    // Captured across both tasks, so the comparison at the end covers repeated messages too.
    testing::internal::CaptureStderr();
    for (int task = 0; task < 2; task++) {
        SCOPED_TRACE(task);
        // Selects the dialect from the text and data addresses, as at the start of a task.
        interpreter.loadUCodeGBI(0x900000, 0x980000, true);
        ASSERT_NE(interpreter.gbi, nullptr);
        EXPECT_EQ(interpreter.gbi->ucode, GBIUCode::F3DEX);
        // processDisplayLists() is called directly here, so the entries of the previous task are
        // cleared by hand.
        log.clear();
        interpreter.processDisplayLists(ListAt, reinterpret_cast<DisplayList*>(rdram() + ListAt));
        // Fill 1 precedes the load and fill 2 follows it; a second entry would mean that the list
        // ran past the unknown load.
        EXPECT_EQ(log, Log{"fillRect 0 1 0 4 2048 2048"});
        ASSERT_NE(interpreter.gbi, nullptr);
        EXPECT_EQ(interpreter.gbi->ucode, GBIUCode::F3DEX);
    }
    // An exact comparison and not a search: a second report from the second task would make the
    // text longer and fail.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"
              "[VE64] A display list loaded a microcode the GBI database does not know; it was ended there.\n");
}

// Selects F3DQMR for the tests and writes the triangle records and loaded-vertex bits that its
// triangle command depends on.
class QMRDialect : public DialectTest {
protected:
    QMRDialect() { use(GBIUCode::F3DQMR); }

    // Sixteen records over vertices 0-9; the eighth names vertex 40, never loaded.
    void writeTriangles(uint32_t at, uint8_t flags) {
        // Each record takes 16 bytes: a flag byte, three vertex indices and six halves of texture
        // coordinates. Indices repeat after eight records, so record 15 uses 7, 8 and 9 and ten
        // loaded vertices are enough for all but record 7.
        for (uint32_t i = 0; i < 16; i++) {
            const uint8_t a = static_cast<uint8_t>(i % 8), b = static_cast<uint8_t>(i % 8 + 1);
            const uint8_t c = i == 7 ? 40 : static_cast<uint8_t>(i % 8 + 2);
            writeBytes(at + 16 * i, {flags, a, b, c});
            // The record number is the first s, which tells the records apart. 0xFFE0 is -32 as a
            // signed half, a t that shows whether the sign bits stay out of s.
            writeHalves(at + 16 * i + 4, {static_cast<uint16_t>(i), 0xFFE0, 2, 3, 4, 5});
        }
    }
    // Marks vertices as loaded without giving them positions, as the tests check acceptance and
    // logged calls but no geometry.
    void loadVertices(uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            state.rsp->qmr.loadedVertices.set(i);
        }
    }
    // Counts the entries that begin with the prefix. Callers end the prefix with a space so that
    // it matches a whole call name.
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& entry : log) {
            n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// The second byte of the command packs three fields. 0xF8 holds 31 in its top five bits, so 32
// vertices at offset 0; 0x07 holds 0, so one vertex, with offset 7 & 6 = 6 and the append bit set;
// 0x02 is one vertex at offset 2 without append.
TEST_F(QMRDialect, VertexCountOffsetAndAppendComeFromTheCommandWord) {
    struct Row {
        uint32_t w0;
        const char* expected;
    };
    for (const Row& row : {Row{0x04F80000, "setVertexQMR 4096 32 0 0"}, Row{0x04070000, "setVertexQMR 4096 1 6 1"},
                           Row{0x04020000, "setVertexQMR 4096 1 2 0"}}) {
        SCOPED_TRACE(row.expected);
        runOne({{row.w0, 0x1000}});
        EXPECT_EQ(log, Log{row.expected});
    }
}

TEST_F(QMRDialect, TrianglesSkipRejectedRecordsAndCarryTheirTextureCoordinates) {
    // Vertices 0 to 9 are marked loaded and 40 is not, so exactly one of the sixteen records must
    // be refused.
    loadVertices(10);
    writeTriangles(0x3000, 0x40);
    state.rsp->texture = {3, 2, 0, 0x8000, 0x4000};
    // The upper four bits of the second byte are the record count less one: 0xF asks for 16.
    run({{0x05F10000, 0x3000}});
    ASSERT_FALSE(log.empty());
    // Tile, levels and scales as they were: two levels are level number 1.
    EXPECT_EQ(log.front(), "setTexture 3 1 1 32768 16384");
    EXPECT_EQ(count("tri "), 15u);
    // Three texture coordinate updates for each of the 15 accepted triangles; the refused record
    // leaves none behind.
    EXPECT_EQ(count("modifyVertex "), 45u);
    // 4294955007 is ~0x3000: flag 0x40 clears both culling bits and sets neither.
    EXPECT_EQ(log[1], "modifyGeometryMode 4294955007 0");
    // The value is s in the upper half and t in the lower. With s 0 and t 0xFFE0 that is 65504.
    EXPECT_EQ(log[2], "modifyVertex 0 20 65504"); // s 0, t -32 of the first record
    EXPECT_EQ(log[5], "tri 0 1 2");
    EXPECT_EQ(interpreter.diagnostics.triangleDrawnCount, 15u);
    EXPECT_EQ(interpreter.diagnostics.triangleRejectedCount, 1u);
}

// Flag 0x40 turns culling off whatever the viewport. Without it the sign of the x scale decides:
// above 0 culls back faces, 0x2000, while 0 and below cull front faces, 0x1000, because mirroring
// reverses the winding.
TEST_F(QMRDialect, CullingFollowsTheFlagAndTheViewportSign) {
    struct Row {
        const char* name;
        uint8_t flags;
        float scaleX;
        uint32_t culling;
    };
    loadVertices(10);
    for (const Row& row :
         {Row{"no culling, mirrored", 0x40, -1.0f, 0}, Row{"back faces", 0x00, 2.0f, 0x2000},
          Row{"front faces when mirrored", 0x00, -2.0f, 0x1000}, Row{"front faces at scale 0", 0x80, 0.0f, 0x1000}}) {
        SCOPED_TRACE(row.name);
        writeTriangles(0x3000, row.flags);
        state.rsp->viewportStack[0].scale = hlslpp::float3(row.scaleX, 1.0f, 1.0f);
        // A count field of 0 means one record, so the first record alone decides the geometry
        // mode.
        runOne({{0x05000000, 0x3000}});
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], ve64_test::line("modifyGeometryMode", ~0x3000u, row.culling));
    }
}

TEST_F(QMRDialect, SubListsRunRDPCommandsOnTheirOwnCursor) {
    // A rectangle with its two half words, then a fill: d ends at 4.
    write(0x4000, {{0xE4500078, 0x00010002}, {0, 0}, {0, 0x04000400}, {0xF6000004, 0}});
    // The second byte of the 0x07 command is the length of the sub list in commands, here 4. The
    // fill with w1 9 belongs to the main list and shows that it resumes afterwards.
    run({{0x07040000, 0x4000}, {0xF6000004, 0x00000009}});
    EXPECT_EQ(log, (Log{"texRect 16 2 1280 120 0 0 0 1024 1024 0 2048 2048", "fillRect 0 0 0 4 2048 2048",
                        "fillRect 0 9 0 4 2048 2048"}));
    EXPECT_EQ(interpreter.diagnostics.abortReason, VE64::QMRDisplayListDiagnostics::AbortReason::None);
    // Two and not four: the half words count as part of the rectangle.
    EXPECT_EQ(interpreter.diagnostics.dmaCommandCount, 2u);
    EXPECT_EQ(interpreter.diagnostics.dmaDepth, 0u);
}

TEST_F(QMRDialect, ASubListRectangleRunningPastItsEndAbortsAtTheRectangle) {
    testing::internal::CaptureStderr();
    write(0x4000, {{0xE4500078, 0x00010002}, {0, 0}, {0, 0x04000400}});
    // The length is 2 but the rectangle needs three commands. Its last operand does lie in memory
    // right behind, so it is the stated length that is enforced and not what can be read.
    run({{0x07020000, 0x4000}, {0xF6000004, 0x00000009}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(interpreter.diagnostics.abortReason, VE64::QMRDisplayListDiagnostics::AbortReason::MalformedDMA);
    // The fault address is that of the rectangle itself and not of the operand past the end. The
    // depth is back at 0 although the list was aborted.
    EXPECT_EQ(interpreter.diagnostics.dmaFaultAddress, 0x4000u);
    EXPECT_EQ(interpreter.diagnostics.dmaDepth, 0u);
    EXPECT_EQ(log.size(), 1u); // the rectangle ran; the main list stopped
}

TEST_F(QMRDialect, SubListsSkipCommandsBelowTheRDPRangeAndEmptyOnes) {
    // In the main list these would end it or call another list. In a sub list 0xB8, 0x06 and 0xC8
    // are counted as unknown and passed over, so the call to its own address does not recurse.
    write(0x4000, {{0xB8000000, 0}, {0x06000000, 0x4000}, {0xC8000000, 0}});
    testing::internal::CaptureStderr(); // the unknown commands make the list suspicious
    // The second call has length 0. The fill behind it must still run.
    run({{0x07030000, 0x4000}, {0x07000000, 0x4000}, {0xF6000004, 0x00000009}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, Log{"fillRect 0 9 0 4 2048 2048"});
    EXPECT_EQ(interpreter.diagnostics.unknownDMACount, 3u);
    EXPECT_EQ(interpreter.diagnostics.dmaCallCount, 2u); // the empty one entered and left too
    EXPECT_EQ(interpreter.diagnostics.dmaDepth, 0u);
}

// 0xB5 is a quad and 0xBD a matrix pop in F3D, as the table above shows, so an empty log means
// that this dialect replaces them instead of inheriting them.
TEST_F(QMRDialect, CommandsWithoutEffect) {
    for (const DisplayList command : {DisplayList{0xB5000000, 0xFFFF0000}, DisplayList{0xBD000000, 0},
                                      DisplayList{0xBE000000, 0}, DisplayList{0x01000020, 0x1000}}) {
        SCOPED_TRACE(command.w0);
        runOne({command});
        EXPECT_EQ(log, Log{});
    }
}

TEST_F(QMRDialect, BlockLoadsAdvanceTheOffsetTableAndReportTheirSize) {
    // Size 2 means 16-bit texels, from which the byte count below follows: 1024 texels of 2 bytes
    // are 2048.
    state.rdp->tiles[7].siz = 2;
    run({{0xF3000000, 0x073FF800}});
    EXPECT_EQ(log, (Log{"loadBlockQMR 1023", "loadBlock 7 0 0 1023 2048"}));
    EXPECT_EQ(interpreter.diagnostics.loadBytes, 2048u);
    // An invalid block still reaches the RDP, which refuses it.
    run({{0xF3010000, 0x07000800}});
    EXPECT_EQ(interpreter.diagnostics.rejectedLoadCount, 1u);
    EXPECT_EQ(log.back(), "loadBlock 7 16 0 0 2048");
}

// Each field is first set to the opposite of what the reset leaves, so that a reset which skipped
// one would be noticed.
TEST_F(QMRDialect, ResetTurnsOnTheGameAddressingAndForgetsLoadedVertices) {
    state.setExtendedRDRAM(true);
    state.rsp->qmr.loadedVertices.set(3);
    state.rsp->qmr.billboard = true;
    state.rsp->qmr.vertexCount = 9;
    // Called directly through the dialect's function pointer, with no list involved. The one call
    // it logs is the fog setting.
    gbi.resetFunction(&state);
    EXPECT_FALSE(state.extended.extendedRDRAM);
    EXPECT_TRUE(state.rsp->qmr.addressingMode);
    EXPECT_TRUE(state.rsp->qmr.loadedVertices.none());
    EXPECT_FALSE(state.rsp->qmr.billboard);
    EXPECT_EQ(state.rsp->qmr.vertexCount, 0);
    EXPECT_EQ(log, Log{"setFog 256 0"});
}

// The low byte of w0 selects the slot. For 0x0A the value is a byte offset into 64-byte matrices,
// 0x80 / 64 = 2. 0x02 sets the billboard flag here, where F3D reads a light count, and 0x08 goes
// on to the F3D fog handler.
TEST_F(QMRDialect, MoveWordSelectsSlotsAndFallsBackToF3D) {
    runOne({{0xBC00000A, 0x80}});
    EXPECT_EQ(state.rsp->qmr.matrixIndex, 2);
    runOne({{0xBC000002, 1}});
    EXPECT_TRUE(state.rsp->qmr.billboard);
    runOne({{0xBC000008, 0x01000020}});
    EXPECT_EQ(log, Log{"setFog 256 32"});
}

class ExtendedSet : public DialectTest {
protected:
    ExtendedSet() { use(GBIUCode::F3DQMR); }
    // Builds a control command: the top four bits of w1 choose the action and the other 28 carry
    // the parameter, which has to fit in them. The tests use 0 to detect, 1 to set the opcode and
    // 3 to call a list.
    static DisplayList control(uint32_t which, uint32_t parameter) { return {0x00525464, (which << 28) | parameter}; }
};

TEST_F(ExtendedSet, TheEnabledOpcodeRoutesToTheSetAndOnlyAfterTheEnable) {
    // Control 1 makes 0x42 the extended opcode for the commands that follow it, and 0x42000009
    // then stores its w1 as the refresh rate.
    run({{0x42000009, 30}, control(1, 0x42), {0x42000009, 60}});
    EXPECT_EQ(state.extended.refreshRate, 60);
    EXPECT_EQ(interpreter.extendedOpcode, 0x42);

    state.disableExtendedGBI();
    // A value that the command below would overwrite if it were taken for an extended one.
    state.extended.refreshRate = 0xFFFF;
    // Asking for opcode 0 must leave the set off; otherwise every command with a zero top byte
    // would be routed to it.
    run({control(1, 0), {0x00000009, 60}});
    EXPECT_EQ(interpreter.extendedOpcode, 0);
    EXPECT_EQ(state.extended.refreshRate, 0xFFFF);
}

// The called list ends with 0xB8 and control returns to the command after the control word, as it
// does after an ordinary call.
TEST_F(ExtendedSet, ControlCallReturnsAfterTheNoOp) {
    write(0x200000, {{0xF6000004, 1}, {0xB8000000, 0}});
    run({control(3, 0x200000), {0xF6000004, 2}});
    EXPECT_EQ(log, (Log{"fillRect 0 1 0 4 2048 2048", "fillRect 0 2 0 4 2048 2048"}));
    // Detection writes 1 to the word.
    run({control(0, 0x300000)});
    uint32_t detected = 0;
    std::memcpy(&detected, rdram() + 0x300000, 4);
    EXPECT_EQ(detected, 1u);
}

// In the first rectangle the low three bits give tile 5, and the origin 0x410 = 1040 above them
// must not leak into the flip flag. In the second, bit 27 alone sets the flip, and 0x7FF << 15 is
// the other origin, 2047.
TEST_F(ExtendedSet, MultiWordCommandsConsumeTheirOperands) {
    struct Row {
        const char* name;
        std::vector<DisplayList> words;
        Log expected;
    };
    const std::vector<Row> rows = {
        {"texture rectangle, origin 0x410 does not flip",
         {{0x42000002, (0x410u << 3) | 5}, {0x00100020, 0x00300040}, {0x00010002, 0x04000400}},
         {"texRect 16 32 48 64 5 1 2 1024 1024 0 1040 0"}},
        {"texture rectangle flipped by bit 27",
         {{0x42000002, (1u << 27) | (0x7FFu << 15)}, {0x00100020, 0x00300040}, {0, 0}},
         {"texRect 16 32 48 64 0 0 0 0 0 1 0 2047"}},
        {"scissor alignment", {{0x42000008, 0}, {0, 0}, {0, 0}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The set is enabled inside the list, and the fill with w1 7 is a marker at its end. It
        // has to be the last entry, which fails if operands are run as commands or if too many
        // words are consumed.
        std::vector<DisplayList> list = {control(1, 0x42)};
        list.insert(list.end(), row.words.begin(), row.words.end());
        list.push_back({0xF6000004, 7});
        run(list);
        Log expected = row.expected;
        expected.push_back("fillRect 0 7 0 4 2048 2048");
        EXPECT_EQ(log, expected);
    }
}

// The return value 0 says that no operand was taken, so a list would go on at the very next
// command.
TEST_F(ExtendedSet, UnknownIdsDoNothingAndConsumeNothing) {
    state.enableExtendedGBI(0x42);
    EXPECT_EQ(runOne({{0x42000033, 1}, {0xF6000004, 1}}), 0);
    EXPECT_EQ(log, Log{});
}

// The second command carries the fields, so one operand is consumed. The logged order is not the
// bit order: the 2 from bit 24 comes out between the ones from bits 15 and 19.
TEST_F(ExtendedSet, MatrixGroupFieldsReachTheRSPInGroupOrder) {
    state.enableExtendedGBI(0x42);
    // push, decompose, POS 1, ROT 2, TILE 1, EDIT, LOOKAT 2.
    const uint32_t bits = 1u | (1u << 2) | (1u << 3) | (2u << 5) | (1u << 15) | (1u << 19) | (2u << 24);
    EXPECT_EQ(runOne({{0x4200000C, 77}, {bits, 0}}), 1);
    EXPECT_EQ(log, Log{"matrixId 77 1 0 1 1 2 0 0 0 0 0 1 2 0 0 1 0 0"});
    // The other id takes an address in place of the group number, 0x1000 = 4096, and differs in
    // the last two logged values, which become 1.
    EXPECT_EQ(runOne({{0x42000013, 0x1000}, {2, 0}}), 1);
    EXPECT_EQ(log, Log{"matrixId 4096 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1"});
}

// Selects S2DEX and provides an object texture record together with the command that loads it.
class SpriteDialect : public DialectTest {
protected:
    SpriteDialect() { use(GBIUCode::S2DEX); }

    // An object texture record at `at`.
    void writeTexture(uint32_t at, uint32_t type, uint16_t statusId, uint32_t flag, uint32_t mask) {
        // Halves are written in order, and 32-bit fields go in as two of them with the upper half
        // first. The image address is 0x06001000, which the tests see resolved to 4096.
        writeHalves(at, {static_cast<uint16_t>(type >> 16), static_cast<uint16_t>(type), 0x0600, 0x1000, 0x0010, 0x003F,
                         0x0802, statusId, static_cast<uint16_t>(flag >> 16), static_cast<uint16_t>(flag),
                         static_cast<uint16_t>(mask >> 16), static_cast<uint16_t>(mask)});
    }
    // Tells from the log whether the record was loaded, since a load that is skipped makes no call
    // at all.
    bool loads(uint32_t at) {
        runOne({{0xC1000017, at}});
        return !log.empty();
    }
};

// The status id is a byte offset, so id 4 is word 1 and id 16 would be word 4, one past the end.
// The word starts at 0 and takes the flag 1 with the first load; the repeat matches and is
// skipped; flag 2 differs and loads; then flag 1 differs again.
TEST_F(SpriteDialect, ObjectTexturesLoadOnlyWhenTheirStatusWordDiffers) {
    writeTexture(0x5000, 0x33, 4, 0x1, 0xF);
    writeTexture(0x5100, 0x33, 4, 0x2, 0xF);
    writeTexture(0x5200, 0x33, 16, 0x1, 0xF);
    EXPECT_TRUE(loads(0x5000));
    EXPECT_FALSE(loads(0x5000));
    EXPECT_TRUE(loads(0x5100));
    EXPECT_TRUE(loads(0x5000));
    EXPECT_EQ(state.rsp->objectStatus[1], 0x1u);
    // A status id past the four words always loads and records nothing.
    EXPECT_TRUE(loads(0x5200));
    EXPECT_TRUE(loads(0x5200));
    EXPECT_EQ(state.rsp->objectStatus, (std::array<uint32_t, 4>{0, 1, 0, 0}));
}

TEST_F(SpriteDialect, ObjectTextureTypesSelectTheLoad) {
    struct Row {
        uint32_t type;
        const char* load;
    };
    for (const Row& row : {Row{0x30, "loadTLUT 7 0 0 252 0"}, Row{0x33, "loadBlock 7 0 0 252 2050"},
                           Row{0x34, "loadTile 7 0 0 252 2050"}, Row{0x35, nullptr}}) {
        SCOPED_TRACE(row.type);
        // The type doubles as the flag under a full mask. It changes from row to row, so the
        // status word never matches and each record is loaded.
        writeTexture(0x5000, row.type, 0, row.type, 0xFFFFFFFF);
        ASSERT_TRUE(loads(0x5000));
        // An unknown type still makes the two setup calls and stops short of the load.
        ASSERT_EQ(log.size(), row.load != nullptr ? 3u : 2u);
        EXPECT_EQ(log[0], "setTextureImage 0 2 64 4096");
        if (row.load != nullptr) {
            EXPECT_EQ(log[2], row.load);
        }
    }
}

// Segment 1 starts near the top of the 31-bit range, so the resolved record address lies far
// outside RDRAM.
TEST_F(SpriteDialect, ObjectRecordsOutsideRDRAMAreNotRead) {
    state.rsp->setSegment(1, 0x7FFFFFF0);
    runOne({{0xC1000017, 0x01000000}});
    EXPECT_EQ(log, Log{});
}

// Here the operands are checked: 0xB4 and then 0xB3 must follow, otherwise nothing is drawn and
// nothing consumed. F3D, tested above, accepts any two words.
TEST_F(SpriteDialect, RectangleHalfZeroNeedsItsHalfWords) {
    EXPECT_EQ(runOne({{0xE4500078, 0}, {0xB3000000, 0}, {0xB3000000, 0}}), 0);
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(runOne({{0xE4500078, 0}, {0xB4000000, 0}, {0xB3000000, 0}}), 2);
    EXPECT_EQ(log.size(), 1u);
}

// Drives the two background commands with records written to RDRAM, under a full-screen scissor
// and with the fast path reported as covering, unless a test changes that.
class Backgrounds : public SpriteDialect {
protected:
    // A scaled background record: a 64 x 32 16-bit image drawn from the screen origin.
    void writeScaled(uint32_t at, uint16_t frameW, uint16_t scaleX, uint16_t scaleY, uint16_t flip) {
        // Sizes are in quarter pixels, hence the shifts by 2, and scales in 1/1024, so 1024 draws
        // 1:1. The image address is 0x600000, and 0x0002 holds format 0 and pixel size 2.
        writeHalves(at, {0, 64 << 2, 0, frameW, 0, 32 << 2, 0, 32 << 2, 0x0060, 0x0000, 0, 0x0002, 0, flip, scaleX,
                         scaleY, 0, 0});
    }
    // Returns a copy, so that two draws can be compared although the second one replaces log.
    Log draw(uint32_t at) {
        runOne({{0x01000000, at}});
        return log;
    }
    // Also called in the middle of a test to put the default scissor back.
    void SetUp() override {
        state.rdp->scissorRects[state.rdp->scissorIndex()] = VE64::FixedRect(0, 0, 320 << 2, 240 << 2);
        enhancementConfig.framebufferFastPath = true;
        rdp().copyCovers = true;
    }
};

// The two records differ in their scales alone, 0 against 1, and the logs have to agree entry for
// entry.
TEST_F(Backgrounds, ScaleZeroActsAsTheSmallestScale) {
    writeScaled(0x6000, 64 << 2, 0, 0, 0);
    writeScaled(0x6100, 64 << 2, 1, 1, 0);
    EXPECT_EQ(draw(0x6000), draw(0x6100));
}

TEST_F(Backgrounds, AFrameWiderThanTheImageDrawsOnlyTheImageShiftedWhenFlipped) {
    // 1:1 scale: the image is 64 pixels (less the last quarter pixel), the frame 80.
    writeScaled(0x6000, 80 << 2, 1024, 1024, 0);
    const Log plain = draw(0x6000);
    writeScaled(0x6000, 80 << 2, 1024, 1024, 1);
    const Log flipped = draw(0x6000);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(flipped.empty());
    // Picks the first rectangle out of a log, or an empty string if there is none, which then
    // fails the comparison with its expected text.
    const auto rect = [](const Log& l) {
        for (const std::string& entry : l) {
            if (entry.rfind("texRect", 0) == 0) {
                return entry;
            }
        }
        return std::string();
    };
    // Excess 80*4 - (64*4 - 1 rounded down to 4) = 68 quarter pixels.
    // The rectangle's s starts at minus the span: 252 quarter pixels of 1:1 texels in 10.5.
    EXPECT_EQ(rect(plain), "texRect 0 0 252 124 0 0 0 1024 1024 0 2048 2048");
    // The rectangle moves right by the excess, 68 to 320, and keeps its width of 252. That is 63
    // pixels, and 63 * 32 = 2016 gives the starting s of -2016.
    EXPECT_EQ(rect(flipped), "texRect 68 0 320 124 0 -2016 0 1024 1024 0 2048 2048");
}

TEST_F(Backgrounds, StripsLoadTheRowAcrossTheRightEdgeInTwoParts) {
    // With the fast path off, the background is drawn by loading texture memory, which is the part
    // checked here.
    enhancementConfig.framebufferFastPath = false;
    // 32 x 8 texels at 0x100000, drawn from texel column 16 at 1:1 into a 32 x 8 frame:
    // the span runs past the right edge, so the load wraps.
    writeHalves(0x6000, {16 << 5, 32 << 2, 0, 32 << 2, 0, 8 << 2, 0, 8 << 2, 0x0010, 0x0000, 0, 0x0002, 0, 0, 1024,
                         1024, 0, 0});
    // L = 9 words a row, R = 56 rows a load; row stride 64 bytes, column bytes 32.
    EXPECT_EQ(draw(0x6000), (Log{
                                "setTile 7 0 2 9 0 0 0 0 0 0 0 0",
                                "setTile 0 0 2 9 0 0 1 1 15 15 0 0",
                                "setTileSize 0 0 0 0 0",
                                // Row 7 from the image start one row early (odd), then from its column.
                                "setTile 7 0 2 9 58 0 0 0 0 0 0 0",
                                "setTextureImage 0 2 32 1048512",
                                "loadTile 7 0 0 64 7",
                                "setTile 7 0 2 9 54 0 0 0 0 0 0 0",
                                "setTextureImage 0 2 32 1048992",
                                "loadTile 7 0 0 48 7",
                                // Rows 0 to 6 whole.
                                "setTile 7 0 2 9 0 0 0 0 0 0 0 0",
                                "setTextureImage 0 2 32 1048608",
                                "loadTile 7 0 0 128 27",
                                "texRect 0 0 124 28 0 0 0 1024 1024 0 2048 2048",
                            }));
}

TEST_F(Backgrounds, NothingIsDrawnOutsideTheScissorOrForAnEmptyImage) {
    writeScaled(0x6000, 64 << 2, 1024, 1024, 0);
    // The scissor begins at 2000 quarter pixels, to the right of the 256 that the background
    // covers.
    state.rdp->scissorRects[state.rdp->scissorIndex()] = VE64::FixedRect(2000, 0, 2100, 100);
    EXPECT_EQ(draw(0x6000), Log{});
    // Restores the scissor, so that the second empty log is due to the image width alone.
    SetUp();
    writeHalves(0x6000, {0, 0}); // image width 0
    EXPECT_EQ(draw(0x6000), Log{});
}

TEST_F(Backgrounds, CopyBackgroundDrawsStripsWhenNoFastPathCovers) {
    rdp().copyCovers = false;
    // 64 x 20 rows, strips of 8 rows: two whole strips, the last 4 rows are not drawn.
    writeHalves(0x6000, {0, 64 << 2, 0, 64 << 2, 0, 20 << 2, 0, 20 << 2, 0x0060, 0x0000, 0, 0x0002, 0, 0, 0, 8 << 2});
    // 0x02 is the copy background. Its record has no scales; the last half is the strip height, 8
    // << 2.
    runOne({{0x02000000, 0x6000}});
    Log rects;
    for (const std::string& entry : log) {
        if (entry.rfind("texRect", 0) == 0 || entry.rfind("loadTile", 0) == 0) {
            rects.push_back(entry);
        }
    }
    // Strips advance by 32 quarter pixels, and their inclusive end is 4 less: 28, then 60. The s
    // step is 4096, four times the 1:1 step of 1024, as copying moves four texels at a time.
    EXPECT_EQ(rects, (Log{"loadTile 7 0 0 252 28", "texRect 0 0 252 28 0 0 0 4096 1024 0 2048 2048",
                          "loadTile 7 0 32 252 60", "texRect 0 32 252 60 0 0 0 4096 1024 0 2048 2048"}));
    // A strip height of 0 draws nothing.
    writeHalves(0x6000 + 30, {0});
    // Byte 30 of the record is the strip height. Other calls may still be logged, so only
    // rectangles are ruled out.
    runOne({{0x02000000, 0x6000}});
    for (const std::string& entry : log) {
        EXPECT_NE(entry.rfind("texRect", 0), 0u) << entry;
    }
}

// The pixel size is two bits to the RDP: a record byte with more set draws as its low
// two bits, in both backgrounds.
TEST_F(Backgrounds, BackgroundsReadTwoBitsOfThePixelSize) {
    rdp().copyCovers = false;
    for (const uint32_t opcode : {0x01000000u, 0x02000000u}) {
        SCOPED_TRACE(opcode >> 24);
        Log logs[2];
        for (int bad = 0; bad < 2; bad++) {
            // One record serves both commands: its last used half, 8 << 2, is the vertical scale
            // for 0x01 and the strip height for 0x02. 0xFE has the low bits 10, which is size 2,
            // the same as in the good record.
            writeHalves(0x6000, {0, 64 << 2, 0, 64 << 2, 0, 20 << 2, 0, 20 << 2, 0x0060, 0x0000, 0,
                                 static_cast<uint16_t>(bad ? 0x00FE : 0x0002), 0, 0, 1024, 8 << 2, 0, 0});
            runOne({{opcode, 0x6000}});
            logs[bad] = log;
        }
        // Two empty logs would also be equal, so this makes sure that something was drawn.
        EXPECT_FALSE(logs[0].empty());
        EXPECT_EQ(logs[1], logs[0]);
    }
}

} // namespace
