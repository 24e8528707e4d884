#pragma once
// Box layout: block flow, single-line flexbox, relative and absolute positioning.
// Text and inline formatting are not laid out yet: text nodes take no space.

#include "rml/ElementDocument.h"

namespace Rml {

class LayoutEngine {
public:
    // Lays out a document inside a containing block of the given size (context pixels).
    static void LayoutDocument(ElementDocument& document, Vector2f containing_block);
};

} // namespace Rml
