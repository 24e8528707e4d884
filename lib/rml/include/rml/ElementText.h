#pragma once
// A run of text in the tree (tag "#text"). Its text is stored with entities decoded
// and white space collapsed.
// Thread contract: engine thread only.

#include "rml/Element.h"

namespace Rml {

class ElementText : public Element {
public:
    explicit ElementText(const String& tag = "#text") : Element(tag) {}
    void SetText(const String& text);
    const String& GetText() const { return text_; }
    bool IsText() const override { return true; }

protected:
    void GetRML(String& content) const override;

private:
    String text_;
};

} // namespace Rml
