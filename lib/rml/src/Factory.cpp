/*
 * Creates elements, style sheets and event listeners from names and text. A registered instancer
 * takes precedence over the built-in element classes, and a name that matches neither becomes a
 * plain Element. The registrations sit in one state shared by all calls and are held as raw
 * pointers, so an instancer has to stay alive for as long as it is registered.
 */
#include "rml/Factory.h"

#include "rml/ElementDocument.h"
#include "rml/ElementFormControls.h"
#include "rml/ElementText.h"
#include "rml/Log.h"
#include "rml/Stream.h"
#include "rml/StringUtilities.h"
#include "rml/StyleSheetContainer.h"

namespace Rml {

namespace {

// Kept across Initialise and Shutdown: callers register before Initialise.
struct FactoryState {
    // Not owned: entries are replaced or erased here, but the instancers themselves are not
    // deleted.
    std::unordered_map<String, ElementInstancer*> element_instancers;
    EventListenerInstancer* listener_instancer = nullptr;
};

FactoryState& State() {
    static FactoryState* state = new FactoryState(); // never destroyed: used by exit-time destructors
    return *state;
}

} // namespace

// Registering a tag again replaces its instancer. A null instancer removes the entry, which brings
// back the built-in class for that name.
void Factory::RegisterElementInstancer(const String& tag, ElementInstancer* instancer) {
    if (instancer)
        State().element_instancers[tag] = instancer;
    else
        State().element_instancers.erase(tag);
}

ElementInstancer* Factory::GetElementInstancer(const String& tag) {
    auto& map = State().element_instancers;
    auto it = map.find(tag);
    return it == map.end() ? nullptr : it->second;
}

// The instancer name selects the class, while the tag is just the name handed to the new element.
// If a registered instancer returns null the call fails; the built-in classes are not tried in its
// place.
ElementPtr Factory::InstanceElement(Element* parent, const String& instancer_name, const String& tag,
                                    const XMLAttributes& attributes) {
    ElementPtr element;
    if (ElementInstancer* instancer = GetElementInstancer(instancer_name)) {
        element = instancer->InstanceElement(parent, tag, attributes);
        if (!element)
            return nullptr;
        element->SetInstancer(instancer);
    } else if (instancer_name == "body") {
        // Built-in classes carry no instancer: plain delete releases them, so they
        // can outlive any instancer object.
        element = ElementPtr(new ElementDocument(tag));
    } else if (instancer_name == "input") {
        element = ElementPtr(new ElementFormControlInput(tag));
    } else if (instancer_name == "label") {
        element = ElementPtr(new ElementLabel(tag));
    } else if (instancer_name == "img") {
        element = ElementPtr(new ElementImage(tag));
    } else if (instancer_name == "tabset") {
        element = ElementPtr(new ElementTabSet(tag));
    } else if (instancer_name == "#text") {
        element = ElementPtr(new ElementText(tag));
    } else {
        element = ElementPtr(new Element(tag));
    }
    // Applied here for registered and built-in classes alike, once the object is complete.
    element->SetAttributes(attributes);
    return element;
}

ElementPtr Factory::InstanceElementText(const String& text) {
    ElementPtr element = InstanceElement(nullptr, "#text", "#text", XMLAttributes());
    if (!element)
        return nullptr;
    // A registered "#text" instancer may produce another type. The element is then returned
    // without the text.
    if (auto* text_element = dynamic_cast<ElementText*>(element.get()))
        text_element->SetText(text);
    return element;
}

// Text that is not blank but yields no rule counts as an error and gives null. Blank text gives an
// empty container, so an empty style sheet is not reported.
SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetStream(Stream* stream) {
    if (!stream)
        return nullptr;
    String text;
    stream->Read(text);
    auto sheets = std::make_shared<StyleSheetContainer>();
    sheets->LoadStyleSheetString(text, stream->GetSourceURL().GetURL());
    if (sheets->GetNumRules() == 0 && !StringUtilities::StripWhitespace(text).empty()) {
        Log::Message(Log::LT_ERROR, "No usable rule in style sheet %s.", stream->GetSourceURL().GetURL().c_str());
        return nullptr;
    }
    return sheets;
}

SharedPtr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& rcss) {
    StreamMemory stream(rcss);
    return InstanceStyleSheetStream(&stream);
}

// There is one slot: a later call replaces the earlier instancer, and null clears it, after which
// InstanceEventListener returns null.
void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
    State().listener_instancer = instancer;
}

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
    EventListenerInstancer* instancer = State().listener_instancer;
    return instancer ? instancer->InstanceEventListener(value, element) : nullptr;
}

} // namespace Rml
