/*
 * Keeps a fixed table that pairs each custom tag with its instancer, null until one is set.
 * Registration and element creation both read that table, so an instancer has to be set before
 * either can use it.
 */
#include "recompui/ui_custom_elements.h"

namespace recompui {

namespace {

struct RecompCustomElement {
    const char* name;
    Rml::ElementInstancer* instancer;
};

RecompCustomElement custom_elements[] = {
    {"recomp-mod-menu", nullptr},
    {"recomp-config-sub-menu", nullptr},
};

} // namespace

bool set_custom_element_instancer(const std::string& tag, Rml::ElementInstancer* instancer) {
    for (RecompCustomElement& element : custom_elements) {
        // Comparing with a std::string compares the characters, not the pointers.
        if (element.name == tag) {
            element.instancer = instancer;
            return true;
        }
    }
    return false;
}

void register_custom_elements() {
    for (const RecompCustomElement& element : custom_elements) {
        if (element.instancer)
            Rml::Factory::RegisterElementInstancer(element.name, element.instancer);
    }
}

Rml::ElementInstancer* get_custom_element_instancer(std::string tag) {
    for (const RecompCustomElement& element : custom_elements) {
        if (element.name == tag)
            return element.instancer;
    }
    return nullptr;
}

Rml::ElementPtr create_custom_element(Rml::Element* parent, std::string tag) {
    Rml::ElementInstancer* instancer = get_custom_element_instancer(tag);
    if (!instancer)
        return nullptr;
    Rml::ElementPtr element = instancer->InstanceElement(parent, tag, Rml::XMLAttributes());
    if (element) {
        // RmlUi releases an element through its instancer, so one made here, outside the factory,
        // must be given it before being handed to the caller.
        element->SetInstancer(instancer);
        element->SetAttributes(Rml::ElementAttributes());
    }
    return element;
}

} // namespace recompui
