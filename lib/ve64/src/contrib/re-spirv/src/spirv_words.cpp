/*
 * Answers opcode questions from two sources: a macro table expanded once for names and once for
 * support, and a hand-written switch that tells where id operands sit in an instruction. The
 * header's instructionOperands asks that switch for a layout, and forEachIdOperand then walks the
 * words with it. Nothing here reads an instruction or keeps state, so calls may come in any order.
 */
#include "spirv_words.h"

namespace respv::detail {

const char* opcodeName(uint32_t opcode) {
    switch (opcode) {
// Each table row becomes one case, so an opcode listed twice would not compile. The returned names
// are string literals and need no freeing.
#define RESPV_OPCODE(name, supported)                                                                                  \
    case spv::name:                                                                                                    \
        return #name;
#include "opcode_table.inc"
#undef RESPV_OPCODE
    default:
        return "Unknown opcode";
    }
}

bool isSupported(uint32_t opcode) {
    switch (opcode) {
#define RESPV_OPCODE(name, supported)                                                                                  \
    case spv::name:                                                                                                    \
        return supported != 0;
#include "opcode_table.inc"
#undef RESPV_OPCODE
    default:
        return false;
    }
}

namespace {

OperandLayout fixed(uint32_t start, uint32_t count) { return {start, count, 1, kAllOperands, false}; }
OperandLayout all(uint32_t start) { return {start, kAllOperands, 1, kAllOperands, false}; }
// The literal is a position, not a word index: start 3 with literal 1 skips word 4.
OperandLayout allSkipping(uint32_t start, uint32_t literal) { return {start, kAllOperands, 1, literal, false}; }

bool inRange(spv::Op op, spv::Op first, spv::Op last) { return op >= first && op <= last; }

} // namespace

// Starts lie past the result type and result id, so neither is visited. On false the layout is
// left untouched.
bool SpvHasOperands(spv::Op op, OperandLayout& layout) {
    switch (op) {
    case spv::OpExtInst:
        layout = allSkipping(3, 1);
        return true;
    // The function id is word 2 and the name follows: "main" with its terminator fills words 3 and
    // 4, so interface ids begin at word 5.
    case spv::OpEntryPoint:
        layout = allSkipping(2, 1);
        layout.literalString = true;
        return true;
    case spv::OpExecutionMode:
    case spv::OpDecorate:
    case spv::OpMemberDecorate:
    // Only the condition or selector counts here; forEachLabel reports the targets.
    case spv::OpBranchConditional:
    case spv::OpSwitch:
    case spv::OpReturnValue:
        layout = fixed(1, 1);
        return true;
    case spv::OpTypeVector:
    case spv::OpTypeImage:
    case spv::OpTypeSampledImage:
    case spv::OpTypeRuntimeArray:
        layout = fixed(2, 1);
        return true;
    case spv::OpTypeArray:
        layout = fixed(2, 2);
        return true;
    case spv::OpTypeStruct:
    case spv::OpTypeFunction:
        layout = all(2);
        return true;
    case spv::OpTypePointer:
    case spv::OpLoad:
    case spv::OpCompositeExtract:
    case spv::OpCopyObject:
    case spv::OpTranspose:
    case spv::OpImage:
    case spv::OpImageQueryLevels:
    case spv::OpConvertFToU:
    case spv::OpConvertFToS:
    case spv::OpConvertSToF:
    case spv::OpConvertUToF:
    case spv::OpBitcast:
    case spv::OpSNegate:
    case spv::OpFNegate:
    case spv::OpAny:
    case spv::OpAll:
    case spv::OpLogicalNot:
    case spv::OpNot:
    case spv::OpBitReverse:
    case spv::OpBitCount:
    case spv::OpDPdx:
    case spv::OpDPdy:
    case spv::OpFwidth:
    case spv::OpCopyLogical:
        layout = fixed(3, 1);
        return true;
    case spv::OpConstantComposite:
    case spv::OpFunctionCall:
    case spv::OpAccessChain:
    case spv::OpCompositeConstruct:
        layout = all(3);
        return true;
    // Word 3 is a literal. A variable without an initializer has four words, so the walk ends
    // before visiting anything.
    case spv::OpFunction:
    case spv::OpVariable:
        layout = fixed(4, 1);
        return true;
    case spv::OpStore:
        layout = fixed(1, 2);
        return true;
    case spv::OpVectorShuffle:
    case spv::OpCompositeInsert:
    case spv::OpSampledImage:
    case spv::OpImageQuerySizeLod:
        layout = fixed(3, 2);
        return true;
    // Position 2 is the image operands mask at word 5; ids after it are still visited.
    case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod:
    case spv::OpImageSampleProjImplicitLod:
    case spv::OpImageSampleProjExplicitLod:
    case spv::OpImageFetch:
    case spv::OpImageRead:
        layout = allSkipping(3, 2);
        return true;
    case spv::OpImageSampleDrefImplicitLod:
    case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod:
    case spv::OpImageSampleProjDrefExplicitLod:
    case spv::OpImageGather:
    case spv::OpImageDrefGather:
        layout = allSkipping(3, 3);
        return true;
    case spv::OpImageWrite:
        layout = allSkipping(1, 3);
        return true;
    case spv::OpSelect:
    case spv::OpBitFieldSExtract:
    case spv::OpBitFieldUExtract:
        layout = fixed(3, 3);
        return true;
    case spv::OpBitFieldInsert:
        layout = fixed(3, 4);
        return true;
    // Stride 2 visits the values at words 3, 5 and so on, passing over the parent labels between
    // them.
    case spv::OpPhi:
        layout = {3, kAllOperands, 2, kAllOperands, false};
        return true;
    default:
        break;
    }
    // These ranges include both ends and rely on the opcode numbering: every opcode inside takes
    // exactly two ids, while unary neighbours such as OpNot are listed above.
    if (inRange(op, spv::OpIAdd, spv::OpSMulExtended) || inRange(op, spv::OpLogicalEqual, spv::OpLogicalAnd) ||
        inRange(op, spv::OpIEqual, spv::OpFUnordGreaterThanEqual) ||
        inRange(op, spv::OpShiftRightLogical, spv::OpBitwiseAnd)) {
        layout = fixed(3, 2);
        return true;
    }
    // An opcode missing from this function counts as having no ids, so forEachIdOperand succeeds
    // without visiting any.
    return false;
}

} // namespace respv::detail
