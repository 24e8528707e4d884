#pragma once
// Instancers for elements (by tag) and for "on<event>" attribute listeners.
// Registrations may be made before Initialise and survive Shutdown; the engine does
// not own the instancers, which must outlive every element they made.
// Thread contract: engine thread only.

#include "rml/Element.h"

namespace Rml {

class Stream;
class StyleSheetContainer;

class ElementInstancer {
public:
    virtual ~ElementInstancer() = default;
    virtual ElementPtr InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes) = 0;
    virtual void ReleaseElement(Element* element) = 0;
};

// Makes a T(tag) and deletes it on release.
template <typename T> class ElementInstancerGeneric final : public ElementInstancer {
public:
    ElementPtr InstanceElement(Element* /*parent*/, const String& tag, const XMLAttributes& /*attributes*/) override {
        return ElementPtr(new T(tag));
    }
    void ReleaseElement(Element* element) override { delete static_cast<T*>(element); }
};

class Factory {
public:
    // Registers (or, with null, removes) the instancer for a tag. Tags are lower case.
    static void RegisterElementInstancer(const String& tag, ElementInstancer* instancer);
    // The registered instancer for a tag, or null (built-in tags have no registered one).
    static ElementInstancer* GetElementInstancer(const String& tag);
    // Makes an element for `tag`: a registered instancer first, then the built-in
    // classes (body, #text), else a plain Element. Sets the instancer and attributes.
    static ElementPtr InstanceElement(Element* parent, const String& instancer, const String& tag,
                                      const XMLAttributes& attributes);
    // Makes a text node holding `text` (entities already decoded).
    static ElementPtr InstanceElementText(const String& text);

    // Compiles RCSS from a stream (its source URL names it in messages). Malformed
    // rules are logged and skipped; null when the stream is null or holds text
    // without a single usable rule.
    static SharedPtr<StyleSheetContainer> InstanceStyleSheetStream(Stream* stream);
    static SharedPtr<StyleSheetContainer> InstanceStyleSheetString(const String& rcss);

    static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
    // The listener for an "on<event>" attribute value, or null.
    static EventListener* InstanceEventListener(const String& value, Element* element);
};

} // namespace Rml
