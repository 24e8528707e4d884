/*
 * Finds the element that focus should move to, either in document order or by position on screen.
 * Both searches rest on CanFocusElement, whose answer makes an element a stop, passes the search
 * through to its children, or closes off its whole subtree. FindNextTabElement works outwards from
 * the current element and wraps round within the document, while FindNavigationTarget obeys the
 * element's nav property and compares boxes only when that is auto. The result is just handed
 * back, null when there is none.
 */
#include "rml/TabOrder.h"

#include "rml/ElementDocument.h"

#include <cmath>
#include <limits>

namespace Rml::TabOrder {

// Gives 0 for a tab stop, 1 for an element that is passed over but whose children may still be
// stops, and 2 for one ruled out together with everything below it. Callers compare these numbers
// directly, so both sides must change together.
int CanFocusElement(Element* element) {
    if (!element || element->IsText() || !element->IsVisible())
        return 2;
    const Style::ComputedValues& c = element->GetComputedValues();
    if (c.focus() == Style::Focus::None)
        return 2;
    return c.tab_index() == Style::TabIndex::Auto ? 0 : 1;
}

Element* SearchFocusSubtree(Element* element, bool forward) {
    switch (CanFocusElement(element)) {
    case 2:
        return nullptr;
    case 0:
        return element;
    default:
        break;
    }
    const int n = element->GetNumChildren();
    for (int i = 0; i < n; ++i) {
        Element* hit = SearchFocusSubtree(element->GetChild(forward ? i : n - 1 - i), forward);
        if (hit)
            return hit;
    }
    return nullptr;
}

Element* FindNextTabElement(Element* current, bool forward) {
    if (!current)
        return nullptr;
    ElementDocument* document = current->GetOwnerDocument();
    if (!document)
        return nullptr;
    // Children come after their parent in tab order, so only a forward search looks below the
    // current element.
    if (forward) {
        const int n = current->GetNumChildren();
        for (int i = 0; i < n; ++i)
            if (Element* hit = SearchFocusSubtree(current->GetChild(i), true))
                return hit;
    }
    // Each level tries the siblings beyond the node, then the parent becomes the node. Stopping at
    // the document keeps the search out of the document's own siblings.
    for (Element* node = current; node != document && node->GetParentNode(); node = node->GetParentNode()) {
        Element* parent = node->GetParentNode();
        const int n = parent->GetNumChildren();
        int index = -1;
        for (int i = 0; i < n; ++i)
            if (parent->GetChild(i) == node)
                index = i;
        // A node that is not among its parent's counted children has no neighbours to try, but the
        // climb still goes on from the parent.
        if (index < 0)
            continue;
        for (int i = forward ? index + 1 : index - 1; forward ? i < n : i >= 0; i += forward ? 1 : -1)
            if (Element* hit = SearchFocusSubtree(parent->GetChild(i), forward))
                return hit;
    }
    // Before wrapping, the document itself may be a stop. It is passed over when it is the current
    // element, or tabbing would never leave it.
    if (current != document && CanFocusElement(document) == 0)
        return document;
    // The wrapped search can come back to the current element and return it, for instance when it
    // is the only stop.
    const int n = document->GetNumChildren();
    for (int i = 0; i < n; ++i)
        if (Element* hit = SearchFocusSubtree(document->GetChild(forward ? i : n - 1 - i), forward))
            return hit;
    return nullptr;
}

namespace {

struct Rect {
    float left, top, right, bottom;
};

Rect BoxOf(Element* e) {
    const float l = e->GetAbsoluteLeft();
    const float t = e->GetAbsoluteTop();
    return {l, t, l + e->GetOffsetWidth(), t + e->GetOffsetHeight()};
}

// The gap between two intervals; 0 when they overlap.
float Gap(float a0, float a1, float b0, float b1) { return std::max({0.0f, b0 - a1, a0 - b1}); }

// Unlike SearchFocusSubtree, this goes on below a tab stop, so stops nested in one another are all
// candidates.
void Collect(Element* e, std::vector<Element*>& out) {
    const int can = CanFocusElement(e);
    if (can == 2)
        return;
    if (can == 0)
        out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(); ++i)
        Collect(e->GetChild(i), out);
}

} // namespace

Element* FindNavigationTarget(Element* from, Direction direction) {
    if (!from)
        return nullptr;
    ElementDocument* document = from->GetOwnerDocument();
    if (!document)
        return nullptr;
    // Relies on the nav properties following NavUp in the same order as the values of Direction;
    // reordering either one alone would read the wrong property.
    const auto id = static_cast<PropertyId>(static_cast<int>(PropertyId::NavUp) + static_cast<int>(direction));
    const Property* nav = from->GetProperty(id);
    if (!nav)
        return nullptr;
    if (nav->unit == Unit::STRING) {
        String target = nav->Get<String>();
        if (!target.empty() && target[0] == '#')
            target.erase(0, 1);
        Element* e = target.empty() ? nullptr : document->GetElementById(target);
        // A named target may be an element that tabbing passes over, since only 2 is refused. A
        // name that leads nowhere ends the search; there is no fallback to the spatial one.
        return e && e != from && CanFocusElement(e) != 2 ? e : nullptr;
    }
    if (nav->unit != Unit::KEYWORD || nav->Get<int>() != static_cast<int>(Style::Nav::Auto))
        return nullptr;

    // Spatial search: candidates must lie wholly past the current box's centre in
    // the direction; the cost is the distance along it plus twice the sideways gap,
    // so an element in line wins over a nearer one off to the side.
    const Rect a = BoxOf(from);
    const float cx = (a.left + a.right) * 0.5f;
    const float cy = (a.top + a.bottom) * 0.5f;
    std::vector<Element*> candidates;
    Collect(document, candidates);
    Element* best = nullptr;
    float best_cost = std::numeric_limits<float>::infinity();
    for (Element* e : candidates) {
        if (e == from || e->IsDescendantOf(from) || from->IsDescendantOf(e))
            continue;
        const Rect b = BoxOf(e);
        float along = 0.0f;
        float side = 0.0f;
        switch (direction) {
        case Direction::Up:
            // Boxes may overlap as far as the centre, but the candidate must also reach beyond the
            // current box's own edge, so one lying inside its upper half is skipped. The other
            // directions mirror this.
            if (b.bottom > cy || b.top >= a.top)
                continue;
            along = std::max(0.0f, a.top - b.bottom);
            side = Gap(a.left, a.right, b.left, b.right);
            break;
        case Direction::Down:
            if (b.top < cy || b.bottom <= a.bottom)
                continue;
            along = std::max(0.0f, b.top - a.bottom);
            side = Gap(a.left, a.right, b.left, b.right);
            break;
        case Direction::Left:
            if (b.right > cx || b.left >= a.left)
                continue;
            along = std::max(0.0f, a.left - b.right);
            side = Gap(a.top, a.bottom, b.top, b.bottom);
            break;
        case Direction::Right:
            if (b.left < cx || b.right <= a.right)
                continue;
            along = std::max(0.0f, b.left - a.right);
            side = Gap(a.top, a.bottom, b.top, b.bottom);
            break;
        }
        // Going right from a box spanning 0 to 100 across and 0 to 40 down, a candidate at left
        // 150 in the same row costs 50. One at left 110 whose top is 70 costs 10 + 2 * 30 = 70 and
        // loses.
        const float cost = along + 2.0f * side;
        // The strict comparison lets the earlier element in document order win a tie.
        if (cost < best_cost) {
            best_cost = cost;
            best = e;
        }
    }
    return best;
}

} // namespace Rml::TabOrder
