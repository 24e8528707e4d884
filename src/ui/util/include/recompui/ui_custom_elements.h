// The application's own RML tags: "recomp-mod-menu" and "recomp-config-sub-menu",
// which host the mod menu and the mod-configuration page inside the configuration
// menu's document. Their instancers live from before main to exit, so they outlive
// every engine shutdown.
// Threads: the engine's thread, with the UI-wide lock held.
#pragma once

#include <string>

#include <rml/Element.h>
#include <rml/Factory.h>

namespace recompui {

// The host of the mod menu. For now a plain node: the menu it hosts is not built yet.
class ElementModMenu : public Rml::Element {
public:
    explicit ElementModMenu(const Rml::String& tag);
    ~ElementModMenu() override;
};

// The host of the mod-configuration page. For now a plain node, as above.
class ElementConfigSubMenu : public Rml::Element {
public:
    explicit ElementConfigSubMenu(const Rml::String& tag);
    ~ElementConfigSubMenu() override;
};

// Registers both tags with the engine's factory, in table order. Called before each
// Rml::Initialise.
void register_custom_elements();

// The instancer of one of the two tags; null for any other tag.
Rml::ElementInstancer* get_custom_element_instancer(std::string tag);

// A custom element made outside a document load (owned by the caller until attached);
// null for a tag that is not one of ours.
Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag);

} // namespace recompui
