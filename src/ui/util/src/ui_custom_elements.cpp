#include "recompui/ui_custom_elements.h"

#include <memory>

namespace recompui {

ElementModMenu::ElementModMenu(const Rml::String& tag) : Rml::Element(tag) {}
ElementModMenu::~ElementModMenu() = default;

ElementConfigSubMenu::ElementConfigSubMenu(const Rml::String& tag) : Rml::Element(tag) {}
ElementConfigSubMenu::~ElementConfigSubMenu() = default;

namespace {

struct RecompCustomElement {
    std::string name;
    std::unique_ptr<Rml::ElementInstancer> instancer;
};

RecompCustomElement custom_elements[] = {
    {"recomp-mod-menu", std::make_unique<Rml::ElementInstancerGeneric<ElementModMenu>>()},
    {"recomp-config-sub-menu", std::make_unique<Rml::ElementInstancerGeneric<ElementConfigSubMenu>>()},
};

} // namespace

void register_custom_elements() {
    for (const RecompCustomElement& element : custom_elements)
        Rml::Factory::RegisterElementInstancer(element.name, element.instancer.get());
}

Rml::ElementInstancer* get_custom_element_instancer(std::string tag) {
    for (const RecompCustomElement& element : custom_elements) {
        if (element.name == tag)
            return element.instancer.get();
    }
    return nullptr;
}

Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag) {
    Rml::ElementInstancer* instancer = get_custom_element_instancer(tag);
    if (!instancer)
        return nullptr;
    Rml::ElementPtr element = instancer->InstanceElement(parent, tag, Rml::XMLAttributes());
    if (element) {
        element->SetInstancer(instancer);
        element->SetAttributes(Rml::ElementAttributes());
    }
    return element;
}

} // namespace recompui
