// Build-time tool: turns one SPIR-V module into its Metal Shading Language form and
// writes both as a C++ source with the symbols <Name>BlobSPIRV, <Name>BlobSPIRV_size,
// <Name>BlobMSL and <Name>BlobMSL_size.
//
// The SPIR-V form leaves out the OpSourceExtension words glslang writes for every
// extension the source enables: they carry nothing the device needs, and the SPIR-V
// specialiser reads only the instructions it knows.
//
// The Metal form follows the Metal back end's layout: descriptor set i is the argument
// buffer at [[buffer(i)]] with argument ids equal to the binding numbers, push
// constants are at [[buffer(8)]], and vertex shaders flip y (Metal's clip space points
// up). Metal sizes argument-buffer arrays at compile time, so a specialisation constant
// that sets an array's length keeps its default there as a plain constant. The Metal form is source text, which the
// Metal layer compiles when it loads it.
//
// Usage: shader_embed <name> <vertex|pixel|compute> <input.spv> <output.cpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spirv_cross/spirv_cross_c.h>

namespace {

constexpr uint32_t OpSourceExtension = 4;
constexpr uint32_t OpTypeArray = 28;
constexpr uint32_t OpConstant = 43;
constexpr uint32_t OpSpecConstant = 50;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t DecorationSpecId = 1;
constexpr size_t HeaderWords = 5;

// Calls `visit(offset, opcode, wordCount)` for each instruction; false when the words do
// not split into instructions.
template <typename Visit> bool forEachInstruction(const std::vector<uint32_t>& words, Visit visit) {
    size_t at = HeaderWords;
    while (at < words.size()) {
        const uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) {
            return false;
        }
        visit(at, words[at] & 0xFFFFu, count);
        at += count;
    }
    return words.size() >= HeaderWords;
}

// The module without the instructions `drop` names (by offset).
template <typename Drop> bool filtered(const std::vector<uint32_t>& words, Drop drop, std::vector<uint32_t>& out) {
    out.assign(words.begin(), words.begin() + std::min(words.size(), HeaderWords));
    return forEachInstruction(words, [&](size_t at, uint32_t opcode, uint32_t count) {
        if (!drop(at, opcode)) {
            out.insert(out.end(), words.begin() + at, words.begin() + at + count);
        }
    });
}

bool withoutSourceExtensions(const std::vector<uint32_t>& words, std::vector<uint32_t>& out) {
    return filtered(
        words, [](size_t, uint32_t opcode) { return opcode == OpSourceExtension; }, out);
}

// Specialisation constants that give an array its length become plain constants.
bool withFixedArrayLengths(const std::vector<uint32_t>& words, std::vector<uint32_t>& out) {
    std::vector<uint32_t> lengths;
    bool ok = forEachInstruction(words, [&](size_t at, uint32_t opcode, uint32_t count) {
        if (opcode == OpTypeArray && count == 4) {
            lengths.push_back(words[at + 3]);
        }
    });
    auto isLength = [&](uint32_t id) { return std::find(lengths.begin(), lengths.end(), id) != lengths.end(); };
    ok = ok && filtered(
                   words,
                   [&](size_t at, uint32_t opcode) {
                       return opcode == OpDecorate && words[at + 2] == DecorationSpecId && isLength(words[at + 1]);
                   },
                   out);
    if (ok) {
        forEachInstruction(out, [&](size_t at, uint32_t opcode, uint32_t) {
            if (opcode == OpSpecConstant && isLength(out[at + 2])) {
                out[at] = (out[at] & 0xFFFF0000u) | OpConstant;
            }
        });
    }
    return ok;
}

constexpr unsigned PushConstantsBufferIndex = 8;

bool check(spvc_result result, spvc_context context, const char* what) {
    if (result != SPVC_SUCCESS) {
        std::fprintf(stderr, "shader_embed: %s: %s\n", what, spvc_context_get_last_error_string(context));
        return false;
    }
    return true;
}

bool toMetal(const std::vector<uint32_t>& words, SpvExecutionModel model, std::string& msl) {
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        return false;
    }
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    bool ok =
        check(spvc_context_parse_spirv(context, words.data(), words.size(), &ir), context, "parse") &&
        check(spvc_context_create_compiler(context, SPVC_BACKEND_MSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler),
              context, "compiler") &&
        check(spvc_compiler_create_compiler_options(compiler, &options), context, "options");
    if (ok) {
        ok = check(spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_MSL_VERSION,
                                                  SPVC_MAKE_MSL_VERSION(2, 1, 0)),
                   context, "version") &&
             check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_MSL_ARGUMENT_BUFFERS, SPVC_TRUE),
                   context, "argument buffers") &&
             check(
                 spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_MSL_ENABLE_DECORATION_BINDING, SPVC_TRUE),
                 context, "decoration binding") &&
             check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y,
                                                  model == SpvExecutionModelVertex ? SPVC_TRUE : SPVC_FALSE),
                   context, "flip y") &&
             check(spvc_compiler_install_compiler_options(compiler, options), context, "install options");
    }
    if (ok) {
        spvc_msl_resource_binding binding;
        spvc_msl_resource_binding_init(&binding);
        binding.stage = model;
        binding.desc_set = SPVC_MSL_PUSH_CONSTANT_DESC_SET;
        binding.binding = SPVC_MSL_PUSH_CONSTANT_BINDING;
        binding.msl_buffer = PushConstantsBufferIndex;
        ok = check(spvc_compiler_msl_add_resource_binding(compiler, &binding), context, "push constants");
    }
    const char* source = nullptr;
    if (ok) {
        ok = check(spvc_compiler_compile(compiler, &source), context, "compile");
    }
    if (ok) {
        msl = source;
    }
    spvc_context_destroy(context);
    return ok;
}

void writeBytes(std::FILE* out, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++) {
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    }
    std::fprintf(out, "\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: shader_embed <name> <vertex|pixel|compute> <input.spv> <output.cpp>\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::string stage = argv[2];
    SpvExecutionModel model;
    if (stage == "vertex") {
        model = SpvExecutionModelVertex;
    } else if (stage == "pixel") {
        model = SpvExecutionModelFragment;
    } else if (stage == "compute") {
        model = SpvExecutionModelGLCompute;
    } else {
        std::fprintf(stderr, "shader_embed: unknown stage %s\n", argv[2]);
        return 2;
    }
    std::ifstream input(argv[3], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input.good() && !input.eof()) {
        std::fprintf(stderr, "shader_embed: cannot read %s\n", argv[3]);
        return 1;
    }
    if (bytes.empty() || bytes.size() % 4 != 0) {
        std::fprintf(stderr, "shader_embed: %s is not a SPIR-V module\n", argv[3]);
        return 1;
    }
    std::vector<uint32_t> compiled(bytes.size() / 4);
    std::memcpy(compiled.data(), bytes.data(), bytes.size());
    std::vector<uint32_t> words;
    std::vector<uint32_t> metalInput;
    if (!withoutSourceExtensions(compiled, words) || !withFixedArrayLengths(words, metalInput)) {
        std::fprintf(stderr, "shader_embed: %s is not a SPIR-V module\n", argv[3]);
        return 1;
    }

    std::string msl;
    if (!toMetal(metalInput, model, msl)) {
        return 1;
    }

    std::FILE* out = std::fopen(argv[4], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "shader_embed: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fprintf(out, "// Generated at build time from %s's source; do not edit.\n#include <cstdint>\n\n",
                 name.c_str());
    std::fprintf(out, "alignas(4) extern const uint8_t %sBlobSPIRV[] = {", name.c_str());
    const size_t spirvSize = words.size() * sizeof(uint32_t);
    writeBytes(out, reinterpret_cast<const unsigned char*>(words.data()), spirvSize);
    std::fprintf(out, "};\nextern const uint64_t %sBlobSPIRV_size = %zu;\n\n", name.c_str(), spirvSize);
    std::fprintf(out, "extern const uint8_t %sBlobMSL[] = {", name.c_str());
    writeBytes(out, reinterpret_cast<const unsigned char*>(msl.data()), msl.size());
    std::fprintf(out, "0};\nextern const uint64_t %sBlobMSL_size = %zu;\n", name.c_str(), msl.size());
    const bool written = std::fclose(out) == 0;
    return written ? 0 : 1;
}
