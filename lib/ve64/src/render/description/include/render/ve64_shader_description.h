// The key of a specialised raster shader: the five words that decide how the console's
// raster co-processor draws one draw call. The raster shader cache hashes it, the
// specialised shaders bake it in, the developer tools print it. A plain value: any
// thread may use it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace VE64 {

struct ShaderDescription {
    uint32_t ccL = 0;   // colour-combiner command, low word
    uint32_t ccH = 0;   // colour-combiner command, high word
    uint32_t omL = 0;   // other-mode low word
    uint32_t omH = 0;   // other-mode high word (cycle type in bits 20-21)
    uint32_t flags = 0; // the renderer's render flags

    // XXH3-64 (seed 0) of the 20 bytes as they lie in memory; no allocation.
    uint64_t hash() const;
    // One line of shader source that rebuilds the description as `rp`.
    std::string toShader() const;
};

// The hash covers the raw bytes, so the layout is part of the contract.
static_assert(sizeof(ShaderDescription) == 20);
static_assert(std::is_standard_layout_v<ShaderDescription> && std::is_trivially_copyable_v<ShaderDescription>);

} // namespace VE64
