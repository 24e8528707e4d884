#pragma once
// RML markup to element trees, on pugixml. Outside input: every failure is logged and
// reported, never fatal.

#include "rml/ElementDocument.h"

namespace Rml::detail {

// Fills `document` (attributes from <body>, head style sources, children) from a whole
// document's text. `source_url` names it in messages and resolves linked sheets.
[[nodiscard]] bool ParseDocument(ElementDocument& document, const String& text, const String& source_url);
// Appends the elements and text of a markup fragment to `parent`.
[[nodiscard]] bool ParseFragment(Element& parent, const String& rml);
// Decodes the entities of RML text (&amp; &lt; &gt; &quot; &apos; &nbsp; and numeric
// references); unknown entities stay as written.
String DecodeEntities(const String& text);
// Collapses runs of blanks into one space (white space is "normal").
String CollapseWhitespace(const String& text);

} // namespace Rml::detail
