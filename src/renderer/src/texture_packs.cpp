/*
 * Turns texture pack changes into a list of replacement directories. The free functions only put
 * actions on a shared queue; TexturePackState::apply_queued_actions drains it, updates its two
 * sets and builds the ordered list. A pack is listed when it is enabled and not in the secondary
 * disabled set, which lets a mod's special config option switch the pack off while the mod stays
 * enabled. The queue keeps the order of actions from one thread, but not between threads.
 */
#include "zorv/renderer/texture_packs.h"

#include <cstdint>
#include <cstdio>

#include <concurrentqueue.h>

#include "recomp/mods.h"
#include "recompui/recompui.h"

namespace zorv::renderer {

namespace {

moodycamel::ConcurrentQueue<TexturePackAction>& texture_pack_action_queue() {
    static moodycamel::ConcurrentQueue<TexturePackAction> queue(1024);
    return queue;
}

const std::string& mod_id_of(const TexturePackAction& action) {
    static const std::string none = "(update)";
    return std::visit(
        [](const auto& a) -> const std::string& {
            if constexpr (requires { a.mod_id; }) {
                return a.mod_id;
            } else {
                return none;
            }
        },
        action);
}

void queue_action(const TexturePackAction& action) {
    if (!texture_pack_action_queue().enqueue(action)) {
        // Only when memory is exhausted; say so rather than lose the change unseen.
        std::fprintf(stderr, "[QMR] Texture pack action for \"%s\" dropped: out of memory\n",
                     mod_id_of(action).c_str());
    }
}

// The special option of the schema, when present and well formed.
const recomp::mods::ConfigOption* special_option(const recomp::mods::ConfigSchema& schema) {
    const auto found = schema.options_by_id.find(std::string(special_option_texture_pack_enabled));
    // An index past the end of options counts as no option, so a schema whose map and list
    // disagree yields null instead of a bad read.
    if (found == schema.options_by_id.end() || found->second >= schema.options.size()) {
        return nullptr;
    }
    const recomp::mods::ConfigOption& option = schema.options[found->second];
    return is_texture_pack_enable_config_option(option, false) ? &option : nullptr;
}

} // namespace

// The stored value is asked for only when the schema has a well-formed special option; otherwise a
// default value goes along, and the overload below returns before reading it.
void enable_texture_pack(const recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod) {
    const recomp::mods::ConfigSchema& schema = context.get_mod_config_schema(mod.manifest.mod_id);
    const recomp::mods::ConfigValue stored =
        special_option(schema) != nullptr
            ? context.get_mod_config_value(mod.manifest.mod_id, std::string(special_option_texture_pack_enabled))
            : recomp::mods::ConfigValue{};
    enable_texture_pack(mod.manifest.mod_id, schema, stored);
}

void enable_texture_pack(const std::string& mod_id, const recomp::mods::ConfigSchema& schema,
                         const recomp::mods::ConfigValue& stored_value) {
    // The enable is queued in every case. Example: a stored 1 queues enable, then secondary
    // enable; a stored 0, or a value that is not a uint32_t, queues enable, then secondary
    // disable. Without the special option only the enable is queued and the secondary set stays as
    // it was.
    queue_action(TexturePackEnableAction{mod_id});
    if (special_option(schema) == nullptr) {
        return;
    }
    const uint32_t* on = std::get_if<uint32_t>(&stored_value);
    if (on != nullptr && *on != 0) {
        secondary_enable_texture_pack(mod_id);
    } else {
        secondary_disable_texture_pack(mod_id);
    }
}

void disable_texture_pack(const recomp::mods::ModHandle& mod) {
    queue_action(TexturePackDisableAction{mod.manifest.mod_id});
}

void secondary_enable_texture_pack(const std::string& mod_id) {
    queue_action(TexturePackSecondaryEnableAction{mod_id});
}

void secondary_disable_texture_pack(const std::string& mod_id) {
    queue_action(TexturePackSecondaryDisableAction{mod_id});
}

// Changes neither set, but a drained action of any kind makes apply_queued_actions rebuild the
// list, so this picks up a changed mod order.
void trigger_texture_pack_update() { queue_action(TexturePackUpdateAction{}); }

// An option with another id is rejected without a message even when show_errors is set; the
// message boxes are for an option that has the special id but is not an enum of exactly two
// values.
bool is_texture_pack_enable_config_option(const recomp::mods::ConfigOption& option, bool show_errors) {
    if (option.id != special_option_texture_pack_enabled) {
        return false;
    }
    const std::string start =
        "Mod has the special config option id for enabling an HD texture pack (\"" + option.id + "\"), but ";
    const auto* choices = std::get_if<recomp::mods::ConfigOptionEnum>(&option.variant);
    if (option.type != recomp::mods::ConfigOptionType::Enum || choices == nullptr) {
        if (show_errors) {
            recompui::message_box((start + "the config option is not an enum.").c_str());
        }
        return false;
    }
    if (choices->options.size() == 2) {
        return true;
    }
    if (show_errors) {
        recompui::message_box((start + "the config option doesn't have exactly 2 values.").c_str());
    }
    return false;
}

// The cast picks the overload of get_mod_order_index that takes a mod id string.
TexturePackState::TexturePackState()
    : TexturePackState(ModLookup{static_cast<size_t (*)(const std::string&)>(recomp::mods::get_mod_order_index),
                                 recomp::mods::get_mod_filename}) {}

// A result of nullopt means nothing was queued; an empty vector means actions were applied and no
// pack is active.
std::optional<std::vector<VE64::ReplacementDirectory>> TexturePackState::apply_queued_actions() {
    bool applied = false;
    TexturePackAction action;
    while (texture_pack_action_queue().try_dequeue(action)) {
        applied = true;
        std::visit(
            [this](auto& a) {
                using Action = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<Action, TexturePackEnableAction>) {
                    enabledTexturePacks.insert(std::move(a.mod_id));
                } else if constexpr (std::is_same_v<Action, TexturePackDisableAction>) {
                    enabledTexturePacks.erase(a.mod_id);
                } else if constexpr (std::is_same_v<Action, TexturePackSecondaryEnableAction>) {
                    secondaryDisabledTexturePacks.erase(a.mod_id);
                } else if constexpr (std::is_same_v<Action, TexturePackSecondaryDisableAction>) {
                    secondaryDisabledTexturePacks.insert(std::move(a.mod_id));
                } else {
                    // A new action type in the variant fails to compile here until it gets its own
                    // branch.
                    static_assert(std::is_same_v<Action, TexturePackUpdateAction>);
                }
            },
            action);
    }
    if (!applied) {
        return std::nullopt;
    }

    struct Pack {
        uint64_t order;
        std::string id;
    };
    std::vector<Pack> packs;
    // The order is looked up on each rebuild, not stored. With A at order 3, B at 5 and D at 7 but
    // secondary disabled, the list becomes B, A; D stays in the enabled set, so a later secondary
    // enable brings it back.
    for (const std::string& id : enabledTexturePacks) {
        if (!secondaryDisabledTexturePacks.contains(id)) {
            packs.push_back({static_cast<uint64_t>(lookup.order_index(id)), id});
        }
    }
    // Latest in the mod order first; a mod the mod system does not know (all ones)
    // before every other. Ties by id, so the list does not depend on set order.
    std::sort(packs.begin(), packs.end(),
              [](const Pack& a, const Pack& b) { return a.order != b.order ? a.order > b.order : a.id < b.id; });
    std::vector<VE64::ReplacementDirectory> directories;
    directories.reserve(packs.size());
    for (const Pack& pack : packs) {
        directories.push_back({lookup.filename(pack.id).string(), ""});
    }
    return directories;
}

} // namespace zorv::renderer
