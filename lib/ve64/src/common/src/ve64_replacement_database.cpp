/*
 * Reads and writes the JSON database of a texture replacement pack and works out which file serves
 * which texture hash. Reading runs through the from_json overloads, where absent keys get defaults
 * and a wrong type throws, until readReplacementDatabase turns the exception into an error text.
 * textureHashMap is an index derived from textures, so it has to be rebuilt when textures is
 * replaced. resolvePaths then matches the entries with the files of one directory, while filters
 * and configuration settle operation and shift.
 */
#include "common/ve64_replacement_database.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace VE64 {

using nlohmann::json;

namespace {

// The JSON strings of each enumeration, the first value first.
template <typename E> using EnumName = std::pair<E, const char*>;
// The first entry of each table is also the fallback, so reordering changes what unknown texts
// mean: an operation "foo" reads as Preload, although an absent key gives Stream or Auto.
constexpr EnumName<ReplacementAutoPath> AutoPathNames[] = {{ReplacementAutoPath::VE64, "ve64"},
                                                           {ReplacementAutoPath::Rice, "rice"}};
constexpr EnumName<ReplacementOperation> OperationNames[] = {{ReplacementOperation::Preload, "preload"},
                                                             {ReplacementOperation::Stream, "stream"},
                                                             {ReplacementOperation::Stall, "stall"},
                                                             {ReplacementOperation::Auto, "auto"}};
constexpr EnumName<ReplacementShift> ShiftNames[] = {
    {ReplacementShift::None, "none"}, {ReplacementShift::Half, "half"}, {ReplacementShift::Auto, "auto"}};

template <typename E, size_t N> void enumToJson(json& j, E value, const EnumName<E> (&names)[N]) {
    for (const auto& [e, name] : names) {
        if (e == value) {
            j = name;
            return;
        }
    }
    j = names[0].second;
}

// An unknown string reads as the first value; a value that is not a string is the
// library's type error, as for every other text of the file.
template <typename E, size_t N> void enumFromJson(const json& j, E& value, const EnumName<E> (&names)[N]) {
    const std::string text = j.get<std::string>();
    value = names[0].first;
    for (const auto& [e, name] : names) {
        if (text == name) {
            value = e;
            return;
        }
    }
}

} // namespace

// The JSON library finds these through the namespace of their argument, so they cannot move into
// the unnamed one. Without them it would write the enumerations as numbers.
void to_json(json& j, ReplacementAutoPath value) { enumToJson(j, value, AutoPathNames); }
void from_json(const json& j, ReplacementAutoPath& value) { enumFromJson(j, value, AutoPathNames); }
void to_json(json& j, ReplacementOperation value) { enumToJson(j, value, OperationNames); }
void from_json(const json& j, ReplacementOperation& value) { enumFromJson(j, value, OperationNames); }
void to_json(json& j, ReplacementShift value) { enumToJson(j, value, ShiftNames); }
void from_json(const json& j, ReplacementShift& value) { enumFromJson(j, value, ShiftNames); }

namespace {

// The value of key, or fallback when the key is absent; a non-object, or a value of
// another type, throws the library's type error.
template <typename T> T valueOr(const json& j, const char* key, const T& fallback) { return j.value(key, fallback); }

std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string lowerCase(std::string text) {
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Byte-wise: '?' one character, '*' any run including none.
bool wildcardMatch(std::string_view wildcard, std::string_view text) {
    // Greedy with one point of return: starW is the last star seen and starT the place where its
    // run ends. On a mismatch the star takes one more character and matching resumes after it. For
    // "a*c" on "abcc" the star first takes nothing, then "b", then "bc". A slash is not special,
    // so a star crosses folders, and case counts.
    size_t w = 0;
    size_t t = 0;
    size_t starW = std::string_view::npos;
    size_t starT = 0;
    while (t < text.size()) {
        if (w < wildcard.size() && (wildcard[w] == '?' || (wildcard[w] != '*' && wildcard[w] == text[t]))) {
            ++w;
            ++t;
        } else if (w < wildcard.size() && wildcard[w] == '*') {
            starW = w++;
            starT = t;
        } else if (starW != std::string_view::npos) {
            w = starW + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest, as in "a*" on "a".
    while (w < wildcard.size() && wildcard[w] == '*') {
        ++w;
    }
    return w == wildcard.size();
}

// True when a relative path ('/' separators) stays inside the root: not absolute, and
// no ".." climbs above where it started ("x/../b" stays inside).
bool staysInsideRoot(const std::string& path) {
    if (path.empty() || path.front() == '/' || std::filesystem::path(path).has_root_path()) {
        return false;
    }
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view component(path.data() + start, end - start);
        if (component == "..") {
            // "a/../../b" goes 1, 0, -1 and is refused at the second "..", whatever follows it.
            if (--depth < 0) {
                return false;
            }
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// Compares the last four characters without regard to case, so only list entries of exactly four
// lower-case characters can match. removeKnownExtension cuts off the same four.
bool hasKnownExtension(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    const std::string extension = lowerCase(path.substr(path.size() - 4));
    return std::find(ReplacementKnownExtensions.begin(), ReplacementKnownExtensions.end(), extension) !=
           ReplacementKnownExtensions.end();
}

// The key an image file's name gives under the automatic naming scheme, or empty.
std::string automaticKey(ReplacementAutoPath autoPath, const std::string& fileName) {
    switch (autoPath) {
    case ReplacementAutoPath::VE64: {
        // The first dot ends the key, so "1A2B.x.abc" gives "1a2b". A name that starts with a dot
        // gives an empty key, which resolvePaths skips.
        const size_t dot = fileName.find('.');
        return dot == std::string::npos ? std::string() : lowerCase(fileName.substr(0, dot));
    }
    case ReplacementAutoPath::Rice: {
        // The key lies between the first '#' and the last '_': "NAME#1A2B#3#0_ALL.abc" gives
        // "1a2b#3#0".
        const size_t hashMark = fileName.find('#');
        const size_t underscore = fileName.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || underscore <= hashMark) {
            return {};
        }
        return lowerCase(fileName.substr(hashMark + 1, underscore - hashMark - 1));
    }
    }
    return {};
}

} // namespace

void to_json(json& j, const ReplacementConfiguration& value) {
    // The version written is the constant 3, not the member, in step with from_json.
    j = json{{"autoPath", value.autoPath},
             {"configurationVersion", 3},
             {"defaultOperation", value.defaultOperation},
             {"defaultShift", value.defaultShift},
             {"hashVersion", value.hashVersion}};
}

void from_json(const json& j, ReplacementConfiguration& value) {
    // A file without a version counts as version 1, so with no defaultShift it gets None, where a
    // version 3 file gets Half.
    const uint32_t fileVersion = valueOr<uint32_t>(j, "configurationVersion", 1);
    value.autoPath = valueOr(j, "autoPath", ReplacementAutoPath::VE64);
    value.defaultOperation = valueOr(j, "defaultOperation", ReplacementOperation::Stream);
    value.defaultShift = valueOr(j, "defaultShift", fileVersion > 2 ? ReplacementShift::Half : ReplacementShift::None);
    value.hashVersion = valueOr<uint32_t>(j, "hashVersion", 1);
    // Read files become the current version; theirs only chose the default shift.
    value.configurationVersion = 3;
}

void to_json(json& j, const ReplacementHashes& value) { j = json{{"ve64", value.ve64}, {"rice", value.rice}}; }

void from_json(const json& j, ReplacementHashes& value) {
    // "ve64v1" is the second choice and is not written back. Both keys are read each time, so a
    // value of the wrong type in it throws even when "ve64" is present.
    value.ve64 = valueOr<std::string>(j, "ve64", valueOr<std::string>(j, "ve64v1", ""));
    value.rice = valueOr<std::string>(j, "rice", "");
}

void to_json(json& j, const ReplacementTexture& value) {
    j = json{{"path", value.path}, {"hashes", value.hashes}};
    // Auto is left out, and from_json puts it back for an absent key, so a round trip keeps it.
    if (value.operation != ReplacementOperation::Auto) {
        j["operation"] = value.operation;
    }
    if (value.shift != ReplacementShift::Auto) {
        j["shift"] = value.shift;
    }
}

void from_json(const json& j, ReplacementTexture& value) {
    value.path = valueOr<std::string>(j, "path", "");
    value.hashes = valueOr(j, "hashes", ReplacementHashes{});
    value.operation = valueOr(j, "operation", ReplacementOperation::Auto);
    value.shift = valueOr(j, "shift", ReplacementShift::Auto);
}

void to_json(json& j, const ReplacementOperationFilter& value) {
    j = json{{"wildcard", value.wildcard}, {"operation", value.operation}};
}

void from_json(const json& j, ReplacementOperationFilter& value) {
    // Paths are matched with '/' separators, so a backslash in a wildcard is a separator too, not
    // an escape.
    value.wildcard = forwardSlashes(valueOr<std::string>(j, "wildcard", ""));
    value.operation = valueOr(j, "operation", ReplacementOperation::Stream);
}

void to_json(json& j, const ReplacementShiftFilter& value) {
    j = json{{"wildcard", value.wildcard}, {"shift", value.shift}};
}

void from_json(const json& j, ReplacementShiftFilter& value) {
    value.wildcard = forwardSlashes(valueOr<std::string>(j, "wildcard", ""));
    value.shift = valueOr(j, "shift", ReplacementShift::Half);
}

void to_json(json& j, const ReplacementDatabase& value) {
    j = json{{"configuration", value.config},
             {"textures", value.textures},
             {"operationFilters", value.operationFilters},
             {"shiftFilters", value.shiftFilters},
             {"extraFiles", value.extraFiles}};
}

void from_json(const json& j, ReplacementDatabase& value) {
    value.config = valueOr(j, "configuration", ReplacementConfiguration{});
    value.textures = valueOr(j, "textures", std::vector<ReplacementTexture>{});
    value.operationFilters = valueOr(j, "operationFilters", std::vector<ReplacementOperationFilter>{});
    value.shiftFilters = valueOr(j, "shiftFilters", std::vector<ReplacementShiftFilter>{});
    value.extraFiles = valueOr(j, "extraFiles", std::vector<std::string>{});
    // Has to follow the assignment of textures, since the index is not part of the JSON.
    value.buildHashMaps();
}

bool readReplacementDatabase(std::string_view text, ReplacementDatabase& database, std::string& error) {
    try {
        // A syntax error leaves database untouched. Members are assigned one after another,
        // though, so after a type error it can hold new and old values side by side; do not use it
        // when false comes back.
        json::parse(text.begin(), text.end()).get_to(database);
        return true;
    } catch (const json::exception& e) {
        error = e.what();
        return false;
    }
}

std::string writeReplacementDatabase(const ReplacementDatabase& database, int indent) {
    // Bytes that are not valid UTF-8 are replaced instead of throwing. A negative indent gives a
    // single line.
    return json(database).dump(indent, ' ', false, json::error_handler_t::replace);
}

// Entries are matched by numeric hash, not by text, so "1A" and "001a" are the same one. A known
// hash is overwritten in place and keeps its index. textureHashMap must be current before the
// call.
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const uint64_t hash = stringToHash(texture.hashes.ve64);
    const auto found = textureHashMap.find(hash);
    if (found != textureHashMap.end()) {
        textures[found->second] = texture;
        return found->second;
    }
    const uint32_t index = static_cast<uint32_t>(textures.size());
    textures.push_back(texture);
    textureHashMap[hash] = index;
    return index;
}

// Returns a copy; an unknown hash gives a default entry, not an error.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto found = textureHashMap.find(hash);
    return found == textureHashMap.end() ? ReplacementTexture{} : textures[found->second];
}

void ReplacementDatabase::buildHashMaps() {
    textureHashMap.clear();
    for (uint32_t i = 0; i < textures.size(); ++i) {
        // An empty text would be filed under hash 0. With a repeated hash the last entry wins
        // here, whereas resolvePaths keeps the first one that finds a file.
        if (!textures[i].hashes.ve64.empty()) {
            textureHashMap[stringToHash(textures[i].hashes.ve64)] = i;
        }
    }
}

namespace {

// Auto gives the default, then every filter whose wildcard matches the whole path
// replaces it: the last match wins.
template <typename Value, typename Filter>
Value resolveWith(const std::string& relativePath, Value value, Value defaultValue, const std::vector<Filter>& filters,
                  Value Filter::*field) {
    // An explicit value skips the filters. Auto held by the default or by a filter is handed back
    // as it is.
    if (value != Value::Auto) {
        return value;
    }
    Value result = defaultValue;
    for (const Filter& filter : filters) {
        if (wildcardMatch(filter.wildcard, relativePath)) {
            result = filter.*field;
        }
    }
    return result;
}

} // namespace

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    return resolveWith(relativePath, operation, config.defaultOperation, operationFilters,
                       &ReplacementOperationFilter::operation);
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    return resolveWith(relativePath, shift, config.defaultShift, shiftFilters, &ReplacementShiftFilter::shift);
}

// Works from the stored databaseOperation, so it can run again after filters or defaults change.
// Every entry is recomputed, whatever its directoryIndex, and a set of preload paths collected
// earlier is not updated.
void ReplacementDatabase::resolveOperations(ReplacementResolvedPaths& resolvedPaths) const {
    for (auto& [hash, resolved] : resolvedPaths) {
        resolved.resolvedOperation = resolveOperation(resolved.relativePath, resolved.databaseOperation);
    }
}

void ReplacementDatabase::resolveShifts(ReplacementResolvedPaths& resolvedPaths) const {
    for (auto& [hash, resolved] : resolvedPaths) {
        resolved.resolvedShift = resolveShift(resolved.relativePath, resolved.databaseShift);
    }
}

// Takes two passes: the first indexes the directory's files by automatic key, the second looks for
// a file for each entry. Hashes already in resolvedPaths stay, so the directory resolved first has
// priority. preloadPaths may be null.
void ReplacementDatabase::resolvePaths(const FileSystem& fileSystem, uint32_t directoryIndex,
                                       ReplacementResolvedPaths& resolvedPaths,
                                       std::unordered_set<std::string>* preloadPaths) const {
    std::unordered_map<std::string, std::string> automaticPaths;
    for (FileSystemIterator it = fileSystem.begin(), end = fileSystem.end(); !(it == end); ++it) {
        const std::string path = forwardSlashes(*it);
        if (!hasKnownExtension(path)) {
            continue;
        }
        const size_t slash = path.rfind('/');
        const std::string key =
            automaticKey(config.autoPath, slash == std::string::npos ? path : path.substr(slash + 1));
        if (!key.empty()) {
            // Folders do not count in the key; of several files that share one, the last visited
            // stays.
            automaticPaths[key] = path;
        }
    }

    const auto add = [&](uint64_t hash, const std::string& path, const ReplacementTexture& texture) {
        if (resolvedPaths.contains(hash)) {
            return;
        }
        ReplacementResolvedPath resolved;
        resolved.directoryIndex = directoryIndex;
        resolved.hash = hash;
        resolved.relativePath = path;
        resolved.resolvedOperation = resolveOperation(path, texture.operation);
        resolved.databaseOperation = texture.operation;
        resolved.resolvedShift = resolveShift(path, texture.shift);
        resolved.databaseShift = texture.shift;
        resolvedPaths.emplace(hash, resolved);
        if (preloadPaths != nullptr && resolved.resolvedOperation == ReplacementOperation::Preload) {
            preloadPaths->insert(path);
        }
    };

    for (const ReplacementTexture& texture : textures) {
        const uint64_t hash = stringToHash(texture.hashes.ve64);
        if (texture.path.empty()) {
            const std::string& key =
                config.autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.ve64;
            // The stored text is looked up as it is, so it has to be in lower case like the keys
            // from automaticKey.
            const auto found = automaticPaths.find(key);
            if (found != automaticPaths.end()) {
                add(hash, found->second, texture);
            }
            continue;
        }
        const std::string base = removeKnownExtension(forwardSlashes(texture.path));
        // The extension given in the database is dropped and the known ones are tried in list
        // order. The first existing file wins, so one entry gives at most one path.
        for (const std::string_view extension : ReplacementKnownExtensions) {
            const std::string candidate = base + std::string(extension);
            // A pack names files inside itself only.
            if (!staysInsideRoot(candidate)) {
                break;
            }
            const std::string canonical = fileSystem.makeCanonical(candidate);
            if (!canonical.empty() && fileSystem.exists(canonical)) {
                add(hash, forwardSlashes(canonical), texture);
                break;
            }
        }
    }
}

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    return hasKnownExtension(path) ? path.substr(0, path.size() - 4) : path;
}

// Parsing stops at the first character that is not a hex digit: "1a#3" gives 26. Text without
// digits gives 0, and more than 64 bits gives the largest value.
uint64_t ReplacementDatabase::stringToHash(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Room for 16 digits and the terminator. 26 becomes "000000000000001a", which stringToHash
    // reads back.
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

} // namespace VE64
