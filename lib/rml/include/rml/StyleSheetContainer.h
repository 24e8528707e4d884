#pragma once
// A compiled set of RCSS rules: selectors with specificity and their declarations.
// Style sheets are outside input: malformed rules and declarations are logged and
// skipped, never fatal.
// Thread contract: built and read on the engine thread; immutable once shared.

#include "rml/Property.h"

namespace Rml {

struct StyleRule;

class StyleSheetContainer {
public:
    StyleSheetContainer();
    ~StyleSheetContainer();
    StyleSheetContainer(const StyleSheetContainer&);
    StyleSheetContainer& operator=(const StyleSheetContainer&);

    // Appends the rules of an RCSS text. Returns false when nothing usable was found
    // in a non-empty text, or when some rule or declaration was malformed.
    bool LoadStyleSheetString(const String& rcss, const String& source_url = "");
    // Appends the rules of another container; they come after (and so win ties with)
    // ours.
    void MergeStyleSheetContainer(const StyleSheetContainer& other);
    int GetNumRules() const;

    // Properties of every rule matching `element`, in cascade order: higher
    // specificity wins, later rules win ties; !important declarations come last.
    void ComputeMatchedProperties(const Element& element, PropertyDictionary& out) const;

private:
    std::vector<StyleRule> rules_;
    int next_order_ = 0;
};

} // namespace Rml
