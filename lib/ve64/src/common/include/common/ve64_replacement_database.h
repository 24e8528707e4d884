// A texture pack's replacement database ("ve64.json"): which image replaces which
// texture hash, how it loads (operation) and how its texels align (shift), with
// defaults and wildcard filters, and the resolution of entries to files the pack
// really holds. Reading never throws: readReplacementDatabase returns the JSON
// library's error text instead.
// Threads: a database has no lock; its owner serialises use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ve64_file_system.h"

namespace VE64 {

inline constexpr const char* ReplacementDatabaseFilename = "ve64.json";
inline constexpr const char* ReplacementLowMipCacheFilename = "ve64-low-mip-cache.bin";
inline constexpr const char* ReplacementPackExtension = ".rtz";
inline constexpr std::array<std::string_view, 2> ReplacementKnownExtensions = {".dds", ".png"};

enum class ReplacementAutoPath : uint32_t { VE64 = 0, Rice = 1 };
enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::VE64;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    // The texture-hashing scheme the pack was made with; carried, not interpreted.
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string ve64;
    std::string rice;
};

struct ReplacementTexture {
    std::string path; // relative to the pack root; empty: found by automatic names
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

struct ReplacementResolvedPath {
    uint32_t directoryIndex = 0;
    uint64_t hash = 0;
    std::string relativePath; // '/' separators
    ReplacementOperation resolvedOperation = ReplacementOperation::Auto;
    ReplacementOperation databaseOperation = ReplacementOperation::Auto;
    ReplacementShift resolvedShift = ReplacementShift::Auto;
    ReplacementShift databaseShift = ReplacementShift::Auto;
};

// One pack to load: its folder or archive, and the folder inside it that is the
// pack's root (empty for the whole of it).
struct ReplacementDirectory {
    std::string path;
    std::string basePath;
    friend bool operator==(const ReplacementDirectory&, const ReplacementDirectory&) = default;
};

using ReplacementResolvedPaths = std::unordered_map<uint64_t, ReplacementResolvedPath>;

struct ReplacementDatabase {
    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles; // kept and written back only
    std::unordered_map<uint64_t, uint32_t> textureHashMap;

    // Overwrites the entry of the same ve64 hash, or appends; returns its index.
    uint32_t addReplacement(const ReplacementTexture& texture);
    // A copy of the hash's entry, or an empty entry (operation and shift auto).
    ReplacementTexture getReplacement(uint64_t hash) const;
    // Rebuilds textureHashMap after the texture list was edited directly.
    void buildHashMaps();

    // Auto gives the default, overridden by every matching filter in order.
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    void resolveOperations(ReplacementResolvedPaths& resolvedPaths) const;
    void resolveShifts(ReplacementResolvedPaths& resolvedPaths) const;

    // Resolves every entry to a file of the pack; the first path found for a hash
    // stays. Paths that are absolute or lead out of the pack's root never resolve.
    // Paths whose resolved operation is preload are added to preloadPaths when given.
    void resolvePaths(const FileSystem& fileSystem, uint32_t directoryIndex, ReplacementResolvedPaths& resolvedPaths,
                      std::unordered_set<std::string>* preloadPaths = nullptr) const;

    static std::string removeKnownExtension(const std::string& path);
    // Hexadecimal text as strtoull with base 16 reads it (0 when invalid).
    static uint64_t stringToHash(const std::string& text);
    // 16 lower-case hexadecimal digits.
    static std::string hashToString(uint64_t hash);
};

// Reads a "ve64.json" document. False, with the JSON library's error text, when the
// text is not JSON or a value has the wrong type; the database is then unspecified.
[[nodiscard]] bool readReplacementDatabase(std::string_view text, ReplacementDatabase& database, std::string& error);
// The document text; bytes that are not UTF-8 are replaced rather than failing.
std::string writeReplacementDatabase(const ReplacementDatabase& database, int indent = 4);

// nlohmann_json conversions; from_json throws the library's errors (use
// readReplacementDatabase across library boundaries).
void to_json(nlohmann::json& j, const ReplacementConfiguration& value);
void from_json(const nlohmann::json& j, ReplacementConfiguration& value);
void to_json(nlohmann::json& j, const ReplacementHashes& value);
void from_json(const nlohmann::json& j, ReplacementHashes& value);
void to_json(nlohmann::json& j, const ReplacementTexture& value);
void from_json(const nlohmann::json& j, ReplacementTexture& value);
void to_json(nlohmann::json& j, const ReplacementOperationFilter& value);
void from_json(const nlohmann::json& j, ReplacementOperationFilter& value);
void to_json(nlohmann::json& j, const ReplacementShiftFilter& value);
void from_json(const nlohmann::json& j, ReplacementShiftFilter& value);
void to_json(nlohmann::json& j, const ReplacementDatabase& value);
void from_json(const nlohmann::json& j, ReplacementDatabase& value);

} // namespace VE64
