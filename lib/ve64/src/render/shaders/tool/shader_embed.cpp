// Build-time tool: turns one SPIR-V module into its Metal Shading Language form and
// writes both as a C++ source with the symbols <Name>BlobSPIRV, <Name>BlobSPIRV_size,
// <Name>BlobMSL and <Name>BlobMSL_size.
//
// The Metal form follows the Metal back end's layout: descriptor set i is the argument
// buffer at [[buffer(i)]] with argument ids equal to the binding numbers, push
// constants are at [[buffer(8)]], and vertex shaders flip y (Metal's clip space points
// up). The Metal form is source text, which the Metal layer compiles when it loads it.
//
// Usage: shader_embed <name> <vertex|pixel|compute> <input.spv> <output.cpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spirv_cross/spirv_cross_c.h>

namespace {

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
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());

    std::string msl;
    if (!toMetal(words, model, msl)) {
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
    writeBytes(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::fprintf(out, "};\nextern const uint64_t %sBlobSPIRV_size = %zu;\n\n", name.c_str(), bytes.size());
    std::fprintf(out, "extern const uint8_t %sBlobMSL[] = {", name.c_str());
    writeBytes(out, reinterpret_cast<const unsigned char*>(msl.data()), msl.size());
    std::fprintf(out, "0};\nextern const uint64_t %sBlobMSL_size = %zu;\n", name.c_str(), msl.size());
    const bool written = std::fclose(out) == 0;
    return written ? 0 : 1;
}
