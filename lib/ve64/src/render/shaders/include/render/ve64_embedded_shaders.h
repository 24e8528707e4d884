// The GPU programs the executable carries, compiled at build time: each in two forms,
// a SPIR-V 1.0 module for the Vulkan back end and Metal Shading Language source for the
// Metal back end (the Metal layer compiles source when it loads it, so this form is
// text, not a compiled library). Nothing is compiled from shader source at run time
// by the Vulkan path. One catalogue row per shader gives its interface.
// Read-only data: any thread may use it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ruzid/render_types.h"

#define VE64_SHADER(name, stage, x, y, z, pushConstants, source, defines, bindings)                                    \
    extern const uint8_t name##BlobSPIRV[];                                                                            \
    extern const uint64_t name##BlobSPIRV_size;                                                                        \
    extern const uint8_t name##BlobMSL[];                                                                              \
    extern const uint64_t name##BlobMSL_size;
#include "shader_catalogue.inc"
#undef VE64_SHADER

namespace VE64 {

enum class ShaderStage : uint32_t { Vertex, Pixel, Compute };

struct EmbeddedShader {
    const char* name;
    ShaderStage stage;
    const char* entryPoint;    // "VSMain", "PSMain" or "CSMain"
    uint32_t groupSize[3];     // compute shaders' thread-group size; 1, 1, 1 otherwise
    const char* pushConstants; // the push-constant record's name, or "void"
    uint32_t pushConstantsSize;
    const char* bindings; // "set.binding name" entries, comma separated
    const uint8_t* spirv;
    uint64_t spirvSize;
    const uint8_t* msl;
    uint64_t mslSize;

    // The blob for a back end's shader format (SPIR-V or Metal); null for any other.
    const uint8_t* blob(ruzid::RenderShaderFormat format) const;
    uint64_t blobSize(ruzid::RenderShaderFormat format) const;
};

// Every embedded shader, in catalogue order.
std::span<const EmbeddedShader> embeddedShaders();
// The shader of that name, or null.
const EmbeddedShader* findEmbeddedShader(std::string_view name);

} // namespace VE64
