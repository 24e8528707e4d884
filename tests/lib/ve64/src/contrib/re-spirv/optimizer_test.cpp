// The specialiser: patching constants, folding branches and switches with the blocks and
// results they leave dead, phi compaction, integer folding, and runs on many threads.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "re-spirv/re-spirv.h"
#include "spirv_fixture.h"

namespace {

using respv_test::countOpcode;
using respv_test::definition;
using respv_test::fixture;
using respv_test::idNamed;
using respv_test::instructionsOf;
using respv_test::Op;

// What one run produced: its return value, the output module as words, and whatever it printed to
// stderr.
struct Specialised {
    bool ok = false;
    std::vector<uint32_t> words;
    std::string message;
};

// Runs the optimizer once and gathers everything a test may check. With the default options dead
// code is removed, which the folding tests rely on.
Specialised specialise(const respv::Shader& shader, const std::vector<respv::SpecConstant>& constants,
                       respv::Options options = {}) {
    std::vector<uint8_t> output;
    // GoogleTest allows one stderr capture at a time, so a caller must finish its own capture
    // before calling this.
    testing::internal::CaptureStderr();
    Specialised result;
    result.ok =
        respv::Optimizer::run(shader, constants.data(), static_cast<uint32_t>(constants.size()), output, options);
    result.message = testing::internal::GetCapturedStderr();
    result.words = respv_test::toWords(output);
    return result;
}

// Values for the module's two specialization constants: SpecId 0 is the result named "a", SpecId 4
// the one named "b".
std::vector<respv::SpecConstant> ab(uint32_t a, uint32_t b) { return {{0, {a}}, {4, {b}}}; }

// In an OpDecorate, word 1 is the target id and word 2 the decoration.
bool isSpecId(const Op& op) { return op.opcode == spv::OpDecorate && op.words[2] == spv::DecorationSpecId; }

// Parses the "branches" module afresh for each test. A failed assertion in SetUp keeps the test
// body from running on an unparsed shader.
class BranchesModule : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(shader.parse(words.data(), words.size() * 4)); }
    // Looks names up in the input, because dead-code removal strips OpName from the output. This
    // works on output modules only because specialising keeps the result ids.
    uint32_t id(const char* name) const { return idNamed(words, name); }

    std::vector<uint32_t> words = fixture("branches");
    respv::Shader shader;
};

// One choice of a and b with the outcome expected of it. The strings are names of results and
// blocks in the input module, turned into ids by the fixture.
struct FoldCase {
    const char* name;
    uint32_t a, b;
    std::vector<const char*> kept;
    std::vector<const char*> gone;
    const char* phiValue; // the one pair left in the phi after the first if
    const char* phiParent;
    const char* lateValue; // the one pair left in the phi after the second if
    const char* lateParent;
    const char* switchTarget;
};

// Equal constants take the "then" side and unequal ones the "else" side, so between them the two
// cases see each side of the first if both kept and erased. The phis and the switch must then
// agree with the blocks that remain.
TEST_F(BranchesModule, FoldsBranchesAndSwitchesOnPatchedConstants) {
    const std::vector<FoldCase> cases = {
        {"a equals b",
         5,
         5,
         {"then", "then_val", "merge", "second_then", "second_merge", "spec_then", "float_then", "default", "callee"},
         {"else", "else_val", "spec_else", "call", "case1", "case2"},
         "then_val",
         "then",
         "v",
         "second_then",
         "default"},
        {"a differs from b",
         1,
         2,
         {"else", "else_val", "merge", "second_merge", "spec_else", "call", "float_then", "case1", "callee"},
         {"then", "then_val", "second_then", "spec_then", "case2", "default"},
         "else_val",
         "else",
         "int_3",
         "merge",
         "case1"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Specialised out = specialise(shader, ab(c.a, c.b));
        ASSERT_TRUE(out.ok) << out.message;
        EXPECT_EQ(out.message, "");
        EXPECT_EQ(respv_test::validationErrors(out.words), "");
        // The five header words, which include the id bound, must come through unchanged.
        EXPECT_TRUE(std::equal(words.begin(), words.begin() + 5, out.words.begin())) << "header";
        const std::vector<Op> ops = instructionsOf(out.words);
        for (const char* name : c.kept) {
            EXPECT_NE(definition(ops, id(name)), nullptr) << name << " kept";
        }
        for (const char* name : c.gone) {
            EXPECT_EQ(definition(ops, id(name)), nullptr) << name << " gone";
        }
        // Only the branch on the float comparison is left, with its merge and the switch's.
        EXPECT_EQ(countOpcode(ops, spv::OpBranchConditional), 1u);
        EXPECT_EQ(countOpcode(ops, spv::OpSelectionMerge), 2u);
        EXPECT_EQ(countOpcode(ops, spv::OpName) + countOpcode(ops, spv::OpSource), 0u);
        EXPECT_EQ(std::count_if(ops.begin(), ops.end(), isSpecId), 0);
        // A decoration whose target was erased would name an undefined id, so it has to go
        // together with its result.
        for (const Op& op : ops) {
            if (op.opcode == spv::OpDecorate || op.opcode == spv::OpMemberDecorate) {
                EXPECT_NE(definition(ops, op.words[1]), nullptr) << "decoration of an erased result";
            }
        }
        const Op* pick = definition(ops, id("pick"));
        ASSERT_NE(pick, nullptr);
        // The high half of an instruction's first word is its length. A phi with one edge has 5
        // words: opcode, type, result, value and parent; the two-edge original has 7. With a = b =
        // 5 the pair left is then_val from then.
        EXPECT_EQ(pick->words, (std::vector<uint32_t>{5u << 16 | spv::OpPhi, pick->words[1], id("pick"), id(c.phiValue),
                                                      id(c.phiParent)}));
        const Op* late = definition(ops, id("late"));
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->words, (std::vector<uint32_t>{5u << 16 | spv::OpPhi, late->words[1], id("late"),
                                                      id(c.lateValue), id(c.lateParent)}));
        const auto switchOp =
            std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.opcode == spv::OpSwitch; });
        ASSERT_NE(switchOp, ops.end());
        // A folded switch stays an OpSwitch, cut to 3 words: the selector and a default target,
        // with no case literals. For a = 1, b = 2 that target is case1.
        EXPECT_EQ(switchOp->words, (std::vector<uint32_t>{3u << 16 | spv::OpSwitch, id("int_3"), id(c.switchTarget)}));
    }
}

TEST_F(BranchesModule, ConstantsNotGivenKeepDefaultsAndDecorations) {
    // SpecId 9 matches neither constant, so nothing is patched and the run still succeeds.
    const Specialised out = specialise(shader, {{9, {1}}});
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(respv_test::validationErrors(out.words), "");
    const std::vector<Op> ops = instructionsOf(out.words);
    EXPECT_EQ(countOpcode(ops, spv::OpSpecConstant), 2u);
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(), isSpecId), 2);
    // All four branches stay, where the patched runs leave one: a default value that was not
    // explicitly given does not count as known.
    EXPECT_EQ(countOpcode(ops, spv::OpBranchConditional), 4u);
    const Op* pick = definition(ops, id("pick"));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->words.size(), 7u) << "a phi whose edges all remain is unchanged";
    const Op* a = definition(ops, id("a"));
    ASSERT_NE(a, nullptr);
    // Word 3 of a constant is its literal, here the default of a.
    EXPECT_EQ(a->words[3], 1u);
}

TEST_F(BranchesModule, RefusesAValueOfTheWrongSize) {
    // Constant 4 takes a single word, so two words must fail the run rather than be cut short.
    const Specialised out = specialise(shader, {{4, {1, 2}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message,
              "Optimization error. Value count for specialization constant 4 differs from the expected size.\n");
}

TEST_F(BranchesModule, WithoutDeadCodeRemovalOnlyConstantsChange) {
    // Both constants are equal here, which would fold branches if dead-code removal were on.
    // Comparing the whole stream shows that names, untaken blocks and two-edge phis all stay.
    const Specialised out = specialise(shader, ab(5, 5), {.removeDeadCode = false});
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(respv_test::validationErrors(out.words), "");
    // The input with both constants made plain and their SpecId decorations left out.
    std::vector<uint32_t> expected(words.begin(), words.begin() + 5);
    for (Op op : instructionsOf(words)) {
        if (isSpecId(op)) {
            continue;
        }
        if (op.resultId == id("a") || op.resultId == id("b")) {
            // OpSpecConstant and OpConstant have the same layout, so only the opcode in the low
            // half changes and the length in the high half stays.
            op.words[0] = (op.words[0] & 0xFFFF0000u) | spv::OpConstant;
            op.words[3] = 5;
        }
        expected.insert(expected.end(), op.words.begin(), op.words.end());
    }
    EXPECT_EQ(out.words, expected);
}

TEST_F(BranchesModule, ThreadsSpecialisingOneShaderAgree) {
    // The empty list is an input too: it must give the unpatched result even while other threads
    // patch the same shader.
    const std::vector<std::vector<respv::SpecConstant>> inputs = {ab(5, 5), ab(1, 2), ab(2, 2), {}};
    std::vector<std::vector<uint8_t>> reference(inputs.size());
    // Reference outputs are made on one thread before any other starts, so a later difference
    // points to shared state.
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_TRUE(
            respv::Optimizer::run(shader, inputs[i].data(), static_cast<uint32_t>(inputs[i].size()), reference[i]));
    }
    // Each thread writes only its own slot, so no lock is needed, and the slots are read after the
    // joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // The buffer is reused across rounds, so a run must replace the earlier contents;
            // appending would show as a mismatch.
            std::vector<uint8_t> output;
            for (int round = 0; round < 40; ++round) {
                // Threads start on different inputs and step through all four: thread 1 goes 1, 2,
                // 3, 0. Neighbouring threads thus tend to specialise with different values at
                // once.
                const size_t i = static_cast<size_t>(t + round) % inputs.size();
                const bool ok =
                    respv::Optimizer::run(shader, inputs[i].data(), static_cast<uint32_t>(inputs[i].size()), output);
                mismatches[static_cast<size_t>(t)] += (!ok || output != reference[i]) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

// An operation, its two operands and the 32-bit result folding must give; signed values are
// written as their bit patterns.
struct ArithmeticCase {
    const char* name;
    spv::Op op;
    uint32_t a, b, result;
};

// Folding is 32-bit two's complement that wraps, with the results the host leaves undefined
// given a value: division by 0 is 0, INT_MIN / -1 is INT_MIN, shifts count modulo 32.
TEST(OptimizerFolding, IntegerExpressionsDecideBranches) {
    // Worked examples: 0x10000 * 0x10001 is 0x100010000, whose low 32 bits are 0x10000; a shift by
    // 33 counts as 1, so 1 becomes 2; a shift by 35 counts as 3, so 0x80000000 becomes 0x10000000.
    const std::vector<ArithmeticCase> cases = {
        {"add wraps", spv::OpIAdd, 0x7FFFFFFF, 1, 0x80000000},
        {"sub wraps", spv::OpISub, 0, 1, 0xFFFFFFFF},
        {"mul wraps", spv::OpIMul, 0x10000, 0x10001, 0x10000},
        {"udiv", spv::OpUDiv, 0xFFFFFFFF, 2, 0x7FFFFFFF},
        {"udiv by zero", spv::OpUDiv, 7, 0, 0},
        {"sdiv truncates", spv::OpSDiv, static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3)},
        {"sdiv by zero", spv::OpSDiv, 5, 0, 0},
        {"sdiv by -1", spv::OpSDiv, 5, 0xFFFFFFFF, static_cast<uint32_t>(-5)},
        {"sdiv INT_MIN by -1", spv::OpSDiv, 0x80000000, 0xFFFFFFFF, 0x80000000},
        {"shift left modulo 32", spv::OpShiftLeftLogical, 1, 33, 2},
        {"shift right logical modulo 32", spv::OpShiftRightLogical, 0x80000000, 35, 0x10000000},
        {"shift right arithmetic", spv::OpShiftRightArithmetic, 0x80000000, 31, 0xFFFFFFFF},
        {"shift right arithmetic by 32", spv::OpShiftRightArithmetic, 0x80000010, 32, 0x80000010},
        {"and", spv::OpBitwiseAnd, 0xF0F0, 0xFF00, 0xF000},
        {"xor", spv::OpBitwiseXor, 0xF0F0, 0xFF00, 0x0FF0},
        {"or", spv::OpBitwiseOr, 0xF0F0, 0xFF00, 0xFFF0},
        {"signed less", spv::OpSLessThan, 0xFFFFFFFF, 0, 1},
        {"unsigned less", spv::OpULessThan, 0xFFFFFFFF, 0, 0},
        {"signed greater or equal", spv::OpSGreaterThanEqual, 0x80000000, 0x7FFFFFFF, 0},
        {"unsigned greater", spv::OpUGreaterThan, 0x80000000, 0x7FFFFFFF, 1},
    };
    for (const ArithmeticCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded again for each case, because the loop below overwrites an opcode in it.
        std::vector<uint32_t> words = fixture("arithmetic");
        const uint32_t expression = idNamed(words, "expression");
        for (const Op& op : instructionsOf(words)) {
            if (op.resultId == expression) {
                // Word 3 of an OpSpecConstantOp holds the operation to apply. Swapping it before
                // the parse lets one module serve every row of the table.
                words[op.wordIndex + 3] = c.op;
            }
        }
        respv::Shader shader;
        ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
        // The folded value is seen only through the branch comparing it with SpecId 2. Trying the
        // expected result and then another value shows that the comparison was really evaluated; a
        // fold that always took "then" would fail the second pass.
        for (const bool matching : {true, false}) {
            SCOPED_TRACE(matching ? "expected result" : "another result");
            // The addition may wrap, 0xFFFFFFFF becoming 0, and still gives a different value.
            const uint32_t compared = matching ? c.result : c.result + 1;
            const Specialised out = specialise(shader, {{0, {c.a}}, {1, {c.b}}, {2, {compared}}});
            ASSERT_TRUE(out.ok) << out.message;
            const std::vector<Op> ops = instructionsOf(out.words);
            EXPECT_EQ(definition(ops, idNamed(words, "then")) != nullptr, matching);
            EXPECT_EQ(definition(ops, idNamed(words, "else")) != nullptr, !matching);
            EXPECT_EQ(countOpcode(ops, spv::OpBranchConditional), 0u);
        }
    }
}

// A module, the value for its SpecId 0, and the named results that must survive or vanish. Empty
// lists leave only the success and validity checks.
struct ValidCase {
    const char* fixture;
    uint32_t constant; // the value of SpecId 0
    std::vector<const char*> kept;
    std::vector<const char*> gone;
};

TEST(OptimizerRun, ValidModulesStayValid) {
    // The same loop is run with 0 and 1 to see its body erased and kept. In "arithmetic" only
    // SpecId 0 is given, so the comparison stays unknown and both sides must remain.
    const std::vector<ValidCase> cases = {
        {"straight", 3, {}, {}},
        {"loop_variable", 3, {}, {}},
        // The continue target stays while the loop's merge names it.
        {"loop_folded", 0, {"exit", "continue"}, {"body"}},
        {"loop_folded", 1, {"exit", "continue", "body"}, {}},
        {"arithmetic", 3, {"then", "else"}, {}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.constant));
        const std::vector<uint32_t> words = fixture(c.fixture);
        respv::Shader shader;
        ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
        const Specialised out = specialise(shader, {{0, {c.constant}}});
        ASSERT_TRUE(out.ok) << out.message;
        EXPECT_EQ(respv_test::validationErrors(out.words), "");
        const std::vector<Op> ops = instructionsOf(out.words);
        for (const char* name : c.gone) {
            EXPECT_EQ(definition(ops, idNamed(words, name)), nullptr) << name;
        }
        for (const char* name : c.kept) {
            EXPECT_NE(definition(ops, idNamed(words, name)), nullptr) << name;
        }
    }
}

TEST(OptimizerRun, RefusesAShaderThatDidNotParse) {
    std::vector<uint32_t> words = fixture("straight");
    words[0] = 0; // a header the reader refuses before it reads any instruction
    respv::Shader refused;
    // Swallows the reader's own message. The capture is closed before the loop, since specialise
    // opens another.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.parse(words.data(), words.size() * 4));
    (void)testing::internal::GetCapturedStderr();
    // The null pointer stands for a shader on which parse was never called; it must be refused
    // just like one whose parse failed.
    for (const respv::Shader* shader : std::vector<const respv::Shader*>{&refused, nullptr}) {
        SCOPED_TRACE(shader != nullptr ? "refused module" : "never parsed");
        const respv::Shader unread;
        const Specialised out = specialise(shader != nullptr ? *shader : unread, {});
        EXPECT_FALSE(out.ok);
        // A refused run must leave no partial module behind.
        EXPECT_TRUE(out.words.empty());
        EXPECT_EQ(out.message, "Optimization error. The shader has not been parsed.\n");
    }
}

} // namespace
