#pragma once
// Keyboard navigation searches: the tab order (Tab / Shift+Tab) and the nav-*
// directions (arrow keys). Public so the application's own focus logic walks the
// same order the engine does.
// Thread contract: engine thread only.

#include "rml/Element.h"

namespace Rml::TabOrder {

// 0: the element takes focus by tab; 1: not the element, but maybe its children;
// 2: neither it nor its children (not visible, or focus none).
int CanFocusElement(Element* element);
// The first element of the subtree in tab order (last when !forward), or null.
Element* SearchFocusSubtree(Element* element, bool forward);
// The element after `current` in its document's tab order (before it when !forward),
// wrapping round at the end; null when the document has none.
Element* FindNextTabElement(Element* current, bool forward);

enum class Direction { Up, Right, Down, Left };
// The target of `from`'s nav-<direction> property: null for none (or an "#id" that
// names nothing focusable), the element named by "#id", or for auto the nearest
// visible tab-index-auto element of the same document lying in that direction.
Element* FindNavigationTarget(Element* from, Direction direction);

} // namespace Rml::TabOrder
