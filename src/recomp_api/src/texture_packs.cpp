/*
 * Passes the mod system's texture pack events on to handlers supplied from outside, so this code
 * needs no link to whatever carries them out. set_texture_pack_actions stores a copy of the
 * handler table, and register_mods announces the content type with the three functions below as
 * its callbacks. Each of them does nothing when its table entry is null.
 */
#include "zorv/recomp_api/texture_packs.h"

#include <cstdio>

#include "recomp/mods.h"

namespace zorv::runtime {

namespace {
// Written on the main thread before the runtime starts; read-only afterwards.
TexturePackActions texture_pack_actions;
} // namespace

void set_texture_pack_actions(const TexturePackActions& actions) { texture_pack_actions = actions; }

void register_mods() {
    recomp::mods::ModContentType texture_pack;
    texture_pack.content_filename = texture_pack_content_file;
    texture_pack.allow_runtime_toggle = true;
    texture_pack.on_enabled = enable_texture_pack;
    texture_pack.on_disabled = disable_texture_pack;
    texture_pack.on_reordered = reorder_texture_pack;
    const recomp::mods::ModContentTypeId id = recomp::mods::register_mod_content_type(texture_pack);
    // The container refers to the content type by id, so that type is registered first; a failure
    // is only printed.
    if (!recomp::mods::register_mod_container_type("rtz", {id}, false)) {
        std::fputs("Failed to register the texture pack container type\n", stderr);
    }
}

void enable_texture_pack(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod) {
    if (texture_pack_actions.enable != nullptr) {
        texture_pack_actions.enable(context, mod);
    }
}

void disable_texture_pack(recomp::mods::ModContext&, const recomp::mods::ModHandle& mod) {
    if (texture_pack_actions.disable != nullptr) {
        texture_pack_actions.disable(mod);
    }
}

void reorder_texture_pack(recomp::mods::ModContext&) {
    if (texture_pack_actions.update != nullptr) {
        texture_pack_actions.update();
    }
}

} // namespace zorv::runtime
