// Specialising a read module: patch the given constants, resolve 32-bit integer and boolean
// results in processing order, fold the branches and switches that become constant (each
// fold cascades at once into the blocks it makes unreachable and the results it leaves
// unused), drop orphaned decorations, compact phis and write the compacted module.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "re-spirv/re-spirv.h"
#include "spirv_words.h"

namespace respv {

using detail::kErased;
using detail::opcodeOf;
using detail::wordCountOf;

// Unknown means the result has not been processed yet, Variable that it was processed but has no
// value known here. The difference matters in `resolveResult`: an Unknown operand is an error
// there for everything but an OpPhi, while a Variable one simply makes the result Variable.
enum class ResolutionType : uint8_t { Unknown, Constant, Variable };

// What is known about one result id. `value` has a meaning only when `type` is Constant, so
// callers test the type before they act on the value.
struct Resolution {
    ResolutionType type = ResolutionType::Unknown;
    uint32_t value = 0; // booleans are 1 and 0

    static Resolution constant(uint32_t v) { return {ResolutionType::Constant, v}; }
    static Resolution variable() { return {ResolutionType::Variable, 0}; }
};

namespace {

// Kept per thread and reused, so a run allocates nothing once a thread has warmed up.
struct Scratch {
    // The working copy of the module. It keeps its size for the whole run, so pointers into it
    // stay valid while instructions are rewritten in place.
    std::vector<uint32_t> words;
    // For a label, the number of branch and merge operands that still name it; at zero its block
    // is unreachable.
    std::vector<uint32_t> inDegrees;
    // For a result, the number of uses still left. An instruction that uses an id twice counts
    // twice, so a cascade must push the id once for each occurrence.
    std::vector<uint32_t> outDegrees;
    // Indexed by result id, unlike the two degree tables, which are indexed by instruction.
    std::vector<Resolution> resolutions;
    // Label ids, one entry for each branch or merge operand that has gone away;
    // `reduceLabelDegrees` drains it.
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> blockResultStack;
    std::vector<uint32_t> phiResultStack;
    std::vector<uint32_t> branchResultStack;
};

} // namespace

// The state of one run, passed to every step. The shader is shared and read-only; the degrees,
// resolutions and words are this thread's copies, and they must change together: whoever removes
// an operand from `words` also has to lower the matching count.
struct OptimizerContext {
    const Shader& shader;
    std::vector<uint32_t>& inDegrees;
    std::vector<uint32_t>& outDegrees;
    std::vector<Resolution>& resolutions;
    std::vector<uint32_t>& words;
    Options options;
    Scratch& scratch;

    uint32_t* at(uint32_t instructionIndex) { return words.data() + shader.instructions[instructionIndex].wordIndex; }
    // Only the first word is tested, so an instruction counts as erased as soon as its opening
    // word is `kErased`, and a shortened one with erased words at its tail still counts as live.
    bool erased(uint32_t instructionIndex) { return *at(instructionIndex) == kErased; }
    // Takes the length from the instruction's own first word, so it must not be called on an
    // instruction that is already erased; callers check `erased` first.
    void erase(uint32_t instructionIndex) {
        uint32_t* w = at(instructionIndex);
        std::fill(w, w + wordCountOf(*w), kErased);
    }
    // Maps an id to the index of its defining instruction, or `kNone` when the id is out of range
    // or has no definition. The answer stays the same after that instruction is erased, so callers
    // check `erased` as well.
    uint32_t definer(uint32_t id) const {
        return id < shader.results.size() ? shader.results[id].instructionIndex : kNone;
    }
};

namespace {

int32_t asSigned(uint32_t v) { return static_cast<int32_t>(v); }

// Lowers the use count of every result on the stack; a result left without uses is erased
// and its operands follow. Functions stay: their bodies do not hang off the OpFunction.
void reduceResultDegrees(OptimizerContext& c, std::vector<uint32_t>& stack) {
    while (!stack.empty()) {
        const uint32_t i = c.definer(stack.back());
        stack.pop_back();
        // The test for zero keeps the unsigned count from wrapping. It also means that a result
        // which had no uses from the start is left alone; only one whose last use disappears here
        // is erased.
        if (i == kNone || c.erased(i) || c.outDegrees[i] == 0) {
            continue;
        }
        if (--c.outDegrees[i] != 0 || opcodeOf(*c.at(i)) == spv::OpFunction) {
            continue;
        }
        const uint32_t* w = c.at(i);
        // The operands are pushed before `erase`, which overwrites the words they are read from.
        // The explicit stack lets a long chain of operands unwind without recursion.
        detail::forEachIdOperand(w, wordCountOf(*w), [&](uint32_t id) {
            stack.push_back(id);
            return true;
        });
        c.erase(i);
    }
}

// Lowers the in-degree of every label on the label stack; a block left unreachable is
// erased up to its terminator, and the labels and results it named follow.
void reduceLabelDegrees(OptimizerContext& c) {
    std::vector<uint32_t>& labels = c.scratch.labelStack;
    std::vector<uint32_t>& collected = c.scratch.blockResultStack;
    const uint32_t count = static_cast<uint32_t>(c.shader.instructions.size());
    while (!labels.empty()) {
        const uint32_t label = c.definer(labels.back());
        labels.pop_back();
        // A label that starts with no incoming edges, such as a function's entry block, is never
        // counted down and so is never erased here.
        if (label == kNone || c.erased(label) || c.inDegrees[label] == 0) {
            continue;
        }
        if (--c.inDegrees[label] != 0) {
            continue;
        }
        // Instructions are walked in module order, as a block is a contiguous run from its label
        // to its terminator. Everything in it goes, whether or not its results still have uses
        // elsewhere.
        for (uint32_t i = label; i < count; ++i) {
            if (c.erased(i)) {
                continue;
            }
            const uint32_t* w = c.at(i);
            const spv::Op op = opcodeOf(*w);
            if (op == spv::OpFunctionEnd) {
                break; // a block without a terminator ends with its function
            }
            const uint32_t wordCount = wordCountOf(*w);
            detail::forEachIdOperand(w, wordCount, [&](uint32_t id) {
                collected.push_back(id);
                return true;
            });
            // Targets of the dying terminator, and those of a merge instruction in the block, each
            // lose one edge. This is how a removed block can make the next ones unreachable.
            detail::forEachLabel(w, wordCount, [&](uint32_t target) {
                labels.push_back(target);
                return true;
            });
            c.erase(i);
            if (detail::isBlockTerminator(op)) {
                break;
            }
        }
    }
    reduceResultDegrees(c, collected);
}

// Whether the first live terminator after `label` branches to `target`.
bool branchesTo(OptimizerContext& c, uint32_t label, uint32_t target) {
    const uint32_t count = static_cast<uint32_t>(c.shader.instructions.size());
    for (uint32_t i = label + 1; i < count; ++i) {
        if (c.erased(i)) {
            continue;
        }
        const uint32_t* w = c.at(i);
        const spv::Op op = opcodeOf(*w);
        if (!detail::isBlockTerminator(op)) {
            continue;
        }
        bool named = false;
        detail::forEachLabel(w, wordCountOf(*w), [&](uint32_t id) {
            named = named || id == target;
            return true;
        });
        return named;
    }
    return false;
}

// Drops the phi's pairs whose parent block is gone or no longer branches to the phi's block.
bool compactPhi(OptimizerContext& c, uint32_t phi) {
    uint32_t block = kNone;
    // Searches backwards for the nearest live label, which opens the block the phi belongs to.
    for (uint32_t i = phi; i-- > 0;) {
        if (!c.erased(i) && opcodeOf(*c.at(i)) == spv::OpLabel) {
            block = i;
            break;
        }
    }
    if (block == kNone) {
        fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    const uint32_t blockId = c.at(block)[1];
    uint32_t* w = c.at(phi);
    const uint32_t wordCount = wordCountOf(*w);
    uint32_t kept = 0;
    // Pairs of value and parent label start at word 3. `kept` never runs ahead of the pair being
    // read, so moving pairs down cannot overwrite one not yet examined.
    for (uint32_t p = 3; p + 1 < wordCount; p += 2) {
        const uint32_t value = w[p];
        const uint32_t parent = c.definer(w[p + 1]);
        if (parent != kNone && !c.erased(parent) && branchesTo(c, parent, blockId)) {
            w[3 + 2 * kept] = value;
            w[4 + 2 * kept] = w[p + 1];
            ++kept;
        } else {
            c.scratch.phiResultStack.push_back(value);
        }
    }
    // With three pairs the phi has 9 words; if one parent is gone, two pairs stay and the length
    // becomes 3 + 2 * 2 = 7. The last two words are erased and the first word gets the new length,
    // which the final copy relies on.
    const uint32_t compacted = 3 + 2 * kept;
    if (compacted != wordCount) {
        std::fill(w + compacted, w + wordCount, kErased);
        w[0] = compacted << 16 | spv::OpPhi;
    }
    reduceResultDegrees(c, c.scratch.phiResultStack);
    return true;
}

// The value of a result whose operands are all constant. `op` is the operation (the one an
// OpSpecConstantOp names) and `base` the word of its first id operand.
Resolution evaluate(OptimizerContext& c, const uint32_t* w, uint32_t wordCount, spv::Op op, uint32_t base) {
    auto operand = [&](uint32_t k) { return c.resolutions[w[base + k]]; };
    auto bit = [](bool v) { return Resolution::constant(v ? 1u : 0u); };
    switch (op) {
    case spv::OpConstantTrue:
        return Resolution::constant(1);
    case spv::OpConstantFalse:
        return Resolution::constant(0);
    case spv::OpConstant: {
        // Only 32-bit integers become Constant. Floats and other integer widths stay Variable, so
        // the arithmetic below never sees a truncated or multi-word value.
        const uint32_t type = c.definer(w[1]);
        const uint32_t* t = type == kNone ? nullptr : c.at(type);
        if (t != nullptr && opcodeOf(*t) == spv::OpTypeInt && t[2] == 32) {
            return Resolution::constant(w[3]);
        }
        return Resolution::variable();
    }
    case spv::OpPhi:
        // Five words are exactly one value and parent pair, so the phi is just another name for
        // that value. With several pairs the result depends on the path taken and stays Variable.
        if (wordCount == 5 && c.resolutions[w[3]].type != ResolutionType::Unknown) {
            return c.resolutions[w[3]];
        }
        return Resolution::variable();
    case spv::OpSelect:
        return operand(0).value != 0 ? operand(1) : operand(2);
    case spv::OpBitcast:
        return Resolution::constant(operand(0).value);
    case spv::OpLogicalNot:
        return bit(operand(0).value == 0);
    case spv::OpNot:
        return Resolution::constant(~operand(0).value);
    default:
        break;
    }

    uint32_t a = 0;
    uint32_t b = 0;
    // Lists the operations that have two operands, so that the second operand word is read only
    // for these.
    switch (op) {
    case spv::OpIAdd:
    case spv::OpISub:
    case spv::OpIMul:
    case spv::OpUDiv:
    case spv::OpSDiv:
    case spv::OpLogicalEqual:
    case spv::OpLogicalNotEqual:
    case spv::OpLogicalOr:
    case spv::OpLogicalAnd:
    case spv::OpIEqual:
    case spv::OpINotEqual:
    case spv::OpUGreaterThan:
    case spv::OpUGreaterThanEqual:
    case spv::OpULessThan:
    case spv::OpULessThanEqual:
    case spv::OpSGreaterThan:
    case spv::OpSGreaterThanEqual:
    case spv::OpSLessThan:
    case spv::OpSLessThanEqual:
    case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic:
    case spv::OpShiftLeftLogical:
    case spv::OpBitwiseOr:
    case spv::OpBitwiseXor:
    case spv::OpBitwiseAnd:
        a = operand(0).value;
        b = operand(1).value;
        break;
    default:
        return Resolution::variable();
    }
    switch (op) {
    case spv::OpIAdd:
        return Resolution::constant(a + b);
    case spv::OpISub:
        return Resolution::constant(a - b);
    case spv::OpIMul:
        return Resolution::constant(a * b);
    case spv::OpUDiv:
        // Division by zero has no defined result in SPIR-V and would be undefined behaviour in C++
        // too, so it is settled as 0 here and for OpSDiv.
        return Resolution::constant(b == 0 ? 0 : a / b);
    case spv::OpSDiv:
        if (b == 0) {
            return Resolution::constant(0);
        }
        // INT_MIN / -1 overflows a signed division in C++, hence the unsigned negation for this
        // divisor.
        if (asSigned(b) == -1) {
            return Resolution::constant(0u - a); // wraps, so INT_MIN stays INT_MIN
        }
        return Resolution::constant(static_cast<uint32_t>(asSigned(a) / asSigned(b)));
    case spv::OpLogicalEqual:
        return bit((a != 0) == (b != 0));
    case spv::OpLogicalNotEqual:
        return bit((a != 0) != (b != 0));
    case spv::OpLogicalOr:
        return bit(a != 0 || b != 0);
    case spv::OpLogicalAnd:
        return bit(a != 0 && b != 0);
    case spv::OpIEqual:
        return bit(a == b);
    case spv::OpINotEqual:
        return bit(a != b);
    case spv::OpUGreaterThan:
        return bit(a > b);
    case spv::OpUGreaterThanEqual:
        return bit(a >= b);
    case spv::OpULessThan:
        return bit(a < b);
    case spv::OpULessThanEqual:
        return bit(a <= b);
    case spv::OpSGreaterThan:
        return bit(asSigned(a) > asSigned(b));
    case spv::OpSGreaterThanEqual:
        return bit(asSigned(a) >= asSigned(b));
    case spv::OpSLessThan:
        return bit(asSigned(a) < asSigned(b));
    case spv::OpSLessThanEqual:
        return bit(asSigned(a) <= asSigned(b));
    case spv::OpShiftRightLogical:
        // The shift count is reduced because shifting a 32-bit value by 32 or more is undefined in
        // C++.
        return Resolution::constant(a >> (b % 32));
    case spv::OpShiftRightArithmetic:
        // Arithmetic shift without relying on the host's shift of negative values.
        return Resolution::constant((b % 32) == 0 ? a
                                                  : (a >> (b % 32)) | ((a & 0x80000000u) ? ~(~0u >> (b % 32)) : 0u));
    case spv::OpShiftLeftLogical:
        return Resolution::constant(a << (b % 32));
    case spv::OpBitwiseOr:
        return Resolution::constant(a | b);
    case spv::OpBitwiseXor:
        return Resolution::constant(a ^ b);
    case spv::OpBitwiseAnd:
        return Resolution::constant(a & b);
    default:
        return Resolution::variable();
    }
}

// Resolves the result of instruction `i` (an OpPhi is compacted first). False when an
// operand has not been resolved.
bool resolveResult(OptimizerContext& c, uint32_t i, bool hasType) {
    const uint32_t* w = c.at(i);
    const spv::Op op = opcodeOf(*w);
    if (op == spv::OpPhi && !compactPhi(c, i)) {
        return false;
    }
    // Read after `compactPhi`, which may have shortened the instruction behind `w`.
    const uint32_t wordCount = wordCountOf(*w);
    bool variable = false;
    const bool solved = detail::forEachIdOperand(w, wordCount, [&](uint32_t id) {
        const ResolutionType type = c.resolutions[id].type;
        // A phi may meet a value that is not resolved yet; `evaluate` then yields Variable instead
        // of failing.
        if (type == ResolutionType::Unknown && op != spv::OpPhi) {
            fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", id);
            return false;
        }
        variable = variable || type == ResolutionType::Variable;
        return true;
    });
    if (!solved) {
        return false;
    }
    const uint32_t resultId = w[hasType ? 2 : 1];
    if (variable) {
        c.resolutions[resultId] = Resolution::variable();
    } else if (op == spv::OpSpecConstantOp) {
        // OpSpecConstantOp holds the inner opcode in word 3, so its operands begin at word 4, one
        // later than in the plain instruction.
        c.resolutions[resultId] = evaluate(c, w, wordCount, static_cast<spv::Op>(w[3]), 4);
    } else {
        c.resolutions[resultId] = evaluate(c, w, wordCount, op, 3);
    }
    return true;
}

// Replaces a conditional branch on a constant by a branch to the taken side; an
// OpSelectionMerge directly before it goes too.
void foldBranchConditional(OptimizerContext& c, uint32_t i) {
    const uint32_t* w = c.at(i);
    const uint32_t condition = w[1];
    const bool takeTrue = c.resolutions[condition].value != 0;
    const uint32_t taken = takeTrue ? w[2] : w[3];
    // Word position just past the branch. It has to be worked out before the fill below destroys
    // the length; the condition and the taken label are copied out for the same reason.
    const uint32_t end = c.shader.instructions[i].wordIndex + wordCountOf(*w);
    c.scratch.labelStack.push_back(takeTrue ? w[3] : w[2]);
    uint32_t rewriteAt = i;
    if (i > 0 && !c.erased(i - 1) && opcodeOf(*c.at(i - 1)) == spv::OpSelectionMerge) {
        // The merge instruction counted as an edge to its label. Take a merge block named by the
        // OpSelectionMerge and by the ends of both sides: its count goes from 3 to 2 here, and to
        // 1 once the dead side is erased, so it survives.
        c.scratch.labelStack.push_back(c.at(i - 1)[1]);
        rewriteAt = i - 1;
    }
    // Rewrite before the cascade, so a cascade that reaches this block erases the new branch.
    uint32_t* out = c.at(rewriteAt);
    // A three-word OpSelectionMerge and a four-word branch make 7 words, of which the new OpBranch
    // keeps 2. Instruction `i` then reads as erased and the branch lives at the position of the
    // merge.
    std::fill(out, c.words.data() + end, kErased);
    out[0] = 2u << 16 | spv::OpBranch;
    out[1] = taken;
    reduceLabelDegrees(c);
    c.scratch.branchResultStack.push_back(condition);
    reduceResultDegrees(c, c.scratch.branchResultStack);
}

// Replaces a switch on a constant by a switch with only the taken target, as its default.
void foldSwitch(OptimizerContext& c, uint32_t i) {
    uint32_t* w = c.at(i);
    const uint32_t selector = w[1];
    const uint32_t value = c.resolutions[selector].value;
    const uint32_t wordCount = wordCountOf(*w);
    uint32_t taken = kNone;
    // With value 2 and cases 1 -> A, 2 -> B and default D, B is taken while A and D each lose an
    // edge. A further case that also leads to B gives up its own edge only, so B keeps the one it
    // needs.
    for (uint32_t p = 3; p + 1 < wordCount; p += 2) {
        if (taken == kNone && w[p] == value) {
            taken = w[p + 1];
        } else {
            c.scratch.labelStack.push_back(w[p + 1]);
        }
    }
    if (taken == kNone) {
        taken = w[2];
    } else {
        c.scratch.labelStack.push_back(w[2]);
    }
    const uint32_t replacement = c.shader.defaultSwitchOpConstantInt;
    std::fill(w + 3, w + wordCount, kErased);
    w[0] = 3u << 16 | spv::OpSwitch;
    w[1] = replacement;
    w[2] = taken;
    // The new use is counted before the old selector's is released. If both are the same constant
    // with a single use, the count goes 1, 2, 1 and the constant survives; the other order would
    // erase it.
    c.outDegrees[c.definer(replacement)]++;
    reduceLabelDegrees(c);
    c.scratch.branchResultStack.push_back(selector);
    reduceResultDegrees(c, c.scratch.branchResultStack);
}

// Has to run before anything is resolved, since `evaluate` recognises only the plain constant
// opcodes written here. Ids the module does not declare are skipped without an error. Each id may
// be given once: a second entry finds an opcode that is no longer a specialisation constant and
// fails.
bool patchConstants(OptimizerContext& c, const SpecConstant* specConstants, uint32_t specConstantCount) {
    for (uint32_t k = 0; k < specConstantCount; ++k) {
        const SpecConstant& given = specConstants[k];
        if (given.specId >= c.shader.specializations.size()) {
            continue;
        }
        const Specialization& entry = c.shader.specializations[given.specId];
        if (entry.constantInstructionIndex == kNone) {
            continue;
        }
        uint32_t* w = c.at(entry.constantInstructionIndex);
        const uint32_t wordCount = wordCountOf(*w);
        switch (opcodeOf(*w)) {
        case spv::OpSpecConstantTrue:
        case spv::OpSpecConstantFalse: {
            // An empty value list counts as false.
            const bool value = !given.values.empty() && given.values[0] != 0;
            w[0] = wordCount << 16 | (value ? spv::OpConstantTrue : spv::OpConstantFalse);
            break;
        }
        case spv::OpSpecConstant:
            if (wordCount < 4) {
                fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
                return false;
            }
            // The literal begins at word 3, so a 32-bit constant of 4 words needs one value and a
            // 64-bit one of 5 words needs two.
            if (wordCount - 3 != given.values.size()) {
                fprintf(stderr,
                        "Optimization error. Value count for specialization constant %u differs from the expected "
                        "size.\n",
                        given.specId);
                return false;
            }
            w[0] = wordCount << 16 | spv::OpConstant;
            std::copy(given.values.begin(), given.values.end(), w + 3);
            break;
        default:
            fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", static_cast<unsigned>(opcodeOf(*w)));
            return false;
        }
        if (!c.erased(entry.decorationInstructionIndex)) {
            // SpecId is meant for specialisation constants only, and this one has just become an
            // ordinary constant.
            c.erase(entry.decorationInstructionIndex);
        }
    }
    return true;
}

} // namespace

bool Optimizer::run(const Shader& shader, const SpecConstant* specConstants, uint32_t specConstantCount,
                    std::vector<uint8_t>& output, Options options) {
    output.clear();
    const size_t instructionCount = shader.instructions.size();
    if (!shader.parsed()) {
        fprintf(stderr, "Optimization error. The shader has not been parsed.\n");
        return false;
    }
    thread_local Scratch scratch;
    // The copies are refreshed from the shader for each run, so a run that failed midway leaves
    // nothing behind for the next one on this thread.
    scratch.words.assign(shader.data, shader.data + shader.dataSize);
    scratch.inDegrees.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    scratch.outDegrees.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    scratch.resolutions.assign(shader.results.size(), Resolution{});
    scratch.labelStack.clear();
    scratch.blockResultStack.clear();
    scratch.phiResultStack.clear();
    scratch.branchResultStack.clear();
    OptimizerContext c{shader, scratch.inDegrees, scratch.outDegrees, scratch.resolutions, scratch.words, options,
                       scratch};

    if (!patchConstants(c, specConstants, specConstantCount)) {
        return false;
    }

    if (options.removeDeadCode) {
        // Folding happens during the same walk that resolves values, so a block erased by one fold
        // is skipped when its instructions come up, and its values do not take part in later phis.
        for (const uint32_t i : shader.instructionOrder) {
            if (c.erased(i)) {
                continue;
            }
            const spv::Op op = opcodeOf(*c.at(i));
            bool hasResult = false;
            bool hasType = false;
            spv::HasResultAndType(op, &hasResult, &hasType);
            if (hasResult) {
                if (!resolveResult(c, i, hasType)) {
                    return false;
                }
            } else if ((op == spv::OpBranchConditional || op == spv::OpSwitch) &&
                       c.resolutions[c.at(i)[1]].type == ResolutionType::Constant) {
                if (op == spv::OpBranchConditional) {
                    foldBranchConditional(c, i);
                } else {
                    foldSwitch(c, i);
                }
            }
        }
        for (const Decoration& decoration : shader.decorations) {
            const uint32_t i = decoration.instructionIndex;
            if (c.erased(i)) {
                continue;
            }
            // Decorations name their target without keeping it alive, so they are cleared once the
            // walk has settled which targets are gone.
            const uint32_t target = c.definer(c.at(i)[1]);
            if (target != kNone && c.erased(target)) {
                c.erase(i);
            }
        }
    }

    // A phi waits for its values and its parents' labels, but not for the branches that end those
    // parents. Such a branch may be folded after the phi was resolved, so the pairs are checked
    // again here.
    for (const Phi& phi : shader.phis) {
        if (!c.erased(phi.instructionIndex) && !compactPhi(c, phi.instructionIndex)) {
            return false;
        }
    }

    // The header stays as it is (the id bound is not lowered); erased words go.
    output.resize(shader.dataSize * sizeof(uint32_t));
    std::memcpy(output.data(), c.words.data(), 5 * sizeof(uint32_t));
    size_t written = 5 * sizeof(uint32_t);
    // Goes by the instruction table and each instruction's current length, so the erased tails of
    // shortened phis, switches and branches are never copied.
    for (size_t i = 0; i < instructionCount; ++i) {
        const uint32_t* w = c.at(static_cast<uint32_t>(i));
        if (*w == kErased) {
            continue;
        }
        const spv::Op op = opcodeOf(*w);
        // Debug instructions do not affect execution, and a name could refer to an id that has
        // been erased.
        if (options.removeDeadCode && (op == spv::OpSource || op == spv::OpName || op == spv::OpMemberName)) {
            continue;
        }
        const size_t bytes = wordCountOf(*w) * sizeof(uint32_t);
        std::memcpy(output.data() + written, w, bytes);
        written += bytes;
    }
    output.resize(written);
    return true;
}

} // namespace respv
