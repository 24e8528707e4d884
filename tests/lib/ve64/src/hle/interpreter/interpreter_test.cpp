/*
 * Runs hand-written display lists through VE64::Interpreter and checks which handlers are called,
 * where a list is stopped and what is printed to stderr. The dialects share one small set of test
 * handlers, so different outcomes come from the interpreter's own treatment: F3DQMR lists are
 * budgeted and reported in detail, while F3DEX2 lists only meet plain caps. A test first selects a
 * dialect, then writes commands into RDRAM and runs them by offset. Results come from the
 * fixture's fields, the fake state and the captured output.
 */
#include "hle/ve64_interpreter.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "fake_interpreter_state.h"
#include "gbi/ve64_gbi_database.h"
#include "gbi/ve64_gbi_extended.h"
#include "report_lines.h"
#include "test_support/rdram_fixture.h"

namespace {

using VE64::DisplayList;
using VE64::GBI;
using VE64::GBIUCode;
using ve64_test::FakeInterpreterState;
using ve64_test::field;
using ve64_test::ScopedTrace;
using ve64_test::splitLines;

// These constants are whole first words of a command. The opcode is the top byte, so shifting
// right by 24 gives the handler's index: 0xB8000000 becomes 0xB8.
constexpr uint32_t End = 0xB8000000;
constexpr uint32_t Mark = 0x01000000;       // records w1
constexpr uint32_t SkipTwo = 0x05000000;    // consumes the next two words
constexpr uint32_t BranchSelf = 0x06000000; // jumps to itself
constexpr uint32_t CallSelf = 0x07000000;   // pushes a return address and jumps to itself
constexpr uint32_t Vertices = 0x08000000;   // loads w1 vertices
constexpr uint32_t Workload = 0x09000000;   // moves the workload ring's write index to w1
constexpr uint32_t Geometry = 0x0A000000;   // adds w1 vertices and w1 / 3 triangles to the workload
constexpr uint32_t ExtendedOp = 0x42000009; // the dialect's own 0x42, or extended id 9

class InterpreterTest;
// The handlers are lambdas without captures and reach the fixture through this pointer, so only
// one fixture may be alive at a time.
InterpreterTest* current = nullptr;

class InterpreterTest : public ::testing::Test {
public:
    static constexpr uint32_t textAt = 0x900000; // above the game's 8 MiB of lists
    static constexpr uint32_t dataAt = 0x980000;
    static constexpr uint32_t segmentSize = 0x40;

    InterpreterTest() {
        current = this;
        interpreter.setup(&state);
    }
    ~InterpreterTest() override {
        current = nullptr;
        // The extended command map is global and one test replaces its entry 9, so it is
        // initialised again before the next test uses it.
        VE64::GBI_EXTENDED::initialize();
    }

    uint8_t* rdram() const { return memory.get(); }

    // Gives microcode at text/data offsets rows of `ucode`.
    void addMicrocode(GBIUCode ucode, uint32_t text, uint32_t data) {
        for (uint32_t i = 0; i < segmentSize; i += 4) {
            // The dialect id and the text address both enter the words, so two microcodes differ
            // in content and hash. With equal bytes their rows could not be told apart.
            const uint32_t word = static_cast<uint32_t>(ucode) * 0x01000193u + i + text;
            std::memcpy(rdram() + text + i, &word, 4);
            std::memcpy(rdram() + data + i, &word, 4);
        }
        // The hashes are taken from RDRAM, so this must come after the words are written.
        rows.add({"test", ucode}, segmentSize, XXH3_64bits(rdram() + text, segmentSize), segmentSize,
                 XXH3_64bits(rdram() + data, segmentSize));
    }
    void select(GBIUCode ucode) {
        addMicrocode(ucode, textAt, dataAt);
        interpreter.loadUCodeGBI(textAt, dataAt, true);
        // A failed assertion returns from this helper only; the calling test carries on.
        ASSERT_NE(interpreter.gbi, nullptr);
    }

    // Nothing is appended, so a list needs its own End unless the test wants it to run on.
    // Commands from earlier writes stay in place where they are not overwritten.
    void write(uint32_t offset, const std::vector<DisplayList>& commands) {
        for (const DisplayList& command : commands) {
            std::memcpy(rdram() + offset, &command, sizeof(command));
            offset += sizeof(command);
        }
    }
    void run(uint32_t offset) {
        interpreter.processDisplayLists(offset, reinterpret_cast<DisplayList*>(rdram() + offset));
    }
    // Only one stderr capture can be active at a time, so tests that capture across several runs
    // call run() directly.
    std::string runCapturing(uint32_t offset) {
        testing::internal::CaptureStderr();
        run(offset);
        return testing::internal::GetCapturedStderr();
    }

    // Every dialect gets the same small command set.
    static void testDialect(GBI* gbi) {
        gbi->resetFunction = [](VE64::State*) { current->resets++; };
        gbi->map[Mark >> 24] = [](VE64::State*, DisplayList** dl) {
            current->seen.push_back("mark " + std::to_string((*dl)->w1));
        };
        // The interpreter itself moves on by one command after a handler returns. Adding 2
        // therefore lands on the third command after this one, and subtracting 1, as the
        // self-jumps below do, lands on the same command again.
        gbi->map[SkipTwo >> 24] = [](VE64::State*, DisplayList** dl) { *dl += 2; };
        gbi->map[BranchSelf >> 24] = [](VE64::State*, DisplayList** dl) {
            current->branches++;
            *dl -= 1;
        };
        gbi->map[CallSelf >> 24] = [](VE64::State*, DisplayList** dl) {
            current->state.returnStack++;
            *dl -= 1;
        };
        gbi->map[Vertices >> 24] = [](VE64::State*, DisplayList** dl) {
            current->interpreter.diagnostics.noteVertexBatch(&current->state, (*dl)->w1);
        };
        gbi->map[Workload >> 24] = [](VE64::State*, DisplayList** dl) { current->state.writeIndex = (*dl)->w1; };
        gbi->map[Geometry >> 24] = [](VE64::State*, DisplayList** dl) {
            // The write index is not checked here, so a list using Geometry must keep it below 4.
            // A w1 of 6 adds 6 vertices and 2 triangles.
            auto& counts = current->state.workloads[current->state.writeIndex];
            counts.vertices += (*dl)->w1;
            counts.triangles += (*dl)->w1 / 3;
        };
        gbi->map[ExtendedOp >> 24] = [](VE64::State*, DisplayList** dl) {
            current->seen.push_back("dialect " + std::to_string((*dl)->w1));
        };
        // A null list pointer is how a handler tells the interpreter that the list has ended.
        gbi->map[End >> 24] = [](VE64::State*, DisplayList** dl) { *dl = nullptr; };
    }
    static VE64::GBISetups testSetups() {
        VE64::GBISetups setups;
        for (uint32_t id = 2; id < VE64::GBIUCodeCount; id++) {
            setups.dialects[id] = testDialect;
        }
        return setups;
    }

    // The order of these members matters: the state takes its pointer from memory, and the
    // interpreter is set up with the state. Destruction runs in reverse, so the interpreter goes
    // before what it points to.
    test_support::Rdram memory;
    FakeInterpreterState state{memory.get()};
    // Removes a trace variable inherited from the environment, which would otherwise add lines to
    // the output that tests compare exactly.
    ScopedTrace trace{std::nullopt};
    VE64::ScopedTestMicrocodeRows rows;
    VE64::Interpreter interpreter{testSetups()};
    std::vector<std::string> seen;
    int resets = 0;
    uint64_t branches = 0;
};

TEST_F(InterpreterTest, MicrocodeIsIdentifiedOnlyWhenItsAddressesChange) {
    addMicrocode(GBIUCode::F3DQMR, textAt, dataAt);
    addMicrocode(GBIUCode::F3DEX2, textAt + 0x1000, dataAt + 0x1000);

    // Bits outside 0xFFFFF8 do not make another microcode.
    interpreter.loadUCodeGBI(textAt | 0x3000007, dataAt | 0x5, true);
    ASSERT_NE(interpreter.gbi, nullptr);
    EXPECT_EQ(interpreter.gbi->ucode, GBIUCode::F3DQMR);
    // Masked with 0xFFFFF8, the earlier 0x3900007 and 0x980005 are 0x900000 and 0x980000, the
    // addresses passed here. Nothing is installed a second time, but the reset function runs on
    // both loads: one installation, two resets.
    interpreter.loadUCodeGBI(textAt, dataAt, true);
    EXPECT_EQ(state.installed, (std::vector<GBI*>{interpreter.gbi}));
    EXPECT_EQ(resets, 2);

    interpreter.loadUCodeGBI(textAt + 0x1000, dataAt + 0x1000, true);
    EXPECT_EQ(interpreter.gbi->ucode, GBIUCode::F3DEX2);
    EXPECT_EQ(state.installed.size(), 2u);
    EXPECT_EQ(resets, 3);
}

TEST_F(InterpreterTest, UnknownMicrocodeInterpretsNothingButCountsItsLists) {
    write(0x1000, {{Mark, 1}, {End, 0}});
    testing::internal::CaptureStderr();
    // The same unknown addresses are loaded for both tasks. The message is expected once, while
    // the list counter, RDRAM checks and timer calls all reach 2.
    for (int task = 0; task < 2; task++) {
        interpreter.loadUCodeGBI(0xA00000, 0xA10000, true);
        run(0x1000);
    }
    const std::string output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(interpreter.gbi, nullptr);
    EXPECT_EQ(output, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(state.installed.empty());
    EXPECT_EQ(state.displayListCounter, 2u);
    EXPECT_EQ(state.displayListAddress, 0x1000u);
    EXPECT_EQ(state.rdramChecks, 2);
    EXPECT_EQ(state.timerStarts, 2);
    EXPECT_EQ(state.timerEnds, 2);
}

TEST_F(InterpreterTest, CommandsGoToTheirHandlersUntilTheListEnds) {
    select(GBIUCode::F3DEX2);
    // ExtendedOp is 0x42000009: opcode 0x42 with id 9 in its low bits. This entry is reached only
    // while extendedOpcode is 0x42; with 0 or 0x43 the dialect's own handler for 0x42 gets the
    // command.
    VE64::GBI_EXTENDED::Map[9] = [](VE64::State*, DisplayList** dl) {
        current->seen.push_back("extended " + std::to_string((*dl)->w1));
    };
    write(0x1000, {{Mark, 1},
                   {0x02000000, 0}, // no handler: skipped
                   {SkipTwo, 0},
                   {Mark, 100},
                   {Mark, 101},
                   {Mark, 2},
                   {ExtendedOp, 60},
                   {End, 0},
                   {Mark, 3}});

    struct Case {
        uint8_t extendedOpcode;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {0, {"mark 1", "mark 2", "dialect 60"}},
        {0x42, {"mark 1", "mark 2", "extended 60"}},
        {0x43, {"mark 1", "mark 2", "dialect 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.extendedOpcode));
        seen.clear();
        // No handler in this list touches the return stack, so the 0 expected afterwards shows
        // that the interpreter clears what an earlier task left.
        state.returnStack = 5;
        interpreter.extendedOpcode = c.extendedOpcode;
        EXPECT_EQ(runCapturing(0x1000), "");
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(state.returnStack, 0u);
    }
}

TEST_F(InterpreterTest, GameListsPrintProgressAndStopAtTheCommandBudget) {
    select(GBIUCode::F3DQMR);
    // Zero commands have no handler; the list starts at RDRAM offset 0.
    write(65534 * 8, {{End, 0}});
    // The 65534 zero commands and the End make 65535, one short of the first progress line.
    EXPECT_EQ(runCapturing(0), "");

    write(65534 * 8, {{0, 0}, {End, 0}});
    // With End one place later the count is 65536 and its offset 65535 * 8 = 0x7FFF8. That prints
    // a progress line, and the end is then reported as suspicious although the trace variable is
    // unset.
    EXPECT_EQ(runCapturing(0),
              "[QMR-DL] status=progress reason=none root=0x00000000 last=0x0007FFF8 op=0xB8 commands=65536 "
              "top=65536 dma_exec=0 dma_calls=0 dma_declared=0 dma_depth=0 return_depth=0 unknown_dma=0 "
              "vertices=0/0 triangles=0/0/0/0 textures=0 loads=0 bytes=0 max_load=0 rejected=0 max_width=0 "
              "workload=-1->-1 switched=0 work_vertices=0 work_triangles=0 work_loads=0 dma_fault=0xFFFFFFFF\n"
              "[QMR-DL] status=suspicious reason=none root=0x00000000 last=0x0007FFF8 op=0xB8 commands=65536 "
              "top=65536 dma_exec=0 dma_calls=0 dma_declared=0 dma_depth=0 return_depth=0 unknown_dma=0 "
              "vertices=0/0 triangles=0/0/0/0 textures=0 loads=0 bytes=0 max_load=0 rejected=0 max_width=0 "
              "workload=-1->-1 switched=0 work_vertices=0 work_triangles=0 work_loads=0 dma_fault=0xFFFFFFFF\n");

    // 1,048,576 commands fill the 8 MiB exactly: the last one is refused by the budget.
    write(65535 * 8, {{0, 0}});
    const std::vector<std::string> lines = splitLines(runCapturing(0));
    ASSERT_EQ(lines.size(), 5u);
    // Progress is printed at 65536 and at each doubling. The next doubling, 1048576, is the budget
    // itself, where the abort line appears instead.
    const char* progressAt[] = {"65536", "131072", "262144", "524288"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(field(lines[i], "status"), "progress");
        EXPECT_EQ(field(lines[i], "commands"), progressAt[i]);
    }
    EXPECT_EQ(lines[4], "[QMR-DL] status=abort reason=command-budget root=0x00000000 last=0x007FFFF8 op=0x00 "
                        "commands=1048576 top=1048576 dma_exec=0 dma_calls=0 dma_declared=0 dma_depth=0 "
                        "return_depth=0 unknown_dma=0 vertices=0/0 triangles=0/0/0/0 textures=0 loads=0 bytes=0 "
                        "max_load=0 rejected=0 max_width=0 workload=-1->-1 switched=0 work_vertices=0 "
                        "work_triangles=0 work_loads=0 dma_fault=0xFFFFFFFF");
}

TEST_F(InterpreterTest, GameListsRunOnlyInsideTheGamesRDRAM) {
    select(GBIUCode::F3DQMR);
    ScopedTrace traced{"1"};
    // This is the last command slot of the 8 MiB, since 0x7FFFF8 + 8 = 0x800000.
    write(0x7FFFF8, {{End, 0}});
    EXPECT_EQ(runCapturing(0x7FFFF8),
              "[QMR-DL] status=complete reason=none root=0x007FFFF8 last=0x007FFFF8 op=0xB8 commands=1 top=1 "
              "dma_exec=0 dma_calls=0 dma_declared=0 dma_depth=0 return_depth=0 unknown_dma=0 vertices=0/0 "
              "triangles=0/0/0/0 textures=0 loads=0 bytes=0 max_load=0 rejected=0 max_width=0 workload=-1->-1 "
              "switched=0 work_vertices=0 work_triangles=0 work_loads=0 dma_fault=0xFFFFFFFF\n");
    // A command here would end at 0x800004. It is refused before being counted, so commands stays
    // 0 and last keeps 0xFFFFFFFF. The test memory itself reaches further, so the limit is the
    // interpreter's own.
    EXPECT_EQ(runCapturing(0x7FFFFC),
              "[QMR-DL] status=abort reason=invalid-command root=0x007FFFFC last=0xFFFFFFFF op=0x00 commands=0 "
              "top=0 dma_exec=0 dma_calls=0 dma_declared=0 dma_depth=0 return_depth=0 unknown_dma=0 vertices=0/0 "
              "triangles=0/0/0/0 textures=0 loads=0 bytes=0 max_load=0 rejected=0 max_width=0 workload=-1->-1 "
              "switched=0 work_vertices=0 work_triangles=0 work_loads=0 dma_fault=0xFFFFFFFF\n");
}

TEST_F(InterpreterTest, TraceVariableSwitchesTheEndLine) {
    select(GBIUCode::F3DQMR);
    write(0x1000, {{Mark, 1}, {End, 0}});
    struct Case {
        std::optional<std::string> value;
        bool traced;
    };
    // The value 01 counts as off, so a leading 0 is enough to disable the trace whatever follows
    // it.
    const Case cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"01", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // One interpreter serves all the cases, so the variable has to be read anew for each list
        // rather than once at setup.
        ScopedTrace traced{c.value};
        const std::vector<std::string> lines = splitLines(runCapturing(0x1000));
        ASSERT_EQ(lines.size(), c.traced ? 1u : 0u);
        if (c.traced) {
            EXPECT_EQ(field(lines[0], "status"), "complete");
            EXPECT_EQ(field(lines[0], "commands"), "2");
        }
    }
}

TEST_F(InterpreterTest, AnAbortStopsTheListAfterItsCommand) {
    select(GBIUCode::F3DQMR);
    // The handler only reports the 0x400000 vertices to the diagnostics and leaves the list
    // pointer alone. Stopping before Mark is therefore the interpreter's doing, which the empty
    // record confirms.
    write(0x1000, {{Vertices, 0x400000}, {Mark, 1}, {End, 0}});
    const std::vector<std::string> lines = splitLines(runCapturing(0x1000));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "status"), "abort");
    EXPECT_EQ(field(lines[0], "reason"), "vertex-budget");
    EXPECT_TRUE(seen.empty());
}

TEST_F(InterpreterTest, GameListsAbortPastSixtyFourReturnAddresses) {
    select(GBIUCode::F3DQMR);
    write(0x1000, {{CallSelf, 0}});
    const std::vector<std::string> lines = splitLines(runCapturing(0x1000));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "reason"), "return-depth");
    // A depth of 64 is still allowed. The 65th call exceeds it, and this is noticed once the next
    // command has been counted, hence 66 commands at depth 65.
    EXPECT_EQ(field(lines[0], "return_depth"), "65");
    EXPECT_EQ(field(lines[0], "commands"), "66");
}

TEST_F(InterpreterTest, OtherDialectsEndAtTheirCaps) {
    // A list that branches to itself, and one that calls itself, must not hang the
    // graphics thread; each cap says so once per interpreter.
    select(GBIUCode::F3DEX2);
    write(0x1000, {{BranchSelf, 0}});
    write(0x2000, {{CallSelf, 0}});
    testing::internal::CaptureStderr();
    for (int pass = 0; pass < 2; pass++) {
        run(0x1000);
        run(0x2000);
        // The stack is cleared when a run starts, not when it ends: the second pass reaches 65
        // again instead of 130, and the excess entries are still there afterwards.
        EXPECT_EQ(state.returnStack, 65u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[VE64] A display list ran 1048576 commands without ending; it was stopped there.\n"
              "[VE64] A display list nested its calls more than 64 deep; it was ended there.\n");
    // The message appears once, but the cap holds on each pass, giving 2 * 1048576 = 2097152
    // branches.
    EXPECT_EQ(branches, 2 * VE64::Interpreter::UnguardedCommandLimit);
}

TEST_F(InterpreterTest, ReportsFollowTheWorkloadRing) {
    select(GBIUCode::F3DQMR);
    ScopedTrace traced{"1"};
    // Without a queue the report shows workload=-1->-1, as in the tests above.
    state.hasQueue = true;
    struct Case {
        const char* name;
        uint32_t startIndex;
        std::vector<DisplayList> list;
        std::string workload, switched, vertices, triangles, loads;
    };
    // After a switch the report gives the new workload's totals: 7 + 6 = 13 vertices, 8 + 2 = 10
    // triangles and 9 loads. On the same workload it gives the growth since the start: 130 - 100 =
    // 30, 60 - 50 = 10 and 3 - 3 = 0.
    const Case cases[] = {
        {"switched", 1, {{Workload, 2}, {Geometry, 6}, {End, 0}}, "1->2", "1", "13", "10", "9"},
        {"same workload", 1, {{Geometry, 30}, {End, 0}}, "1->1", "0", "30", "10", "0"},
        {"index past the ring", 5, {{End, 0}}, "5->5", "0", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the start index 5 the fake would throw if asked for counts, so the interpreter has
        // to report zeros without asking.
        state.writeIndex = c.startIndex;
        // Geometry changes the counts in place, so they are set afresh for each case.
        state.workloads = {};
        state.workloads[1] = {100, 50, 3};
        state.workloads[2] = {7, 8, 9};
        write(0x1000, c.list);
        const std::vector<std::string> lines = splitLines(runCapturing(0x1000));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "workload"), c.workload);
        EXPECT_EQ(field(lines[0], "switched"), c.switched);
        EXPECT_EQ(field(lines[0], "work_vertices"), c.vertices);
        EXPECT_EQ(field(lines[0], "work_triangles"), c.triangles);
        EXPECT_EQ(field(lines[0], "work_loads"), c.loads);
    }
}

} // namespace
