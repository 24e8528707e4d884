// The module reader: header and word checks, the instructions it refuses, the switch
// selector, the SpecId table and the processing order.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "re-spirv/re-spirv.h"
#include "spirv_fixture.h"

namespace {

using respv_test::fixture;
using respv_test::instructionsOf;

using Patch = std::function<void(std::vector<uint32_t>&)>;
using Message = std::function<std::string(const std::vector<uint32_t>&)>;

// Wraps a fixed message as a Message, so that table rows with constant text and rows that work
// theirs out from the patched words have one type. The capture copies the string, since the
// callable outlives the argument.
Message text(std::string message) {
    return [message](const std::vector<uint32_t>&) { return message; };
}

const std::string kSortingFailed =
    "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
    "(possibly from loop operations).\n";

// The word index of the first instruction with `opcode`.
uint32_t firstOf(const std::vector<uint32_t>& words, spv::Op opcode) {
    for (const respv_test::Op& op : instructionsOf(words)) {
        if (op.opcode == opcode) {
            return op.wordIndex;
        }
    }
    // Marks the test as failed but lets it run on. The returned 0 is the magic number's index and
    // never an instruction's, as instructionsOf starts at word 5.
    ADD_FAILURE() << "no opcode " << opcode;
    return 0;
}

struct ReaderCase {
    const char* name;
    const char* fixture;
    Patch patch;
    size_t bytes;     // how much of the module to read; 0 = all of it
    Message expected; // what standard error receives; empty = parsed
};

TEST(ShaderParse, AcceptsOrRefusesModules) {
    // Patches follow the SPIR-V header: w[0] magic, w[1] version, w[3] id bound, first instruction
    // at w[5]. Limits are tried on both sides, such as version 0x10600 against 0x10601. The type
    // id row uses w[3] itself, the smallest id out of range, because ids stay below the bound.
    const std::vector<ReaderCase> cases = {
        {"sixteen bytes", "straight", nullptr, 16, text("Not enough words in SPIR-V.\n")},
        {"wrong magic", "straight", [](auto& w) { w[0] = 0x03022307; }, 0,
         text("Invalid SPIR-V Magic Number on header.\n")},
        {"version 1.6", "straight", [](auto& w) { w[1] = 0x10600; }, 0, text("")},
        {"version above 1.6", "straight", [](auto& w) { w[1] = 0x10601; }, 0,
         text("SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n")},
        // Ids may be sparse: a bound above the word count is a valid module's.
        {"id bound above the word count", "straight", [](auto& w) { w[3] = uint32_t(w.size()) * 4; }, 0, text("")},
        {"id bound at the limit", "straight", [](auto& w) { w[3] = 1u << 20; }, 0, text("")},
        {"id bound above the limit", "straight", [](auto& w) { w[3] = (1u << 20) + 1; }, 0,
         text("SPIR-V Parsing error. ID bound 1048577 is above the reader's limit of 1048576.\n")},
        {"largest id bound", "straight", [](auto& w) { w[3] = 0xFFFFFFFF; }, 0,
         text("SPIR-V Parsing error. ID bound 4294967295 is above the reader's limit of 1048576.\n")},
        {"zero word count", "straight", [](auto& w) { w[5] &= 0xFFFF; }, 0,
         text("SPIR-V Parsing error. Invalid word count 0 at word 5.\n")},
        {"last instruction past the end", "straight", [](auto& w) { w[w.size() - 1] += 1u << 16; }, 0,
         [](const auto& w) {
             // The last instruction is one word long, so adding 1 to its upper half claims 2 words
             // where one remains. The patch leaves the size alone, so w.size() - 1 is still its
             // index.
             return "SPIR-V Parsing error. Invalid word count 2 at word " + std::to_string(w.size() - 1) + ".\n";
         }},
        {"store without its value", "straight",
         [](auto& w) {
             // OpStore %out_c becomes two words; its value word becomes an OpReturn.
             const uint32_t store = firstOf(w, spv::OpStore);
             // The counts 2 + 1 cover the same three words as the whole store, so the instructions
             // behind it keep their places and the short store is what the reader has to notice.
             w[store] = 2u << 16 | spv::OpStore;
             w[store + 2] = 1u << 16 | spv::OpReturn;
         },
         0,
         [](const auto& w) {
             return "SPIR-V Parsing error. OpStore at word " + std::to_string(firstOf(w, spv::OpStore)) +
                    " has too few words.\n";
         }},
        {"unsupported opcode", "unsupported", nullptr, 0, text("OpIsNan is not supported yet.\n")},
        {"constant expression over a composite", "constant_op_extract", nullptr, 0,
         text("OpSpecConstantOp with OpCompositeExtract is not supported yet.\n")},
        {"switch without an integer constant", "switch_without_int_constant", nullptr, 0,
         text("Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
              "automatically is not supported yet.\n")},
        {"switch with the integer constant after it", "switch_int_constant_after", nullptr, 0, text("")},
        {"undefined operand", "undefined_operand", nullptr, 0,
         [](const auto& w) {
             const uint32_t store = firstOf(w, spv::OpStore);
             return "SPIR-V Parsing error. Result " + std::to_string(w[store + 2]) + " is not valid.\n";
         }},
        {"type id out of range", "straight", [](auto& w) { w[firstOf(w, spv::OpIAdd) + 1] = w[3]; }, 0,
         [](const auto& w) { return "SPIR-V Parsing error. Invalid Type ID: " + std::to_string(w[3]) + ".\n"; }},
        {"loop through a phi", "loop_phi", nullptr, 0, text(kSortingFailed)},
        {"loop through a variable", "loop_variable", nullptr, 0, text("")},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words = fixture(c.fixture);
        if (c.patch) {
            c.patch(words);
        }
        // gtest allows one stderr capture at a time, so GetCapturedStderr has to close this one
        // before the next pass opens another.
        testing::internal::CaptureStderr();
        respv::Shader shader;
        // The size is in bytes, not words. The 16 of the first row is four words, one short of the
        // five-word header.
        const bool parsed = shader.parse(words.data(), c.bytes != 0 ? c.bytes : words.size() * 4);
        const std::string message = testing::internal::GetCapturedStderr();
        const std::string expected = c.expected(words);
        EXPECT_EQ(message, expected);
        // A refusal must print and a success must stay silent: a false without a message fails
        // here even though both texts are empty.
        EXPECT_EQ(parsed, expected.empty());
    }
}

// The validator's own view of a module whose bound leaves most ids unused.
TEST(ShaderParse, ASparseIdBoundIsAValidModule) {
    std::vector<uint32_t> words = fixture("straight");
    // 1048576 is the largest bound the table above accepts, so the validator and the reader judge
    // the same extreme case.
    words[3] = 1u << 20;
    EXPECT_EQ(respv_test::validationErrors(words), "");
    respv::Shader shader;
    EXPECT_TRUE(shader.parse(words.data(), words.size() * 4));
}

TEST(ShaderParse, SpecIdsIndexTheSpecializations) {
    const std::vector<uint32_t> words = fixture("branches");
    respv::Shader shader;
    ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
    // The table is indexed by SpecId and reaches up to the highest one used: ids 0 and 4 give five
    // entries, with 1 to 3 as gaps.
    ASSERT_EQ(shader.specializations.size(), 5u);
    const auto ops = instructionsOf(words);
    for (uint32_t specId = 0; specId < 5; ++specId) {
        SCOPED_TRACE(specId);
        const respv::Specialization& entry = shader.specializations[specId];
        if (specId != 0 && specId != 4) {
            EXPECT_EQ(entry.constantInstructionIndex, respv::kNone);
            EXPECT_EQ(entry.decorationInstructionIndex, respv::kNone);
            continue;
        }
        const uint32_t constant = respv_test::idNamed(words, specId == 0 ? "a" : "b");
        ASSERT_NE(entry.constantInstructionIndex, respv::kNone);
        // The reader's indexes count instructions from the header on, as instructionsOf does, so
        // they can address this separately built list.
        EXPECT_EQ(ops[entry.constantInstructionIndex].resultId, constant);
        const respv_test::Op& decoration = ops[entry.decorationInstructionIndex];
        EXPECT_EQ(decoration.opcode, spv::OpDecorate);
        EXPECT_EQ(decoration.words[1], constant);
        // An OpDecorate holds its target, the decoration and then the literal, so word 3 is the
        // SpecId.
        EXPECT_EQ(decoration.words[3], specId);
    }
    // The first integer OpConstant stands in as the selector of folded switches.
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, respv_test::idNamed(words, "int_3"));
}

TEST(ShaderParse, ProcessingOrderFollowsDependenciesThenModuleOrder) {
    const std::vector<uint32_t> words = fixture("straight");
    respv::Shader shader;
    ASSERT_TRUE(shader.parse(words.data(), words.size() * 4));
    const size_t count = shader.instructions.size();
    ASSERT_EQ(shader.instructionOrder.size(), count);
    // The inverse of instructionOrder: position[i] is the step at which instruction i is
    // processed.
    std::vector<uint32_t> position(count, respv::kNone);
    for (uint32_t p = 0; p < count; ++p) {
        position[shader.instructionOrder[p]] = p;
    }
    // With count entries, a repeated instruction would leave another without a position, so
    // finding no kNone means the order is a permutation.
    ASSERT_EQ(std::count(position.begin(), position.end(), respv::kNone), 0);

    // Degrees are counted anew from the edges, to hold the reader's stored counts against them.
    std::vector<uint32_t> inDegrees(count, 0);
    for (uint32_t from = 0; from < count; ++from) {
        uint32_t out = 0;
        // An instruction's edges form a linked chain through the shared listNodes, ended by kNone.
        for (uint32_t node = shader.instructions[from].adjacentListIndex; node != respv::kNone;
             node = shader.listNodes[node].nextListIndex) {
            const uint32_t to = shader.listNodes[node].instructionIndex;
            // An edge leads from an instruction to one that depends on it, so its source must be
            // processed first.
            EXPECT_LT(position[from], position[to]) << from << " -> " << to;
            ++inDegrees[to];
            ++out;
        }
        EXPECT_EQ(shader.instructionOutDegrees[from], out);
    }
    EXPECT_EQ(shader.instructionInDegrees, inDegrees);

    // The roots come first, in module order: capability, memory model, entry point ...
    std::vector<uint32_t> roots;
    for (uint32_t i = 0; i < count; ++i) {
        if (inDegrees[i] == 0) {
            roots.push_back(i);
        }
    }
    // An acyclic graph with nodes has a root. Without this check an empty list would match the
    // empty prefix below and prove nothing.
    ASSERT_FALSE(roots.empty());
    // Set and sequence are both checked: a root placed behind a dependent instruction, or two
    // roots swapped, breaks the match.
    EXPECT_EQ(std::vector<uint32_t>(shader.instructionOrder.begin(),
                                    shader.instructionOrder.begin() + static_cast<ptrdiff_t>(roots.size())),
              roots);
    // The sum depends on its two constants, the product on the sum: it comes later.
    const auto ops = instructionsOf(words);
    const auto index = [&](spv::Op opcode) {
        return static_cast<uint32_t>(
            std::find_if(ops.begin(), ops.end(), [&](const auto& op) { return op.opcode == opcode; }) - ops.begin());
    };
    EXPECT_LT(position[index(spv::OpIAdd)], position[index(spv::OpIMul)]);
}

TEST(ShaderParse, ClearForgetsTheModule) {
    const std::vector<uint32_t> words = fixture("branches");
    respv::Shader shader(words.data(), words.size() * 4);
    ASSERT_TRUE(shader.parsed());
    shader.clear();
    EXPECT_FALSE(shader.parsed());
    EXPECT_EQ(shader.data, nullptr);
    EXPECT_EQ(shader.dataSize, 0u);
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_TRUE(shader.results.empty());
    EXPECT_TRUE(shader.specializations.empty());
    EXPECT_TRUE(shader.listNodes.empty());
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, respv::kNone);
    // A cleared reader reads the next module afresh.
    const std::vector<uint32_t> other = fixture("straight");
    ASSERT_TRUE(shader.parse(other.data(), other.size() * 4));
    // `branches` filled five entries and `straight` has no SpecIds, so anything left over would
    // show here.
    EXPECT_TRUE(shader.specializations.empty());
}

} // namespace
