// A small reader of the SPIR-V facts the shader tests compare: entry points, local
// sizes, names, descriptor bindings, block member offsets and array strides.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SpirvModule {
    struct EntryPoint {
        uint32_t model = 0;
        uint32_t id = 0;
        std::string name;
    };
    struct Variable {
        uint32_t id = 0;
        uint32_t storageClass = 0;
        uint32_t pointee = 0; // the type the variable's pointer points to
    };

    uint32_t magic = 0;
    uint32_t version = 0;
    std::vector<EntryPoint> entryPoints;
    std::map<uint32_t, std::array<uint32_t, 3>> localSizes;
    std::map<uint32_t, std::string> names;
    std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> memberOffsets;
    std::map<uint32_t, uint32_t> descriptorSets;
    std::map<uint32_t, uint32_t> bindings;
    std::map<uint32_t, std::vector<uint32_t>> structs; // id -> member types
    std::map<uint32_t, uint32_t> runtimeArrays;        // id -> element type
    std::map<uint32_t, uint32_t> arrayStrides;         // array type id -> stride in bytes
    std::vector<Variable> variables;

    // Member name -> offset of a struct type, in member order.
    std::vector<std::pair<std::string, uint32_t>> offsetsOf(uint32_t structId) const;
};

// Reads a module; false when it is not well-formed enough to walk.
bool readSpirv(const uint8_t* data, uint64_t size, SpirvModule& module);

inline constexpr uint32_t SpirvStorageUniform = 2;
inline constexpr uint32_t SpirvStoragePushConstant = 9;
inline constexpr uint32_t SpirvStorageStorageBuffer = 12;
inline constexpr uint32_t SpirvModelVertex = 0;
inline constexpr uint32_t SpirvModelFragment = 4;
inline constexpr uint32_t SpirvModelGLCompute = 5;
