/*
 * Checks how queued texture pack changes turn into calls on the texture cache. Free functions such
 * as enable_texture_pack only queue an action; the queue is shared by the states here, and the
 * next check_texture_pack_actions call takes what is waiting. That call rebuilds the list from the
 * enabled packs, asking order_index and filename about each mod, and hands it over whole, or
 * clears the cache when the list is empty. FakeTextureCache records those calls so the tests can
 * compare both their number and their contents. The last test covers the check that decides
 * whether a config option counts as a pack's own switch.
 */
#include "zorv/renderer/texture_packs.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/no_display.h"

namespace {

using namespace zorv::renderer;
using recomp::mods::ConfigValue;

// The mod order and files the rebuild asks about; ids not listed are unknown to
// the mod system.
std::map<std::string, size_t> mod_order;

// Gives the position from the global map, or no_order for an id it lacks. The rebuild puts such a
// mod ahead of the known ones, which the "stranger" steps below rely on.
size_t order_index(const std::string& id) {
    const auto found = mod_order.find(id);
    return found == mod_order.end() ? recomp::mods::ModContext::no_order : found->second;
}
std::filesystem::path filename(const std::string& id) { return "mods/" + id + ".rtz"; }

// The texture cache's two pack calls, recorded.
struct FakeTextureCache {
    // One element per call, holding the paths in the order they were passed, so a repeated or
    // missing call shows up as well as a wrong order.
    std::vector<std::vector<std::string>> loads;
    int clears = 0;

    void loadReplacementDirectories(const std::vector<VE64::ReplacementDirectory>& directories) {
        std::vector<std::string> paths;
        for (const VE64::ReplacementDirectory& directory : directories) {
            // Only the path is recorded below, so a base path that was set would otherwise go
            // unnoticed.
            EXPECT_TRUE(directory.basePath.empty());
            paths.push_back(directory.path);
        }
        loads.push_back(paths);
    }
    void clearReplacementDirectories() { ++clears; }
};

// The values argument is used for Enum alone, and there only the count matters, since each choice
// has the same text. For another type it is ignored, so callers pass 0.
recomp::mods::ConfigOption option(const std::string& id, recomp::mods::ConfigOptionType type, size_t values) {
    recomp::mods::ConfigOption result;
    result.id = id;
    result.type = type;
    if (type == recomp::mods::ConfigOptionType::Enum) {
        result.variant = recomp::mods::ConfigOptionEnum{std::vector<std::string>(values, "choice"), 1};
    } else {
        result.variant = recomp::mods::ConfigOptionNumber{};
    }
    return result;
}

// The special option sits at index 1 behind another two-value enum. Code that took the first
// option instead of looking up the id would find a well-formed switch there and fail the "three
// values" and "not an enum" cases. The indexes in options_by_id must match the positions in
// options.
recomp::mods::ConfigSchema schema_with(const recomp::mods::ConfigOption& special) {
    recomp::mods::ConfigSchema schema;
    schema.options = {option("other", recomp::mods::ConfigOptionType::Enum, 2), special};
    schema.options_by_id = {{"other", 0}, {special.id, 1}};
    return schema;
}

// The well-formed switch: an enum of exactly two values, where a stored 1 means on and a stored 0
// means off.
const recomp::mods::ConfigSchema pack_switch =
    schema_with(option(std::string(special_option_texture_pack_enabled), recomp::mods::ConfigOptionType::Enum, 2));

class TexturePackActions : public testing::Test {
protected:
    // The mod order is global and one test replaces it, so it is set again before each test.
    void SetUp() override {
        mod_order = {{"early", 0}, {"middle", 1}, {"late", 2}};
        (void)state.apply_queued_actions(); // nothing left over from another test
    }

    // The state holds the lookup functions, not a copy of the order, so a test can change
    // mod_order and have the next rebuild see it.
    TexturePackState state{{order_index, filename}};
    FakeTextureCache cache;
};

// The stored value counts only when the schema holds a well-formed switch. Then just the integer 1
// loads the pack: nothing stored, the double 1.0 and a string all leave it out. Without such a
// switch the pack loads even with a stored 0, because there is nothing for that value to turn off.
TEST_F(TexturePackActions, ThePacksOwnOptionDecidesWhetherAnEnabledPackLoads) {
    struct Case {
        const char* what;
        recomp::mods::ConfigSchema schema;
        ConfigValue stored;
        bool loads;
    };
    const recomp::mods::ConfigSchema three_values =
        schema_with(option(std::string(special_option_texture_pack_enabled), recomp::mods::ConfigOptionType::Enum, 3));
    const recomp::mods::ConfigSchema not_enum = schema_with(
        option(std::string(special_option_texture_pack_enabled), recomp::mods::ConfigOptionType::Number, 0));
    for (const Case& c :
         {Case{"stored 0", pack_switch, uint32_t{0}, false}, Case{"stored 1", pack_switch, uint32_t{1}, true},
          Case{"nothing stored", pack_switch, std::monostate{}, false}, Case{"a double", pack_switch, 1.0, false},
          Case{"a string", pack_switch, std::string("on"), false}, Case{"no schema", {}, uint32_t{0}, true},
          Case{"three values", three_values, uint32_t{0}, true}, Case{"not an enum", not_enum, uint32_t{0}, true}}) {
        SCOPED_TRACE(c.what);
        // A new state for each case keeps the pack enabled by the previous case out of the result.
        // The action queued below reaches it because it is the next state to check the queue.
        TexturePackState fresh({order_index, filename});
        FakeTextureCache fake;
        enable_texture_pack("early", c.schema, c.stored);
        fresh.check_texture_pack_actions(fake);
        // The mod stays enabled either way; only its pack is left out.
        EXPECT_TRUE(fresh.enabled_texture_packs().contains("early"));
        if (c.loads) {
            EXPECT_EQ(fake.loads, (std::vector<std::vector<std::string>>{{"mods/early.rtz"}}));
            EXPECT_EQ(fake.clears, 0);
        } else {
            // The pack left out was the only one, so the list is empty and the cache is cleared
            // instead of being given an empty list.
            EXPECT_TRUE(fake.loads.empty());
            EXPECT_EQ(fake.clears, 1);
        }
    }
}

// The list runs from the highest mod index to the lowest: with early 0, middle 1 and late 2, a
// full list is late, middle, early. The order in which mods were enabled plays no part, so middle
// is enabled last here on purpose.
TEST_F(TexturePackActions, PacksLoadLatestInTheModOrderFirst) {
    enable_texture_pack("early", {}, {});
    // Enabled with its switch off: the mod is known to the state, but its pack is missing from the
    // first list.
    enable_texture_pack("late", pack_switch, uint32_t{0});
    enable_texture_pack("middle", {}, {});
    state.check_texture_pack_actions(cache);
    // Switching the late mod's pack on puts it ahead of the earlier mods' packs.
    secondary_enable_texture_pack("late");
    state.check_texture_pack_actions(cache);
    // Disabled and enabled again with its option on, it loads again.
    recomp::mods::ModHandle late;
    // The id is the only part of the handle filled in, and it is enough to name the pack to
    // disable.
    late.manifest.mod_id = "late";
    disable_texture_pack(late);
    state.check_texture_pack_actions(cache);
    // The stored 1 brings the pack back in this enable; the secondary switch is not used a second
    // time.
    enable_texture_pack("late", pack_switch, uint32_t{1});
    // A mod the mod system does not know sorts before every other.
    enable_texture_pack("stranger", {}, {});
    // Two actions are waiting, yet they lead to a single load call, the fourth.
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.loads, (std::vector<std::vector<std::string>>{
                               {"mods/middle.rtz", "mods/early.rtz"},
                               {"mods/late.rtz", "mods/middle.rtz", "mods/early.rtz"},
                               {"mods/middle.rtz", "mods/early.rtz"},
                               {"mods/stranger.rtz", "mods/late.rtz", "mods/middle.rtz", "mods/early.rtz"},
                           }));
    // A reorder rebuilds from the new order.
    mod_order = {{"stranger", 0}, {"late", 1}, {"middle", 2}, {"early", 3}};
    // Changing the map queues nothing by itself, and a check with an empty queue makes no call, so
    // the update has to be requested.
    trigger_texture_pack_update();
    state.check_texture_pack_actions(cache);
    // The new indexes are early 3, middle 2, late 1 and stranger 0, which turns the previous list
    // around.
    EXPECT_EQ(cache.loads.back(),
              (std::vector<std::string>{"mods/early.rtz", "mods/middle.rtz", "mods/late.rtz", "mods/stranger.rtz"}));
    EXPECT_EQ(cache.clears, 0);
}

TEST_F(TexturePackActions, AnEmptyListClearsThePacksAndAnEmptyQueueDoesNothing) {
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.clears, 0);
    EXPECT_TRUE(cache.loads.empty());

    // A reorder with no pack enabled clears once.
    trigger_texture_pack_update();
    state.check_texture_pack_actions(cache);
    // The first check used up the queued update, so this one finds nothing to do and the count
    // stays at 1.
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.clears, 1);

    // Disabling the last pack clears rather than loading an empty list.
    recomp::mods::ModHandle mod;
    mod.manifest.mod_id = "early";
    enable_texture_pack("early", {}, {});
    state.check_texture_pack_actions(cache);
    disable_texture_pack(mod);
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.loads, (std::vector<std::vector<std::string>>{{"mods/early.rtz"}}));
    // One clear came from the reorder without packs and one from disabling the last pack; the load
    // in between added none.
    EXPECT_EQ(cache.clears, 2);
    EXPECT_TRUE(state.enabled_texture_packs().empty());
}

TEST_F(TexturePackActions, EnableReadsTheOptionThroughTheContextItIsGiven) {
    // A mod the context does not hold has no schema: its pack simply loads.
    const recomp::mods::ModContext context;
    // This overload takes the id from the handle and looks for the schema and stored value in the
    // context, where the other tests pass them directly.
    recomp::mods::ModHandle mod;
    mod.manifest.mod_id = "middle";
    enable_texture_pack(context, mod);
    state.check_texture_pack_actions(cache);
    EXPECT_EQ(cache.loads, (std::vector<std::vector<std::string>>{{"mods/middle.rtz"}}));
}

// Message boxes reduce to their standard-error line.
using SpecialOption = test_support::NoDisplay;

// Each option is tried with errors hidden and shown: the answer must be the same, and only the
// message may differ. An option with another id is simply not the switch, so it is refused without
// a message even when errors are asked for.
TEST_F(SpecialOption, OnlyAWellFormedOptionIsTheSwitchAndErrorsShowWhenAsked) {
    const std::string id(special_option_texture_pack_enabled);
    const std::string start =
        "[ERROR] Mod has the special config option id for enabling an HD texture pack (\"" + id + "\"), but ";
    struct Case {
        const char* what;
        recomp::mods::ConfigOption option;
        bool accepted;
        std::string message;
    };
    for (const Case& c :
         {Case{"two values", option(id, recomp::mods::ConfigOptionType::Enum, 2), true, ""},
          Case{"another id", option("_recomp_texture_pack_enable", recomp::mods::ConfigOptionType::Enum, 2), false, ""},
          Case{"a number", option(id, recomp::mods::ConfigOptionType::Number, 0), false,
               start + "the config option is not an enum.\n"},
          Case{"three values", option(id, recomp::mods::ConfigOptionType::Enum, 3), false,
               start + "the config option doesn't have exactly 2 values.\n"},
          Case{"one value", option(id, recomp::mods::ConfigOptionType::Enum, 1), false,
               start + "the config option doesn't have exactly 2 values.\n"}}) {
        SCOPED_TRACE(c.what);
        for (const bool show_errors : {false, true}) {
            // The capture has to surround a single call, since only one can be open at a time and
            // its text is compared with that call's message.
            testing::internal::CaptureStderr();
            EXPECT_EQ(is_texture_pack_enable_config_option(c.option, show_errors), c.accepted);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), show_errors ? c.message : "");
        }
    }
}

} // namespace
