// Texture packs as mod content: archives ending in ".rtz" holding "ve64.json". The
// mod context tells this code when such a mod is enabled, disabled or moved in the
// order, and it passes that on to the renderer's texture-pack actions.
//
// Thread contract: register_mods on the main thread before the runtime starts;
// set_texture_pack_actions before that too. The three callbacks run on whichever
// thread changed the mod's state, inside the mod facade's call (they must not call
// the facade).
#pragma once

#include "recomp/mod_context.h"

namespace zorv::runtime {

// The marker file of a texture pack.
inline constexpr const char* texture_pack_content_file = "ve64.json";

// The renderer's side: each queues an action for the graphics thread. The program
// installs zorv::renderer's texture-pack actions; unset slots do nothing.
struct TexturePackActions {
    void (*enable)(const recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod) = nullptr;
    void (*disable)(const recomp::mods::ModHandle& mod) = nullptr;
    void (*update)() = nullptr;
};
void set_texture_pack_actions(const TexturePackActions& actions);

// Registers the texture-pack content type (toggleable while the game runs) and the
// container extension "rtz" holding only that content, no manifest required.
void register_mods();

void enable_texture_pack(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
void disable_texture_pack(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
void reorder_texture_pack(recomp::mods::ModContext& context);

} // namespace zorv::runtime
