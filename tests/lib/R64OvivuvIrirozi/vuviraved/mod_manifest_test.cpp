/*
 * Checks how manifest text becomes a ModManifest, and how a single dependency string is split. One
 * small manifest that parses as it stands is the base: the helpers copy it, change or remove a
 * key, dump it to text and hand the bytes to the parser, so a failing row differs from accepted
 * text by one deliberate change. Failures are compared as a pair, the error code and the detail
 * string. Successes are compared field by field, including values filled in for absent keys and
 * the treatment of repeated ids. The tests share only this constant base and can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recomp/mod_context.h"

using nlohmann::json;
using recomp::mods::ConfigOptionEnum;
using recomp::mods::ConfigOptionNumber;
using recomp::mods::ConfigOptionType;
using recomp::mods::ModManifest;
using recomp::mods::ModOpenError;

namespace {

// nlohmann::json turns a braced list into an object when each element is a pair that starts with a
// string, and into an array otherwise. The outer list therefore becomes an object, while
// {"someone"} becomes a one-element array. Every helper copies this value, so a key added here
// reaches all the tests, and one removed here makes rows fail for the wrong reason.
const json minimal = {
    {"game_id", "quillmoor"}, {"id", "mod_a"},          {"display_name", "Mod A"},
    {"version", "1.2.3"},     {"authors", {"someone"}}, {"minimum_recomp_version", "0.1.0"},
};

// The braces select the iterator-range constructor, since iterators do not convert to char. The
// result has exactly text.size() bytes, with no terminating null.
std::vector<char> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The detail string is passed straight through, so a caller can preset it and see whether the
// parser wrote to it.
ModOpenError parse(const std::string& text, ModManifest& manifest, std::string& detail) {
    return recomp::mods::parse_manifest(manifest, bytes_of(text), detail);
}

// Taking a vector makes "options" an array even for one element. A braced list written directly as
// json could turn into an object instead.
json with_options(const std::vector<json>& options) {
    json manifest = minimal;
    manifest["config_schema"] = json::object();
    manifest["config_schema"]["options"] = options;
    return manifest;
}

// update() overwrites equal keys, so extra can replace the id, name or type as well as add fields.
// Without extra an Enum has no "options" list, which some rows depend on.
json option(const char* type, const json& extra = json::object()) {
    json o = {{"id", "opt"}, {"name", "Option"}, {"type", type}};
    o.update(extra);
    return o;
}

} // namespace

// The detail holds the key when a field is missing or has the wrong type, and the offending text
// itself when a version or dependency string is malformed. The two faults of the whole document
// leave it as it was.
TEST(ModManifest, FaultsNameTheKeyOrValue) {
    struct Case {
        std::string name;
        std::string text;
        ModOpenError error;
        std::string detail;
    };
    // The merge is shallow: a patched key replaces its whole former value, so an "authors" patch
    // drops "someone" rather than appending to it.
    const auto patched = [](const json& patch) {
        json manifest = minimal;
        manifest.update(patch);
        return manifest.dump();
    };
    // Erasing a key that is not in the base does nothing, so a misspelt key would give a manifest
    // that parses and a failing row.
    const auto without = [](const char* key) {
        json manifest = minimal;
        manifest.erase(key);
        return manifest.dump();
    };
    // Several rows sit close to an accepted form. "1.0" has two parts where "1.2.3" has three. A
    // precision of 2.0 is dumped with its fraction and read back as a floating-point number, so it
    // is refused although its value is whole. An enum default must be the text of a choice, so the
    // index 0 is a type error, while "x" with no choices is an invalid default. An option that is
    // not an object is reported as lacking "id".
    const std::vector<Case> cases{
        {"not json", "{ \"id\": ", ModOpenError::ManifestParseFailed, "unchanged"},
        {"array root", "[1, 2]", ModOpenError::InvalidManifestSchema, "unchanged"},
        {"no game", without("game_id"), ModOpenError::MissingManifestField, "game_id"},
        {"no authors", without("authors"), ModOpenError::MissingManifestField, "authors"},
        {"no minimum version", without("minimum_recomp_version"), ModOpenError::MissingManifestField,
         "minimum_recomp_version"},
        {"enabled as number", patched({{"enabled_by_default", 1}}), ModOpenError::IncorrectManifestFieldType,
         "enabled_by_default"},
        {"null description", patched({{"description", nullptr}}), ModOpenError::IncorrectManifestFieldType,
         "description"},
        {"author not text", patched({{"authors", {"a", 2}}}), ModOpenError::IncorrectManifestFieldType, "authors"},
        {"bad version", patched({{"version", "1.0"}}), ModOpenError::InvalidVersionString, "1.0"},
        {"bad minimum version", patched({{"minimum_recomp_version", "x"}}),
         ModOpenError::InvalidMinimumRecompVersionString, "x"},
        {"id with digit first", patched({{"dependencies", {"1a"}}}), ModOpenError::InvalidDependencyString, "1a"},
        {"id with hyphen", patched({{"optional_dependencies", {"a-b:1.0.0"}}}), ModOpenError::InvalidDependencyString,
         "a-b:1.0.0"},
        {"two colons", patched({{"dependencies", {"a:1.0.0:2"}}}), ModOpenError::InvalidDependencyString, "a:1.0.0:2"},
        {"empty dependency", patched({{"dependencies", {""}}}), ModOpenError::InvalidDependencyString, ""},
        {"dependency not text", patched({{"dependencies", {3}}}), ModOpenError::IncorrectManifestFieldType,
         "dependencies"},
        {"libraries as array", patched({{"native_libraries", json::array()}}), ModOpenError::IncorrectManifestFieldType,
         "native_libraries"},
        {"library exports not text", patched({{"native_libraries", {{"a", {1}}}}}),
         ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"schema as array", patched({{"config_schema", json::array()}}), ModOpenError::IncorrectManifestFieldType,
         "config_schema"},
        {"schema without options", patched({{"config_schema", json::object()}}), ModOpenError::MissingConfigSchemaField,
         "options"},
        {"options as object", patched({{"config_schema", {{"options", json::object()}}}}),
         ModOpenError::IncorrectManifestFieldType, "options"},
        {"option not object", with_options({1}).dump(), ModOpenError::MissingConfigSchemaField, "id"},
        {"option without name", with_options({{{"id", "o"}, {"type", "Enum"}}}).dump(),
         ModOpenError::MissingConfigSchemaField, "name"},
        {"lower-case type", with_options({option("number")}).dump(), ModOpenError::IncorrectConfigSchemaType, "type"},
        {"enum default not a choice", with_options({option("Enum", {{"default", "x"}})}).dump(),
         ModOpenError::InvalidConfigSchemaDefault, "default"},
        {"enum default as number", with_options({option("Enum", {{"options", {"a"}}, {"default", 0}})}).dump(),
         ModOpenError::IncorrectConfigSchemaType, "default"},
        {"fractional precision", with_options({option("Number", {{"precision", 2.0}})}).dump(),
         ModOpenError::IncorrectConfigSchemaType, "precision"},
        {"min as text", with_options({option("Number", {{"min", "5"}})}).dump(),
         ModOpenError::IncorrectConfigSchemaType, "min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModManifest manifest;
        // The preset matters both ways: the first two rows expect it untouched, and the empty
        // dependency row expects "", so a parser that never wrote the detail would fail there.
        std::string detail = "unchanged";
        EXPECT_EQ(parse(c.text, manifest, detail), c.error);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST(ModManifest, IdsThatCannotBeAFileNameAreRefused) {
    // The last two ids give their length explicitly. Without it, the literal with the embedded
    // null would end at the null and test plain "a". The dump escapes control characters, so they
    // reach the parser as part of valid JSON.
    const std::vector<std::string> ids{
        "../x", "a/b", "a\\b", ".", "..", "*", "", "c:d", std::string("a\x01", 2), std::string("a\0b", 3)};
    for (const std::string& id : ids) {
        // PrintToString escapes unprintable characters, so the trace shows which id failed.
        SCOPED_TRACE(testing::PrintToString(id));
        json manifest = minimal;
        manifest["id"] = id;
        ModManifest out;
        std::string detail;
        EXPECT_EQ(parse(manifest.dump(), out, detail), ModOpenError::InvalidManifestSchema);
        // The detail is the key here, not the refused value, unlike a malformed dependency string.
        EXPECT_EQ(detail, "id");
    }
}

TEST(ModManifest, MinimalManifestTakesTheDefaults) {
    ModManifest manifest;
    std::string detail;
    // A fatal check, because the fields below mean nothing after a failed parse.
    ASSERT_EQ(parse(minimal.dump(), manifest, detail), ModOpenError::Good);
    // The single "game_id" string becomes a list with one entry.
    EXPECT_EQ(manifest.mod_game_ids, std::vector<std::string>{"quillmoor"});
    EXPECT_EQ(manifest.mod_id, "mod_a");
    EXPECT_EQ(manifest.authors, std::vector<std::string>{"someone"});
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(manifest.version, (recomp::Version{1, 2, 3, {}}));
    EXPECT_EQ(manifest.minimum_recomp_version, (recomp::Version{0, 1, 0, {}}));
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_TRUE(manifest.description.empty());
    EXPECT_TRUE(manifest.dependencies.empty());
    EXPECT_TRUE(manifest.native_libraries.empty());
    EXPECT_TRUE(manifest.config_schema.options.empty());
}

TEST(ModManifest, DependenciesLibrariesAndOptions) {
    json text = minimal;
    text["enabled_by_default"] = false;
    text["dependencies"] = {"a", "b:1.2.0-rc", "a:2.0.0"};
    text["optional_dependencies"] = {"*", "."};
    text["native_libraries"] = {{"b", json::array()}, {"a", {"f"}}};
    // The elements of the list are objects, not string-led pairs, so the list stays an array. It
    // holds an Enum without choices, a Number, an Enum with a default, and a String that repeats
    // the id "speed".
    text["config_schema"] = {
        {"options",
         {option("Enum"),
          {{"id", "speed"},
           {"name", "Speed"},
           {"type", "Number"},
           {"min", 5},
           {"max", 7.5},
           {"precision", 2},
           {"percent", true},
           {"default", 6}},
          {{"id", "colour"}, {"name", "Colour"}, {"type", "Enum"}, {"options", {"red", "green"}}, {"default", "green"}},
          {{"id", "speed"}, {"name", "Again"}, {"type", "String"}, {"default", "s"}}}}};
    ModManifest manifest;
    std::string detail;
    ASSERT_EQ(parse(text.dump(), manifest, detail), ModOpenError::Good) << detail;
    EXPECT_FALSE(manifest.enabled_by_default);

    struct Dep {
        std::string id;
        recomp::Version version;
        bool optional;
    };
    // Required dependencies come first, then optional ones, each group in the order of the text.
    // An entry without a colon gets version 0.0.0, and "b:1.2.0-rc" splits into the id "b" and
    // 1.2.0 with the suffix "-rc", hyphen included.
    const std::vector<Dep> deps{{"a", {0, 0, 0, {}}, false},
                                {"b", {1, 2, 0, "-rc"}, false},
                                {"a", {2, 0, 0, {}}, false},
                                {"*", {0, 0, 0, {}}, true},
                                {".", {0, 0, 0, {}}, true}};
    ASSERT_EQ(manifest.dependencies.size(), deps.size());
    for (size_t i = 0; i < deps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manifest.dependencies[i].mod_id, deps[i].id);
        EXPECT_EQ(manifest.dependencies[i].version, deps[i].version);
        EXPECT_EQ(manifest.dependencies[i].optional, deps[i].optional);
    }
    EXPECT_EQ(manifest.dependencies_by_id.at("a"), 0u); // the first of the two

    ASSERT_EQ(manifest.native_libraries.size(), 2u); // byte order of the names
    EXPECT_EQ(manifest.native_libraries[0].name, "a");
    EXPECT_EQ(manifest.native_libraries[0].exports, std::vector<std::string>{"f"});
    EXPECT_EQ(manifest.native_libraries[1].name, "b");

    const auto& options = manifest.config_schema.options;
    ASSERT_EQ(options.size(), 4u); // the repeated id is kept
    // The Number at index 1 keeps the id; the String at index 3 can be reached only through the
    // list.
    EXPECT_EQ(manifest.config_schema.options_by_id.at("speed"), 1u);
    const auto& empty_enum = std::get<ConfigOptionEnum>(options[0].variant);
    EXPECT_TRUE(empty_enum.options.empty());
    // The index is 0 even though there are no choices, so a user of default_value must check that
    // the list is not empty before indexing with it.
    EXPECT_EQ(empty_enum.default_value, 0u);
    ASSERT_EQ(options[1].type, ConfigOptionType::Number);
    const auto& number = std::get<ConfigOptionNumber>(options[1].variant);
    EXPECT_EQ(number.min, 5.0);
    EXPECT_EQ(number.max, 7.5);
    // No "step" was given, so it is 0.
    EXPECT_EQ(number.step, 0.0);
    EXPECT_EQ(number.precision, 2);
    EXPECT_TRUE(number.percent);
    EXPECT_EQ(number.default_value, 6.0);
    // The default is stored as a position: "green" is the second of {"red", "green"}, hence 1.
    EXPECT_EQ(std::get<ConfigOptionEnum>(options[2].variant).default_value, 1u);
    EXPECT_EQ(options[3].type, ConfigOptionType::String);
}

TEST(ModManifest, DependencyStringLeavesItsOutputOnFailure) {
    // Distinct values in all members make any partial write visible. The id half of "a:1.0" is
    // well formed and only the version is too short, so the id must not be stored before the
    // version has been accepted.
    recomp::mods::Dependency dependency{"kept", {9, 9, 9, {}}, true};
    EXPECT_FALSE(recomp::mods::parse_dependency("a:1.0", dependency));
    EXPECT_EQ(dependency.mod_id, "kept");
    ASSERT_TRUE(recomp::mods::parse_dependency("_x9:3.4.5", dependency));
    EXPECT_EQ(dependency.mod_id, "_x9");
    EXPECT_EQ(dependency.version, (recomp::Version{3, 4, 5, {}}));
    EXPECT_TRUE(dependency.optional); // set by the caller, not here
}
