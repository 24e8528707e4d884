// How fast a draw state becomes a specialised raster pixel module: the SPIR-V specialiser
// over the parsed generic modules (what the shader cache's compile threads run, without a
// device), against compiling the same variant from its source with the five words written
// in as constants. Each iteration takes a new combiner word, as new draw states do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "render/ve64_raster_shader.h"
#include "test_support/test_path.h"

#ifdef QMR_BENCH_SHADERC
#include <shaderc/shaderc.hpp>
#endif

namespace {

// A one-cycle textured draw blended over the framebuffer, with depth compare and update.
VE64::ShaderDescription drawState(uint32_t iteration) {
    // Only the low 16 bits of the first word change: iteration 0 gives 0x00FFFFFF, iteration 1
    // gives 0x00FFFFFE, and the sequence repeats after 65,536 iterations.
    return {0x00FFFFFFu ^ (iteration & 0xFFFFu), 0xFFFCF279u, 0x00504A50u, 0x00080CF0u, 0x20008u};
}

// Shared by both benchmarks, so each builds its variants for the same array length.
constexpr uint32_t TextureArrayLength = 32;

// The generic modules are parsed once, before the timed loop, so the figure covers specialisation
// alone, including freeing each iteration's modules.
void BM_RasterSpecialisationSPIRV(benchmark::State& state) {
    VE64::OptimizerCacheSPIRV cache;
    if (!cache.initialize()) {
        state.SkipWithError("the generic modules do not read");
        return;
    }
    uint32_t iteration = 0;
    for (auto _ : state) {
        const auto modules =
            VE64::RasterShader::specialiseSPIRV(cache, drawState(iteration++), TextureArrayLength, false);
        if (modules.pixel == nullptr) {
            state.SkipWithError("specialisation failed");
            return;
        }
        benchmark::DoNotOptimize(modules.pixel->data());
    }
    // A rate counter is divided by the measured time, which UseRealTime below makes wall time.
    state.counters["specialisations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterSpecialisationSPIRV)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QMR_BENCH_SHADERC
// A file that cannot be opened yields an empty string rather than an error; the caller has to test
// for it.
std::string readSource(const std::string& name) {
    std::ifstream file(test_support::test_path(QMR_RASTER_GLSL_DIR) / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Changes the first occurrence only. If the text is absent nothing happens and nothing is
// reported, so the searched declarations must match the shader source character for character.
void replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
}

// Serves the shader folder's includes, with the draw words written in as constants.
class WordsIncluder final : public shaderc::CompileOptions::IncluderInterface {
public:
    // The words are borrowed, not copied, and must outlive every compilation that uses this
    // includer.
    explicit WordsIncluder(const VE64::ShaderDescription* words_) : words(words_) {}

    // Every include is looked up by its bare name in the shader folder, whichever file asks for
    // it. The file is read and edited again on each request, so that work counts towards the
    // compile time.
    shaderc_include_result* GetInclude(const char* requested, shaderc_include_type, const char*, size_t) override {
        auto* result = new Included;
        result->name = requested;
        result->text = readSource(requested);
        if (result->name == "raster_common.glsl") {
            // The position in this list is also the constant id, and values must keep the same
            // order. With flags of 0x20008, entry 4 turns "layout(constant_id = 4) const uint
            // rpFlagsValue = 0u;" into "const uint rpFlagsValue = 131080u;".
            const std::string ids[] = {"rpOtherModeL", "rpOtherModeH", "rpColorCombinerL", "rpColorCombinerH",
                                       "rpFlagsValue"};
            const uint32_t values[] = {words->omL, words->omH, words->ccL, words->ccH, words->flags};
            for (uint32_t i = 0; i < 5; i++) {
                replace(result->text, "layout(constant_id = " + std::to_string(i) + ") const uint " + ids[i] + " = 0u;",
                        "const uint " + ids[i] + " = " + std::to_string(values[i]) + "u;");
            }
        }
        // Filled in after the replacements, which can move the text and change its length. The
        // last field points back to the allocation so that ReleaseInclude can free it.
        result->result = {result->name.c_str(), result->name.size(), result->text.c_str(), result->text.size(), result};
        return &result->result;
    }
    void ReleaseInclude(shaderc_include_result* data) override { delete static_cast<Included*>(data->user_data); }

private:
    // Keeps the strings alive beside the result that points into them, until shaderc releases the
    // include.
    struct Included {
        std::string name;
        std::string text;
        shaderc_include_result result;
    };
    const VE64::ShaderDescription* words;
};

void BM_RasterCompileShaderc(benchmark::State& state) {
    std::string source = readSource("raster_ps.glsl");
    if (source.empty()) {
        state.SkipWithError("the pixel source is not beside the build");
        return;
    }
    // The array length is the same for every variant, so it is written into the pixel source once,
    // outside the timed loop.
    replace(source, "layout(constant_id = 5) const uint rpTextureArrayLength = 8192u;",
            "const uint rpTextureArrayLength = " + std::to_string(TextureArrayLength) + "u;");
    const shaderc::Compiler compiler;
    uint32_t iteration = 0;
    for (auto _ : state) {
        // Declared before the options, whose includer points to it, so it is destroyed after them.
        const VE64::ShaderDescription words = drawState(iteration++);
        shaderc::CompileOptions options;
        options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
        options.SetIncluder(std::make_unique<WordsIncluder>(&words));
        const shaderc::SpvCompilationResult result =
            compiler.CompileGlslToSpv(source, shaderc_fragment_shader, "raster_ps.glsl", "main", options);
        if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
            state.SkipWithError(result.GetErrorMessage().c_str());
            return;
        }
        benchmark::DoNotOptimize(result.cbegin());
    }
    state.counters["compilations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RasterCompileShaderc)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
