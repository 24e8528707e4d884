// "mod.json": a mod's identity, versions, dependencies, native libraries and the
// options it offers, and the texts of the open errors.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "recomp/mod_context.h"

namespace recomp::mods {

namespace {

using json = nlohmann::json;

// The lookup is case-sensitive, and None has no entry, so a manifest that writes "None" is
// rejected like any unknown type.
const std::unordered_map<std::string, ConfigOptionType> config_option_map{
    {"Enum", ConfigOptionType::Enum},
    {"Number", ConfigOptionType::Number},
    {"String", ConfigOptionType::String},
};

// Plain range tests instead of the <cctype> functions, whose answer depends on the locale and
// which must not be given a negative char.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts the two special ids "." and "*", or an identifier that starts with a letter or
// underscore. "my_mod2" passes; "2mod" and "my-mod" do not.
bool is_valid_dependency_id(const std::string& id) {
    if (id == "." || id == "*") {
        return true;
    }
    if (id.empty() || !(id[0] == '_' || is_ascii_letter(id[0]))) {
        return false;
    }
    for (const char c : id) {
        if (!(c == '_' || is_ascii_letter(c) || is_ascii_digit(c))) {
            return false;
        }
    }
    return true;
}

// The id names the mod's configuration file and a saves subfolder, so it must be a
// plain file name on every platform.
bool is_usable_mod_id(const std::string& id) {
    if (id.empty() || id == "." || id == ".." || id == "*") {
        return false;
    }
    for (const char c : id) {
        // Where char is signed, the bytes of a UTF-8 name are negative and would fall below 0x20;
        // the cast keeps non-ASCII ids acceptable.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// One reader per key kind; each answers Good, or the error with error_param set.
struct KeyReader {
    // A reference, so the JSON value must outlive the reader and any pointer that find() hands
    // out.
    const json& object;
    // The caller's string. Being a reference, it can be written from the const methods and by
    // parse_dependencies.
    std::string& error_param;
    ModOpenError missing;    // for a required key that is absent
    ModOpenError wrong_type; // for a present key of another JSON type

    // Null when the key is absent and not required (out keeps its default).
    template <typename Check>
    ModOpenError find(const char* key, bool required, Check&& check, const json*& found) const {
        found = nullptr;
        // A key whose value is JSON null counts as present, so it ends in wrong_type rather than
        // being treated as absent.
        const auto it = object.find(key);
        if (it == object.end()) {
            if (required) {
                error_param = key;
                return missing;
            }
            return ModOpenError::Good;
        }
        if (!check(*it)) {
            error_param = key;
            return wrong_type;
        }
        // Points into the parsed document instead of copying, so it stays valid as long as that
        // document is unchanged.
        found = &*it;
        return ModOpenError::Good;
    }

    // Reads the key as T when check accepts its JSON value.
    template <typename T, typename Check>
    ModOpenError value(const char* key, bool required, Check&& check, T& out) const {
        const json* found = nullptr;
        const ModOpenError error = find(key, required, check, found);
        // found is null both when the key is absent and when the check failed. In either case out
        // keeps the value it came in with, which is how defaults survive.
        if (found != nullptr) {
            // The check has already accepted the JSON type, so the conversion does not throw.
            out = found->get<T>();
        }
        return error;
    }

    ModOpenError string(const char* key, bool required, std::string& out) const {
        return value(
            key, required, [](const json& v) { return v.is_string(); }, out);
    }
    ModOpenError strings(const char* key, bool required, std::vector<std::string>& out) const {
        return value(key, required, is_string_array, out);
    }
    // Takes integers as well as fractions, so "min": 1 is read as 1.0.
    ModOpenError number(const char* key, double& out) const {
        return value(
            key, false, [](const json& v) { return v.is_number(); }, out);
    }
    ModOpenError boolean(const char* key, bool& out) const {
        return value(
            key, false, [](const json& v) { return v.is_boolean(); }, out);
    }

    // An empty array passes. One element of another type rejects the whole array, so
    // get<std::vector<std::string>>() can follow without a further test.
    static bool is_string_array(const json& v) {
        if (!v.is_array()) {
            return false;
        }
        for (const json& element : v) {
            if (!element.is_string()) {
                return false;
            }
        }
        return true;
    }
};

// Leaves the enclosing function with the first error, so it fits only functions that return
// ModOpenError. The variable lives in the if statement, which lets the macro be used many times in
// one scope.
#define QMR_TRY(expr)                                                                                                  \
    if (const ModOpenError try_error = (expr); try_error != ModOpenError::Good) {                                      \
        return try_error;                                                                                              \
    }

// The caller picks the error, since the mod's own version and the minimum version fail
// differently. error_param receives the faulty text, not the name of the key.
ModOpenError parse_version(const std::string& text, ModOpenError failure, Version& out, std::string& error_param) {
    if (!Version::from_string(text, out)) {
        error_param = text;
        return failure;
    }
    return ModOpenError::Good;
}

// Called once for the required list and once for the optional one; both append to the same vector.
// An absent key leaves texts empty and adds nothing.
ModOpenError parse_dependencies(const KeyReader& keys, const char* key, bool optional, ModManifest& ret) {
    std::vector<std::string> texts;
    QMR_TRY(keys.strings(key, false, texts));
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, dependency)) {
            keys.error_param = text;
            return ModOpenError::InvalidDependencyString;
        }
        dependency.optional = optional;
        // The size before the push is the position the dependency is about to take. It must be
        // recorded first, as the move in the next statement empties mod_id. When an id is listed
        // twice, emplace keeps the first position, so a required entry wins over an optional one.
        ret.dependencies_by_id.emplace(dependency.mod_id, ret.dependencies.size());
        ret.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

// Reads an object from library name to a list of exported names, such as {"mylib": ["init",
// "update"]}. Any wrong type inside it is reported against the whole field. Libraries accepted
// before the bad one stay in ret, which the caller must drop on error.
ModOpenError parse_native_libraries(const json& root, ModManifest& ret, std::string& error_param) {
    const auto found = root.find("native_libraries");
    if (found == root.end()) {
        return ModOpenError::Good;
    }
    const auto fail = [&error_param] {
        error_param = "native_libraries";
        return ModOpenError::IncorrectManifestFieldType;
    };
    if (!found->is_object()) {
        return fail();
    }
    // The parsed object keeps its keys sorted, so the libraries come in byte order.
    for (const auto& [name, exports] : found->items()) {
        if (!KeyReader::is_string_array(exports)) {
            return fail();
        }
        ret.native_libraries.push_back({name, exports.get<std::vector<std::string>>()});
    }
    return ModOpenError::Good;
}

// Reads one element of the options array. The option is built in a local and appended at the end,
// so a failing element adds nothing to the schema.
ModOpenError parse_option(const json& element, ConfigSchema& schema, std::string& error_param) {
    // An element that is not an object has no keys at all, so it is reported as missing its first
    // required one.
    if (!element.is_object()) {
        error_param = "id";
        return ModOpenError::MissingConfigSchemaField;
    }
    // The same reader as for the manifest, but with the config schema errors, so the message tells
    // the user which part of the file is at fault.
    const KeyReader keys{element, error_param, ModOpenError::MissingConfigSchemaField,
                         ModOpenError::IncorrectConfigSchemaType};
    ConfigOption option;
    std::string type;
    QMR_TRY(keys.string("id", true, option.id));
    QMR_TRY(keys.string("name", true, option.name));
    QMR_TRY(keys.string("description", false, option.description));
    QMR_TRY(keys.string("type", true, type));
    const auto known = config_option_map.find(type);
    if (known == config_option_map.end()) {
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    option.type = known->second;
    switch (option.type) {
    // The default is written as text in the manifest but stored as a position in the list. With
    // options ["Low", "High"] and default "High", default_value becomes 1. Without a default the
    // initial value of ConfigOptionEnum stays.
    case ConfigOptionType::Enum: {
        ConfigOptionEnum choices;
        QMR_TRY(keys.strings("options", false, choices.options));
        std::string default_text;
        const json* found_default = nullptr;
        QMR_TRY(keys.find(
            "default", false, [](const json& v) { return v.is_string(); }, found_default));
        if (found_default != nullptr) {
            default_text = found_default->get<std::string>();
            const auto match = std::find(choices.options.begin(), choices.options.end(), default_text);
            // A default that is not in the list is refused, since it has no position to store.
            if (match == choices.options.end()) {
                error_param = "default";
                return ModOpenError::InvalidConfigSchemaDefault;
            }
            choices.default_value = static_cast<uint32_t>(match - choices.options.begin());
        }
        // Moved last, because the position above is computed from the iterators of
        // choices.options.
        option.variant = std::move(choices);
        break;
    }
    // No key is required here; each absent one keeps the initial value from ConfigOptionNumber.
    case ConfigOptionType::Number: {
        ConfigOptionNumber number;
        QMR_TRY(keys.number("min", number.min));
        QMR_TRY(keys.number("max", number.max));
        QMR_TRY(keys.number("step", number.step));
        const json* precision = nullptr;
        // Accepts signed and unsigned integers alike, but not 2.0, which the parser stores as a
        // floating-point number.
        QMR_TRY(keys.find(
            "precision", false, [](const json& v) { return v.is_number_integer(); }, precision));
        if (precision != nullptr) {
            // The low 32 bits, as a signed value.
            const uint64_t bits = precision->is_number_unsigned() ? precision->get<uint64_t>()
                                                                  : static_cast<uint64_t>(precision->get<int64_t>());
            // The parser keeps negative integers as signed and the others as unsigned, so each is
            // read in its own type before the cut. -1 stays -1, and 4294967297 becomes 1.
            number.precision = static_cast<int32_t>(static_cast<uint32_t>(bits));
        }
        QMR_TRY(keys.boolean("percent", number.percent));
        QMR_TRY(keys.number("default", number.default_value));
        option.variant = number;
        break;
    }
    case ConfigOptionType::String: {
        ConfigOptionString text;
        QMR_TRY(keys.string("default", false, text.default_value));
        option.variant = std::move(text);
        break;
    }
    // The map has no entry for None, so the lookup above never selects it; the case keeps the
    // switch complete.
    case ConfigOptionType::None:
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    // The id is copied into the index before the option is moved away, and the current size is the
    // position the option is about to get.
    schema.options_by_id.emplace(option.id, schema.options.size());
    schema.options.push_back(std::move(option));
    return ModOpenError::Good;
}

// No "config_schema" means a mod without options, which is fine. Once the object is there it must
// hold an "options" array, though the array may be empty.
ModOpenError parse_config_schema(const json& root, ConfigSchema& schema, std::string& error_param) {
    const auto found = root.find("config_schema");
    if (found == root.end()) {
        return ModOpenError::Good;
    }
    if (!found->is_object()) {
        error_param = "config_schema";
        return ModOpenError::IncorrectManifestFieldType;
    }
    const auto options = found->find("options");
    if (options == found->end()) {
        error_param = "options";
        return ModOpenError::MissingConfigSchemaField;
    }
    if (!options->is_array()) {
        error_param = "options";
        return ModOpenError::IncorrectManifestFieldType;
    }
    for (const json& element : *options) {
        QMR_TRY(parse_option(element, schema, error_param));
    }
    return ModOpenError::Good;
}

} // namespace

// Splits at the first colon: "my_mod:1.2.0" gives the id "my_mod" and version 1.2.0. Without a
// colon, find returns npos, substr takes the whole text as the id and the version stays 0.0.0. out
// is written only on success.
bool parse_dependency(const std::string& text, Dependency& out) {
    const size_t colon = text.find(':');
    const std::string id = text.substr(0, colon);
    Version version{0, 0, 0, {}};
    if (colon != std::string::npos && !Version::from_string(text.substr(colon + 1), version)) {
        return false;
    }
    if (!is_valid_dependency_id(id)) {
        return false;
    }
    out.mod_id = id;
    out.version = version;
    return true;
}

// Reads the fields in a fixed order and stops at the first error, so one problem is reported at a
// time. ret is filled along the way and may be half complete after a failure; use it only when the
// result is Good. error_param is left alone when the text does not parse or the root is not an
// object.
ModOpenError parse_manifest(ModManifest& ret, const std::vector<char>& manifest_data, std::string& error_param) {
    // The last two arguments turn exceptions and comments off. Malformed text, including a
    // manifest with comments, comes back as a discarded value, tested next.
    const json root = json::parse(manifest_data.begin(), manifest_data.end(), nullptr, false, false);
    if (root.is_discarded()) {
        return ModOpenError::ManifestParseFailed;
    }
    if (!root.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }
    const KeyReader keys{root, error_param, ModOpenError::MissingManifestField,
                         ModOpenError::IncorrectManifestFieldType};
    std::string game_id, version, minimum_version;
    QMR_TRY(keys.string("game_id", true, game_id));
    QMR_TRY(keys.string("id", true, ret.mod_id));
    // An empty string passes the type check above, so it is caught here and reported as a schema
    // error rather than a missing field.
    if (!is_usable_mod_id(ret.mod_id)) {
        error_param = "id";
        return ModOpenError::InvalidManifestSchema;
    }
    QMR_TRY(keys.string("display_name", true, ret.display_name));
    QMR_TRY(keys.string("description", false, ret.description));
    QMR_TRY(keys.string("short_description", false, ret.short_description));
    QMR_TRY(keys.string("version", true, version));
    QMR_TRY(parse_version(version, ModOpenError::InvalidVersionString, ret.version, error_param));
    QMR_TRY(keys.strings("authors", true, ret.authors));
    QMR_TRY(keys.string("minimum_recomp_version", true, minimum_version));
    QMR_TRY(parse_version(minimum_version, ModOpenError::InvalidMinimumRecompVersionString, ret.minimum_recomp_version,
                          error_param));
    // Set before the read, because an absent key leaves the value untouched.
    ret.enabled_by_default = true;
    QMR_TRY(keys.boolean("enabled_by_default", ret.enabled_by_default));
    // Required dependencies come first, so their positions are the ones kept for ids that appear
    // in both lists.
    QMR_TRY(parse_dependencies(keys, "dependencies", false, ret));
    QMR_TRY(parse_dependencies(keys, "optional_dependencies", true, ret));
    QMR_TRY(parse_native_libraries(root, ret, error_param));
    QMR_TRY(parse_config_schema(root, ret.config_schema, error_param));
    // The manifest names one game, which becomes a list with one element.
    ret.mod_game_ids = {game_id};
    return ModOpenError::Good;
}

#undef QMR_TRY

// There is no default case, so a compiler can warn when a new error lacks a text. A value outside
// the enumeration falls through to the numeric message after the switch.
std::string error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::Good:
        return "Good";
    case ModOpenError::DoesNotExist:
        return "Mod does not exist";
    case ModOpenError::NotAFileOrFolder:
        return "Mod is not a file or folder";
    case ModOpenError::FileReadError:
        return "Error reading mod file(s)";
    case ModOpenError::InvalidZip:
        return "Mod is an invalid zip file";
    case ModOpenError::MissingManifest:
        return "Mod is missing a mod.json";
    case ModOpenError::ManifestParseFailed:
        return "Failed to parse mod's mod.json";
    case ModOpenError::InvalidManifestSchema:
        return "Mod's mod.json has an invalid schema";
    case ModOpenError::IncorrectManifestFieldType:
        return "Incorrect type for field in mod.json";
    case ModOpenError::MissingConfigSchemaField:
        return "Missing required field in config schema in mod.json";
    case ModOpenError::IncorrectConfigSchemaType:
        return "Incorrect type for field in config schema in mod.json";
    case ModOpenError::InvalidConfigSchemaDefault:
        return "Invalid default for option in config schema in mod.json";
    case ModOpenError::InvalidVersionString:
        return "Invalid version string in mod.json";
    case ModOpenError::InvalidMinimumRecompVersionString:
        return "Invalid minimum recomp version string in mod.json";
    case ModOpenError::InvalidDependencyString:
        return "Invalid dependency string in mod.json";
    case ModOpenError::MissingManifestField:
        return "Missing required field in mod.json";
    case ModOpenError::DuplicateMod:
        return "Duplicate mod found";
    case ModOpenError::DifferentGame:
        return "Mod is for a different game";
    }
    return "Unknown mod opening error: " + std::to_string(static_cast<uint32_t>(error));
}

} // namespace recomp::mods
