/*
 * Expands the shader catalogue into one constant table, each row pairing a shader's interface with
 * pointers to its two embedded blobs. Lookups return pointers or a span into that table, so
 * callers own nothing and results stay valid while the program runs.
 */
#include "render/ve64_embedded_shaders.h"

#include <type_traits>

#include "shared/ve64_gpu_records.h"

namespace VE64 {

namespace {

template <typename T> constexpr uint32_t pushConstantsSize() {
    // sizeof(void) is ill-formed, so a shader without push constants must take this
    // discarded-branch route.
    if constexpr (std::is_void_v<T>) {
        return 0;
    } else {
        return sizeof(T);
    }
}

constexpr const char* entryPointOf(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return "VSMain";
    case ShaderStage::Pixel:
        return "PSMain";
    case ShaderStage::Compute:
        return "CSMain";
    }
    return "";
}

// Values follow EmbeddedShader's member order. pushConstants is used both as text and as a type,
// so it must be void or a type visible here.
#define VE64_SHADER(name, stage, x, y, z, pushConstants, source, defines, bindings)                                    \
    {#name,         ShaderStage::stage, entryPointOf(ShaderStage::stage),                                              \
     {x, y, z},     #pushConstants,     pushConstantsSize<pushConstants>(),                                            \
     bindings,      name##BlobSPIRV,    name##BlobSPIRV_size,                                                          \
     name##BlobMSL, name##BlobMSL_size},
// The sizes are defined in other translation units, so rows may be filled during start-up; static
// initialisers elsewhere must not read them.
const EmbeddedShader catalogue[] = {
#include "shader_catalogue.inc"
};
#undef VE64_SHADER

} // namespace

const uint8_t* EmbeddedShader::blob(ruzid::RenderShaderFormat format) const {
    switch (format) {
    case ruzid::RenderShaderFormat::SPIRV:
        return spirv;
    case ruzid::RenderShaderFormat::METAL:
        return msl;
    case ruzid::RenderShaderFormat::UNKNOWN:
    case ruzid::RenderShaderFormat::RESERVED:
        return nullptr;
    }
    return nullptr;
}

uint64_t EmbeddedShader::blobSize(ruzid::RenderShaderFormat format) const {
    switch (format) {
    case ruzid::RenderShaderFormat::SPIRV:
        return spirvSize;
    case ruzid::RenderShaderFormat::METAL:
        // Excludes the zero byte shader_embed appends: 5 bytes of text occupy 6 but report 5.
        return mslSize;
    case ruzid::RenderShaderFormat::UNKNOWN:
    case ruzid::RenderShaderFormat::RESERVED:
        return 0;
    }
    return 0;
}

std::span<const EmbeddedShader> embeddedShaders() { return catalogue; }

const EmbeddedShader* findEmbeddedShader(std::string_view name) {
    for (const EmbeddedShader& shader : catalogue) {
        // Compares characters, not pointers; case matters.
        if (name == shader.name) {
            return &shader;
        }
    }
    return nullptr;
}

} // namespace VE64
