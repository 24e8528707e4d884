#pragma once
// Box layout: block flow, single-line flexbox, relative and absolute positioning.
// Text runs are broken into lines over the font engine; blank text between inline
// boxes is one space, dropped where a line starts or ends.

#include "rml/ElementDocument.h"

namespace Rml {

class LayoutEngine {
public:
    // Lays out a document inside a containing block of the given size (context pixels).
    static void LayoutDocument(ElementDocument& document, Vector2f containing_block);
};

} // namespace Rml
