// The application's own RML tags: "recomp-mod-menu" and "recomp-config-sub-menu",
// which host the mod menu and the mod-configuration page. The menus library, which
// owns the classes behind them, hands in their instancers (set_custom_element_instancer)
// before the engine starts; a tag without one is left to the engine as a plain node.
// Instancers live from before main to exit, so they outlive every engine shutdown.
// Threads: the engine's thread, with the UI-wide lock held; set before the UI starts.
#pragma once

#include <string>

#include <rml/Element.h>
#include <rml/Factory.h>

namespace recompui {

// Gives one of the two tags its instancer; false for any other tag.
bool set_custom_element_instancer(const std::string& tag, Rml::ElementInstancer* instancer);

// Registers every tag that has an instancer with the engine's factory, in table
// order. Called before each Rml::Initialise.
void register_custom_elements();

// The instancer of one of the two tags; null for any other tag or one not given yet.
Rml::ElementInstancer* get_custom_element_instancer(std::string tag);

// A custom element made outside a document load (owned by the caller until attached);
// null for a tag that is not one of ours or has no instancer.
Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag);

} // namespace recompui
