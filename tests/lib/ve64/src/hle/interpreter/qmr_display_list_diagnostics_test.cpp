/*
 * Checks the text and the return values that display-list diagnostics produce for made-up command
 * streams. A test opens a pass with begin(), feeds it commands, sub-list entries, batches and
 * loads, then closes it with finish(), all inside capture(), which turns stderr into lines. The
 * lines are compared whole or key by key through field(). The fake state and its memory are shared
 * by the helpers, and one diagnostics object may run several passes, so begin() has to clear what
 * the previous pass left.
 */
#include "hle/ve64_qmr_display_list_diagnostics.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_interpreter_state.h"
#include "report_lines.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::DisplayList;
using ve64_test::FakeInterpreterState;
using ve64_test::field;
using ve64_test::ScopedTrace;
using ve64_test::splitLines;

// Members are public because the case tables hold captureless lambdas that reach them through a
// plain DiagnosticsTest reference, which protected access would refuse.
class DiagnosticsTest : public ::testing::Test {
public:
    static constexpr uint32_t root = 0x1000;

    // Writes both words straight into the fixture's memory, so the offset must lie inside that
    // buffer, and a second call with the same offset overwrites the first command.
    DisplayList* command(uint32_t offset, uint32_t w0) {
        auto* dl = reinterpret_cast<DisplayList*>(memory.get() + offset);
        dl->w0 = w0;
        dl->w1 = 0;
        return dl;
    }
    void begin(bool isQMR = true) { diagnostics.begin(&state, root, isQMR); }
    // Sub-list commands of the given opcode, one after another from `offset`.
    void subListCommands(uint32_t offset, uint8_t opcode, int count) {
        // A command is two 32-bit words, hence the stride of 8, and the opcode sits in the top
        // byte of w0: 0x04 becomes 0x04000000. A failed ASSERT returns from this helper only, not
        // from the test.
        for (int i = 0; i < count; i++) {
            ASSERT_TRUE(diagnostics.noteCommand(&state, command(offset + 8 * i, uint32_t{opcode} << 24), true));
        }
    }
    // Google Test allows one stderr capture at a time, so calls must not nest. An ASSERT that
    // fails inside the callable just leaves the callable, and the capture is still closed here.
    template <typename F> std::vector<std::string> capture(F&& f) {
        testing::internal::CaptureStderr();
        f();
        return splitLines(testing::internal::GetCapturedStderr());
    }

    // Must stay declared before state, whose initializer takes a pointer into it; members are
    // built in declaration order.
    test_support::Rdram memory;
    FakeInterpreterState state{memory.get()};
    // Starts each test with tracing unset; tests that need it on put their own ScopedTrace over
    // this one.
    ScopedTrace trace{std::nullopt};
    VE64::QMRDisplayListDiagnostics diagnostics;
};

TEST_F(DiagnosticsTest, EndLineCarriesEveryCounter) {
    ScopedTrace traced{"1"};
    state.hasQueue = true;
    state.writeIndex = 2;
    // Baseline that begin() sees. The work_ values at the end are differences from it: 42-10=32
    // vertices, 20-4=16 triangles and 4-1=3 loads.
    state.workloads[2] = {10, 4, 1};
    const std::vector<std::string> lines = capture([&] {
        begin();
        ASSERT_TRUE(diagnostics.noteCommand(&state, command(0x1000, 0xDA380007), false));
        ASSERT_TRUE(diagnostics.enterDMA(&state, 3, 0x1008));
        state.returnStack = 2;
        subListCommands(0x2000, 0x04, 1);
        diagnostics.noteUnknownDMACommand();
        diagnostics.leaveDMA();
        diagnostics.noteVertexBatch(&state, 32);
        diagnostics.noteTriangleBatch(&state, 16, 15, 1);
        diagnostics.noteTextureImage(320);
        diagnostics.noteTextureImage(64);
        diagnostics.noteLoadBlock(&state, 4096, false);
        // A rejected load still counts as a load but adds nothing to the sizes: loads=3, while
        // bytes=4096+2048=6144 and max_load stays 4096 despite the 9999.
        diagnostics.noteLoadBlock(&state, 9999, true);
        diagnostics.noteLoadBlock(&state, 2048, false);
        state.workloads[2] = {42, 20, 4};
        diagnostics.finish(&state);
    });
    // dma_depth is the deepest level reached, as the sub-list was already left before finish(). A
    // dma_fault of 0xFFFFFFFF means no fault address was recorded.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[QMR-DL] status=suspicious reason=none root=0x00001000 last=0x00002000 op=0x04 commands=2 "
                         "top=1 dma_exec=1 dma_calls=1 dma_declared=3 dma_depth=1 return_depth=2 unknown_dma=1 "
                         "vertices=1/32 triangles=1/16/15/1 textures=2 loads=3 bytes=6144 max_load=4096 "
                         "rejected=1 max_width=320 workload=2->2 switched=0 work_vertices=32 work_triangles=16 "
                         "work_loads=3 dma_fault=0xFFFFFFFF",
                         "[QMR-DMA] opcodes=04:1"}));
    EXPECT_FALSE(diagnostics.active);
}

TEST_F(DiagnosticsTest, SubListOpcodesAreListedWhenTraced) {
    struct Case {
        std::optional<std::string> trace;
        std::vector<std::string> lines;
    };
    // Untraced, an uneventful pass prints nothing. Traced, the opcodes come out in ascending
    // order, although 0x05 is noted before 0x04 below.
    const Case cases[] = {{std::nullopt, {}}, {"1", {"complete", "[QMR-DMA] opcodes=04:12,05:30"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.value_or("(unset)"));
        ScopedTrace traced{c.trace};
        std::vector<std::string> lines = capture([&] {
            begin();
            ASSERT_TRUE(diagnostics.enterDMA(&state, 42, 0x1000));
            subListCommands(0x3000, 0x05, 30);
            subListCommands(0x2000, 0x04, 12);
            diagnostics.leaveDMA();
            diagnostics.finish(&state);
        });
        // Only the status matters here, and the untraced case has no first line to shorten.
        if (!lines.empty()) {
            lines[0] = field(lines[0], "status");
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(DiagnosticsTest, BudgetsPrintProgressAtDoublingMarksThenAbort) {
    using Diagnostics = VE64::QMRDisplayListDiagnostics;
    struct Case {
        const char* name;
        void (*note)(Diagnostics&, VE64::InterpreterState*, uint64_t);
        uint64_t step;
        const char* progress;
        const char* reason;
        // The total a report line shows.
        std::string (*total)(const std::string& line);
        std::vector<std::string> totals; // at each progress line, then at the abort
    };
    // Totals are multiples of the step, so a line shows the first total at or past its mark.
    // Triangles step by 196608: the 262144 mark is met at 2 steps (393216), 524288 at 3 (589824),
    // and the 4194304 budget at 22 (4325376). The budget line replaces the progress line for that
    // mark.
    const Case cases[] = {
        {"vertices",
         [](Diagnostics& d, VE64::InterpreterState* s, uint64_t n) { d.noteVertexBatch(s, n); },
         0x10000,
         "vertex-progress",
         "vertex-budget",
         [](const std::string& line) {
             const std::string v = field(line, "vertices");
             return v.substr(v.find('/') + 1);
         },
         {"262144", "524288", "1048576", "2097152", "4194304"}},
        {"triangles",
         [](Diagnostics& d, VE64::InterpreterState* s, uint64_t n) { d.noteTriangleBatch(s, n, n - 1, 1); },
         0x30000,
         "triangle-progress",
         "triangle-budget",
         [](const std::string& line) {
             const std::string v = field(line, "triangles");
             // Takes the second of the slash-separated numbers: "1/16/15/1" gives "16".
             return v.substr(v.find('/') + 1, v.find('/', v.find('/') + 1) - v.find('/') - 1);
         },
         {"393216", "589824", "1179648", "2162688", "4325376"}},
        {"texture bytes",
         [](Diagnostics& d, VE64::InterpreterState* s, uint64_t n) { d.noteLoadBlock(s, n, false); },
         0x1000000,
         "texture-progress",
         "texture-budget",
         [](const std::string& line) { return field(line, "bytes"); },
         {"33554432", "67108864", "134217728", "268435456"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = capture([&] {
            begin();
            // Past the abort nothing more is counted or printed.
            for (int i = 0; i < 0x200 && !diagnostics.shouldAbort(); i++) {
                c.note(diagnostics, &state, c.step);
            }
            c.note(diagnostics, &state, c.step);
            diagnostics.finish(&state);
        });
        ASSERT_EQ(lines.size(), c.totals.size());
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(i);
            const bool last = i + 1 == lines.size();
            EXPECT_EQ(field(lines[i], "status"), last ? "abort" : c.progress);
            EXPECT_EQ(field(lines[i], "reason"), last ? c.reason : "none");
            EXPECT_EQ(c.total(lines[i]), c.totals[i]);
        }
    }
}

TEST_F(DiagnosticsTest, NestedSubListsWarnAtFourAndAbortAtSixtyFive) {
    std::vector<std::string> lines = capture([&] {
        begin();
        for (int i = 0; i < 4; i++) {
            ASSERT_TRUE(diagnostics.enterDMA(&state, 1, 0x1000 + 8 * i));
        }
        // Going back to three and in again reaches depth four a second time, which warns again.
        diagnostics.leaveDMA();
        ASSERT_TRUE(diagnostics.enterDMA(&state, 1, 0x1100));
        for (int i = 0; i < 4; i++) {
            diagnostics.leaveDMA();
        }
        diagnostics.finish(&state);
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(field(lines[0], "status"), "dma-depth-warning");
    EXPECT_EQ(field(lines[1], "status"), "dma-depth-warning");
    EXPECT_EQ(field(lines[2], "status"), "suspicious");
    EXPECT_EQ(field(lines[2], "dma_depth"), "4");

    // The same object starts over: dma_calls ends at 65, without the five calls of the first pass.
    // Only one warning appears on the way to 64, so depths beyond four do not repeat it.
    lines = capture([&] {
        begin();
        for (uint32_t depth = 1; depth <= 64; depth++) {
            ASSERT_TRUE(diagnostics.enterDMA(&state, 1, 0x1000 + 8 * depth));
        }
        // The refused entry is counted in dma_calls but leaves dmaDepth at 64. The attempt after
        // it changes neither the count nor the reported fault address.
        EXPECT_FALSE(diagnostics.enterDMA(&state, 1, 0x1234));
        EXPECT_TRUE(diagnostics.shouldAbort());
        EXPECT_EQ(diagnostics.dmaDepth, 64u);
        EXPECT_FALSE(diagnostics.enterDMA(&state, 1, 0x1238));
        diagnostics.finish(&state);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[1], "status"), "abort");
    EXPECT_EQ(field(lines[1], "reason"), "dma-depth");
    EXPECT_EQ(field(lines[1], "dma_fault"), "0x00001234");
    EXPECT_EQ(field(lines[1], "dma_calls"), "65");
}

TEST_F(DiagnosticsTest, MalformedCommandsAbortOnce) {
    struct Case {
        const char* name;
        void (*act)(DiagnosticsTest&);
        const char* reason;
        const char* fault;
    };
    // Only a call that passes an address fills dma_fault; a bad command pointer leaves it at
    // 0xFFFFFFFF. The last flag of noteCommand picks the reason for null: sub-list gives
    // malformed-dma, top level gives invalid-command.
    const Case cases[] = {
        {"handler reports a bad sub-list",
         [](DiagnosticsTest& t) { t.diagnostics.abortMalformedDMA(&t.state, 0x2000); }, "malformed-dma", "0x00002000"},
        {"sub-list command past the game's RDRAM",
         [](DiagnosticsTest& t) { EXPECT_FALSE(t.diagnostics.noteCommand(&t.state, t.command(0x800000, 0), true)); },
         "malformed-dma", "0xFFFFFFFF"},
        {"null sub-list command",
         [](DiagnosticsTest& t) { EXPECT_FALSE(t.diagnostics.noteCommand(&t.state, nullptr, true)); }, "malformed-dma",
         "0xFFFFFFFF"},
        {"null top-level command",
         [](DiagnosticsTest& t) { EXPECT_FALSE(t.diagnostics.noteCommand(&t.state, nullptr, false)); },
         "invalid-command", "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = capture([&] {
            begin();
            c.act(*this);
            // Refused from now on, without another line.
            EXPECT_FALSE(diagnostics.noteCommand(&state, command(0x1000, 0), false));
            EXPECT_FALSE(diagnostics.enterDMA(&state, 1, 0x1000));
            diagnostics.abortMalformedDMA(&state, 0x3000);
            diagnostics.finish(&state);
        });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "status"), "abort");
        EXPECT_EQ(field(lines[0], "reason"), c.reason);
        EXPECT_EQ(field(lines[0], "dma_fault"), c.fault);
    }
}

TEST_F(DiagnosticsTest, InactiveDiagnosticsLetEverythingThrough) {
    // Tracing is on so that silence can only come from the pass being inactive.
    ScopedTrace traced{"1"};
    const std::vector<std::string> lines = capture([&] {
        begin(false);
        EXPECT_TRUE(diagnostics.noteCommand(&state, nullptr, false));
        EXPECT_TRUE(diagnostics.noteCommand(&state, command(0x800000, 0), true));
        // Seventy entries exceed the limit of 64, and the batch and load below equal the vertex
        // and texture budgets, so an active pass would abort on each.
        for (int i = 0; i < 70; i++) {
            EXPECT_TRUE(diagnostics.enterDMA(&state, 1, 0x1000));
        }
        diagnostics.noteVertexBatch(&state, 0x400000);
        diagnostics.noteLoadBlock(&state, 0x10000000, false);
        diagnostics.abortMalformedDMA(&state, 0x1000);
        EXPECT_FALSE(diagnostics.shouldAbort());
        diagnostics.report(&state, "progress");
        diagnostics.finish(&state);
    });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(diagnostics.commandCount, 0u);
    EXPECT_EQ(diagnostics.vertexCount, 0u);
}

} // namespace
