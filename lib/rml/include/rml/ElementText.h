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

    // The laid-out lines: their text (after text-transform), left-top position in
    // context pixels and width.
    struct Line {
        String text;
        Vector2f position;
        float width = 0;
    };
    const std::vector<Line>& GetLines() const { return lines_; }

protected:
    void GetRML(String& content) const override;

private:
    friend class LayoutEngineImpl;
    String text_;
    std::vector<Line> lines_;
};

} // namespace Rml
