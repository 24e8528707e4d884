// Reading a module: instruction positions and result definitions, then the dependency graph
// (with the SpecId table and the switch selector), then the processing order.
#include <algorithm>
#include <cstdio>

#include "re-spirv/re-spirv.h"
#include "spirv_words.h"

namespace respv {

using detail::opcodeOf;
using detail::wordCountOf;

namespace {

constexpr uint32_t kMagic = 0x07230203u;
// The version word holds the major number in bits 16 to 23 and the minor in bits 8 to 15, so this
// is 1.6.
constexpr uint32_t kMaxVersion = 0x10600u;
constexpr uint32_t kHeaderWords = 5;
// SpecIds size the specialisation table; a larger one is refused rather than reserved.
constexpr uint32_t kMaxSpecId = 0xFFFFu;
// The results table is sized to the module's id bound. Ids may be sparse, so any bound the
// format allows is read up to this one (4 MiB of table), and a larger one is refused.
constexpr uint32_t kMaxIdBound = 1u << 20;

// Returns false in every case, so that a caller can report and fail in one statement.
bool tooShort(spv::Op op, uint32_t wordIndex) {
    fprintf(stderr, "SPIR-V Parsing error. %s at word %u has too few words.\n", detail::opcodeName(op), wordIndex);
    return false;
}

// The least number of words an instruction needs for the operands read at fixed positions.
uint32_t minimumWords(const uint32_t* words, uint32_t wordCount) {
    const spv::Op op = opcodeOf(words[0]);
    switch (op) {
    case spv::OpBranch:
        return 2;
    case spv::OpSelectionMerge:
    case spv::OpSwitch:
    // Three words reach the decoration kind; the fourth, which a SpecId needs, is checked where it
    // is read.
    case spv::OpDecorate:
        return 3;
    case spv::OpBranchConditional:
    case spv::OpLoopMerge:
    case spv::OpMemberDecorate:
    case spv::OpConstant:
    case spv::OpTypeInt:
        return 4;
    case spv::OpVariable: // its initialiser is optional
        return 4;
    case spv::OpSpecConstantOp:
        // Word 3 holds the inner opcode that decides the operand layout, so the length must be
        // known to cover it before the layout is looked up.
        if (wordCount < 4) {
            return 4;
        }
        break;
    default:
        break;
    }
    detail::OperandLayout layout;
    if (detail::instructionOperands(words, wordCount, layout) && layout.count != detail::kAllOperands) {
        // The position of the last operand plus one. Two operands from word 3 with a stride of 1
        // end at word 4, so the instruction needs 3 + 1 * 1 + 1 = 5 words.
        return layout.start + (layout.count - 1) * layout.stride + 1;
    }
    return 1;
}

} // namespace

// A constructor cannot return the result, so a failure shows only through `parsed()`.
Shader::Shader(const void* data, size_t size) { (void)parse(data, size); }

void Shader::clear() {
    data = nullptr;
    dataSize = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    defaultSwitchOpConstantInt = kNone;
    complete = false;
}

bool Shader::parse(const void* data_, size_t size) {
    clear();
    // The order is fixed: `process` needs every position and definition from `parseWords`, and
    // `sort` needs the complete edges from `process`. The first failure stops the chain and leaves
    // `complete` false, though some tables may already be filled.
    complete = parseWords(data_, size) && process() && sort();
    return complete;
}

// Puts a node in front of the list that starts at `listIndex` and returns the new head, which the
// caller must store. Adding 5 and then 7 to an empty list gives nodes {5, kNone} and {7, 0}, so a
// walk visits 7 first. Links are indices because the node vector may move as it grows.
uint32_t Shader::addToList(uint32_t instructionIndex, uint32_t listIndex) {
    listNodes.push_back({instructionIndex, listIndex});
    return static_cast<uint32_t>(listNodes.size() - 1);
}

bool Shader::parseWords(const void* data_, size_t size) {
    data = static_cast<const uint32_t*>(data_);
    // Whole words only; up to three trailing bytes are ignored.
    dataSize = size / 4;
    // Has to come before the first access to `data`, as the checks below read the header words.
    if (size < kHeaderWords * 4) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    // Also refuses a module in the opposite byte order, whose magic number reads differently.
    if (data[0] != kMagic) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (data[1] > kMaxVersion) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                kMaxVersion);
        return false;
    }
    const uint32_t idBound = data[3];
    if (idBound > kMaxIdBound) {
        fprintf(stderr, "SPIR-V Parsing error. ID bound %u is above the reader's limit of %u.\n", idBound, kMaxIdBound);
        return false;
    }
    // No module has more instructions than words, whatever its bound.
    const size_t reserved = std::min<size_t>(idBound, dataSize);
    instructions.reserve(reserved);
    listNodes.reserve(reserved);
    // Every id starts without a definition. An id that still has none when `process` meets a
    // reference to it is an error there.
    results.assign(idBound, Result{});

    for (size_t w = kHeaderWords; w < dataSize;) {
        const uint32_t wordIndex = static_cast<uint32_t>(w);
        const uint32_t wordCount = wordCountOf(data[w]);
        // A count of zero would keep the loop at the same word for ever. Comparing with the words
        // left, rather than adding to `w`, avoids any overflow.
        if (wordCount == 0 || wordCount > dataSize - w) {
            fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u at word %u.\n", wordCount, wordIndex);
            return false;
        }
        const spv::Op op = opcodeOf(data[w]);
        bool hasResult = false;
        bool hasType = false;
        spv::HasResultAndType(op, &hasResult, &hasType);
        const uint32_t instructionIndex = static_cast<uint32_t>(instructions.size());
        if (hasResult) {
            // The result id follows the type id when the instruction has one, and otherwise takes
            // its place in word 1.
            const uint32_t resultWord = hasType ? 2 : 1;
            if (wordCount <= resultWord) {
                return tooShort(op, wordIndex);
            }
            const uint32_t id = data[w + resultWord];
            // Guards the write into `results`, which has exactly `idBound` entries.
            if (id >= idBound) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            results[id].instructionIndex = instructionIndex;
        }
        if (op == spv::OpDecorate || op == spv::OpMemberDecorate) {
            decorations.push_back({instructionIndex});
        } else if (op == spv::OpPhi) {
            phis.push_back({instructionIndex});
        }
        instructions.push_back({wordIndex, kNone});
        w += wordCount;
    }
    return true;
}

// A separate pass, because branches and phis may name ids defined further on. Edges run from a
// definition to its user, from a parent label to a phi, and from a branch or merge to the labels
// it names. The optimiser therefore gets use counts for results from the out-degrees and
// reachability counts for labels from the in-degrees.
bool Shader::process() {
    bool hasSwitch = false;
    // The edge `from` -> `to`: `to` joins the dependency list of `from`.
    auto addEdge = [this](uint32_t from, uint32_t to) {
        instructions[from].adjacentListIndex = addToList(to, instructions[from].adjacentListIndex);
    };
    // Finds the instruction that defines `id` and fails if there is none. `rangeMessage` is used
    // as a format string and must take exactly one unsigned value.
    auto definedId = [this](uint32_t id, const char* rangeMessage, uint32_t& instructionIndex) {
        if (id >= results.size()) {
            fprintf(stderr, rangeMessage, id);
            return false;
        }
        instructionIndex = results[id].instructionIndex;
        if (instructionIndex == kNone) {
            fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
            return false;
        }
        return true;
    };

    for (uint32_t i = 0; i < instructions.size(); ++i) {
        const uint32_t* words = data + instructions[i].wordIndex;
        const uint32_t wordCount = wordCountOf(words[0]);
        const spv::Op op = opcodeOf(words[0]);
        if (!detail::isSupported(op)) {
            fprintf(stderr, "%s is not supported yet.\n", detail::opcodeName(op));
            return false;
        }
        if (op == spv::OpSpecConstantOp && wordCount >= 4) {
            // Constant expressions are read as the instruction they name, one word further on.
            const uint32_t inner = words[3];
            bool innerResult = false;
            bool innerType = false;
            spv::HasResultAndType(static_cast<spv::Op>(inner), &innerResult, &innerType);
            detail::OperandLayout layout;
            // The inner instruction must have a type, a result and operands that start at word 3.
            // Only then do its operands begin at word 4 here, which is where the optimiser looks
            // for them. Composite extract, insert and shuffle mix literals with their ids and are
            // refused.
            const bool readable = inner != spv::OpVectorShuffle && inner != spv::OpCompositeExtract &&
                                  inner != spv::OpCompositeInsert && inner != spv::OpPhi &&
                                  detail::isSupported(inner) && innerResult && innerType &&
                                  detail::SpvHasOperands(static_cast<spv::Op>(inner), layout) && layout.start == 3;
            if (!readable) {
                fprintf(stderr, "OpSpecConstantOp with %s is not supported yet.\n", detail::opcodeName(inner));
                return false;
            }
        }
        // Placed before the first read of a type, operand or label word.
        if (wordCount < minimumWords(words, wordCount)) {
            return tooShort(op, instructions[i].wordIndex);
        }
        // After the three leading words a phi consists of value and parent pairs, so an odd
        // remainder means that half a pair is missing.
        if (op == spv::OpPhi && (wordCount - 3) % 2 != 0) {
            return tooShort(op, instructions[i].wordIndex);
        }

        bool hasResult = false;
        bool hasType = false;
        spv::HasResultAndType(op, &hasResult, &hasType);
        if (hasType) {
            uint32_t typeInstruction = kNone;
            if (!definedId(words[1], "SPIR-V Parsing error. Invalid Type ID: %u.\n", typeInstruction)) {
                return false;
            }
            addEdge(typeInstruction, i);
            // Remembers the result id, not the value: a folded switch needs an integer constant to
            // name, and with only a default target left it does not matter which number it holds.
            if (op == spv::OpConstant && defaultSwitchOpConstantInt == kNone &&
                opcodeOf(data[instructions[typeInstruction].wordIndex]) == spv::OpTypeInt) {
                defaultSwitchOpConstantInt = words[2];
            }
        }

        // An operand that appears twice gives two edges, so the use counts match what the
        // optimiser later takes away occurrence by occurrence.
        const bool operandsValid = detail::forEachIdOperand(words, wordCount, [&](uint32_t id) {
            uint32_t from = kNone;
            if (!definedId(id, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", from)) {
                return false;
            }
            addEdge(from, i);
            return true;
        });
        if (!operandsValid) {
            return false;
        }

        if (op == spv::OpPhi) {
            // Parents are every second word from word 4. These edges make a phi wait until its
            // parents' labels have been processed.
            for (uint32_t w = 4; w < wordCount; w += 2) {
                const uint32_t parent = words[w];
                if (parent >= results.size() || results[parent].instructionIndex == kNone) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", parent);
                    return false;
                }
                addEdge(results[parent].instructionIndex, i);
            }
        }

        if (detail::isBranchOrMerge(op)) {
            const bool labelsValid = detail::forEachLabel(words, wordCount, [&](uint32_t label) {
                if (label >= results.size() || results[label].instructionIndex == kNone) {
                    fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", label);
                    return false;
                }
                // The direction is reversed compared with operands: the label depends on the
                // branch, so a target comes after the branches that lead to it and a fold can
                // erase it before its turn.
                addEdge(i, results[label].instructionIndex);
                return true;
            });
            if (!labelsValid) {
                return false;
            }
            hasSwitch = hasSwitch || op == spv::OpSwitch;
        }

        if (op == spv::OpDecorate && words[2] == spv::DecorationSpecId) {
            if (wordCount < 4) {
                return tooShort(op, instructions[i].wordIndex);
            }
            const uint32_t target = words[1];
            const uint32_t specId = words[3];
            if (target >= results.size() || results[target].instructionIndex == kNone) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", target);
                return false;
            }
            if (specId > kMaxSpecId) {
                fprintf(stderr, "SPIR-V Parsing error. SpecId %u is too large.\n", specId);
                return false;
            }
            // The table grows to the highest id seen: SpecId 7 in an empty table makes 8 entries.
            // The gaps keep `kNone`, which the optimiser skips.
            if (specializations.size() <= specId) {
                specializations.resize(specId + 1);
            }
            specializations[specId] = {results[target].instructionIndex, i};
        }
    }

    // Found out at parse time, so that folding a switch can count on having a replacement
    // selector.
    if (hasSwitch && defaultSwitchOpConstantInt == kNone) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                        "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Fills the degree tables that each optimiser run copies, then derives the processing order from
// the same edges. Fails when the edges form a cycle, since no order could then put every
// dependency first.
bool Shader::sort() {
    const uint32_t count = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(count, 0);
    instructionOutDegrees.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t node = instructions[i].adjacentListIndex; node != kNone; node = listNodes[node].nextListIndex) {
            instructionInDegrees[listNodes[node].instructionIndex]++;
            instructionOutDegrees[i]++;
        }
    }

    // Kahn's algorithm; `topological` doubles as the queue.
    std::vector<uint32_t> pending(instructionInDegrees);
    std::vector<uint32_t> topological;
    topological.reserve(count);
    // The roots, which depend on nothing, such as a scalar type or a function's entry label.
    for (uint32_t i = 0; i < count; ++i) {
        if (pending[i] == 0) {
            topological.push_back(i);
        }
    }
    for (size_t head = 0; head < topological.size(); ++head) {
        const uint32_t i = topological[head];
        for (uint32_t node = instructions[i].adjacentListIndex; node != kNone; node = listNodes[node].nextListIndex) {
            if (--pending[listNodes[node].instructionIndex] == 0) {
                topological.push_back(listNodes[node].instructionIndex);
            }
        }
    }
    // Instructions on a cycle never reach zero and stay out of the queue. A loop of a single block
    // can do this: its phi feeds the condition, the condition feeds the branch, the branch leads
    // to the block's label, and the label is a parent of the phi.
    if (topological.size() != count) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                        "from loop operations).\n");
        return false;
    }

    // Level: the longest path from a root, settled in topological order.
    std::vector<InstructionSort> sorting(count);
    for (uint32_t i = 0; i < count; ++i) {
        sorting[i].instructionIndex = i;
    }
    // In this order an instruction's level is final before it is passed on. A scalar type has
    // level 0, a constant of that type 1, and an addition of such constants 2.
    for (const uint32_t i : topological) {
        const uint32_t next = sorting[i].instructionLevel + 1;
        for (uint32_t node = instructions[i].adjacentListIndex; node != kNone; node = listNodes[node].nextListIndex) {
            uint32_t& level = sorting[listNodes[node].instructionIndex].instructionLevel;
            level = std::max(level, next);
        }
    }
    // Each edge leads to a higher level, so sorting by level puts dependencies first. Ties go by
    // module position, which makes the order total and the same on every run, although `std::sort`
    // is not stable.
    std::sort(sorting.begin(), sorting.end(), [](const InstructionSort& a, const InstructionSort& b) {
        return a.instructionLevel != b.instructionLevel ? a.instructionLevel < b.instructionLevel
                                                        : a.instructionIndex < b.instructionIndex;
    });
    instructionOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        instructionOrder[i] = sorting[i].instructionIndex;
    }
    return true;
}

} // namespace respv
