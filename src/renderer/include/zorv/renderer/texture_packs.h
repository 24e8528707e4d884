// Texture packs that mods carry: the mod system reports packs enabled, disabled or
// reordered, and the mod menu a pack's own on/off option; each becomes a small action
// in one queue that the graphics thread drains at the start of its next task,
// rebuilding the ordered list of packs it hands to the texture cache.
// Threads: the producers may run on any thread and only enqueue; enable_texture_pack
// runs inside the mod facade's call and reads the mod only through the context it is
// given. TexturePackState belongs to the graphics thread (the queue's one consumer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/ve64_replacement_database.h"
#include "recomp/mod_context.h"

namespace zorv::renderer {

// The mod configuration option that lets the user switch a mod's pack off without
// disabling the mod: an enum of exactly two values, the second meaning on.
inline constexpr std::string_view special_option_texture_pack_enabled = "_recomp_texture_pack_enabled";

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
struct TexturePackUpdateAction {};

using TexturePackAction =
    std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                 TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// Queues the enable, then the pack's own option as a secondary enable (stored value a
// non-zero number) or disable (0 or any other value), when the mod has a well-formed
// special option. A malformed option is treated as absent, silently.
void enable_texture_pack(const recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
// The same with the mod's schema and the special option's stored value given.
void enable_texture_pack(const std::string& mod_id, const recomp::mods::ConfigSchema& schema,
                         const recomp::mods::ConfigValue& stored_value);
void disable_texture_pack(const recomp::mods::ModHandle& mod);
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);
// The mod order changed.
void trigger_texture_pack_update();

// True when the option is the special texture-pack option and well formed. With
// show_errors, a malformed one is explained in a message box.
bool is_texture_pack_enable_config_option(const recomp::mods::ConfigOption& option, bool show_errors);

// The graphics thread's view of the packs: the enabled mods and those whose own
// option is off.
class TexturePackState {
public:
    // What the rebuild asks of the mod system; by default the mod facade, which the
    // graphics thread calls unlocked.
    struct ModLookup {
        size_t (*order_index)(const std::string& mod_id);
        std::filesystem::path (*filename)(const std::string& mod_id);
    };

    TexturePackState();
    explicit TexturePackState(ModLookup lookup) : lookup(lookup) {}

    // Applies every queued action; when any arrived, hands the cache the packs of the
    // enabled mods whose option is on, latest in the mod order first (or clears the
    // cache's packs when there are none). Cache: loadReplacementDirectories(list) and
    // clearReplacementDirectories().
    template <typename TextureCache> void check_texture_pack_actions(TextureCache& cache) {
        const std::optional<std::vector<VE64::ReplacementDirectory>> packs = apply_queued_actions();
        if (!packs.has_value()) {
            return;
        }
        if (packs->empty()) {
            cache.clearReplacementDirectories();
        } else {
            // A pack that fails to load has said why and leaves no pack loaded.
            (void)cache.loadReplacementDirectories(*packs);
        }
    }

    // The queue's actions applied; the rebuilt pack list when any was, else nothing.
    std::optional<std::vector<VE64::ReplacementDirectory>> apply_queued_actions();

    const std::unordered_set<std::string>& enabled_texture_packs() const { return enabledTexturePacks; }
    const std::unordered_set<std::string>& secondary_disabled_texture_packs() const {
        return secondaryDisabledTexturePacks;
    }

private:
    ModLookup lookup;
    std::unordered_set<std::string> enabledTexturePacks;
    std::unordered_set<std::string> secondaryDisabledTexturePacks;
};

} // namespace zorv::renderer
