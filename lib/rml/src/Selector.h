#pragma once
// Selectors: type, #id, .class, [attr], [attr=value], :pseudo-class, the descendant
// and '>' child combinators, and ',' lists. Shared by queries and the cascade.

#include "rml/Element.h"

namespace Rml {

struct SimpleSelector {
    struct Attribute {
        String name;
        String value;
        bool has_value = false;
    };
    String tag; // empty or "*" matches any
    String id;
    StringList classes;
    StringList pseudo_classes;
    std::vector<Attribute> attributes;
};

struct ComplexSelector {
    // Compound parts from left to right; combinators[i] joins parts[i] and parts[i + 1]
    // (' ' descendant, '>' child).
    std::vector<SimpleSelector> parts;
    std::vector<char> combinators;
    // ids count 100, classes, attributes and pseudo-classes 10, tags 1.
    int specificity = 0;
};

struct SelectorList {
    std::vector<ComplexSelector> selectors;
};

// False (and `out` left partial) on malformed text.
[[nodiscard]] bool ParseSelectorList(const String& text, SelectorList& out);
bool MatchesSelector(const Element* element, const ComplexSelector& selector);
bool MatchesSelectorList(const Element* element, const SelectorList& list);

} // namespace Rml
