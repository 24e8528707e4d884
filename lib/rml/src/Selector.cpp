/*
 * Parses selector text into lists of compound parts and tests elements against them.
 * SelectorParser is a recursive-descent parser with a single cursor: ParseList splits at commas,
 * ParseComplex at combinators, and ParseCompound reads one element's conditions while adding up
 * the specificity. Matching runs the other way, from the rightmost part on the element itself up
 * through its ancestors. It relies on the parser leaving exactly one combinator fewer than there
 * are parts.
 */
#include "Selector.h"

#include "rml/StringUtilities.h"

namespace Rml {

namespace {

// Every byte from 0x80 up counts as a name character, so names in UTF-8 pass through whole without
// being decoded.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Keeps a reference to the text, which must outlive the parser. Each method starts at i_ and
// leaves it just after what it consumed; after a false return the position has no meaning.
class SelectorParser {
public:
    explicit SelectorParser(const String& text) : s_(text) {}

    // A comma must be followed by another selector. Empty text and "a," both fail, because
    // ParseCompound finds nothing to read.
    bool ParseList(SelectorList& out) {
        SkipBlanks();
        while (true) {
            ComplexSelector complex;
            if (!ParseComplex(complex))
                return false;
            out.selectors.push_back(std::move(complex));
            SkipBlanks();
            if (AtEnd())
                return true;
            if (s_[i_] != ',')
                return false;
            ++i_;
            SkipBlanks();
        }
    }

private:
    bool AtEnd() const { return i_ >= s_.size(); }
    void SkipBlanks() {
        while (!AtEnd() && StringUtilities::IsWhitespace(s_[i_]))
            ++i_;
    }
    // Returns an empty string when no name starts here; callers decide whether that is an error.
    String Name() {
        const size_t start = i_;
        while (!AtEnd() && IsNameChar(s_[i_]))
            ++i_;
        return s_.substr(start, i_ - start);
    }

    // Alternates compounds and combinators up to a comma or the end. "#menu li.open > a:hover"
    // gives three parts, the combinators ' ' and '>', and a specificity of 100 + 11 + 11 = 122.
    bool ParseComplex(ComplexSelector& out) {
        while (true) {
            SimpleSelector simple;
            if (!ParseCompound(simple, out.specificity))
                return false;
            out.parts.push_back(std::move(simple));
            // Descendant matching backtracks; a bound keeps hostile sheets cheap.
            if (out.parts.size() > 32)
                return false;
            // Blanks may be a descendant combinator or just padding before '>', a comma or the
            // end, so the choice waits until they are skipped. If the cursor hasn't moved, as in
            // "a+b", nothing separates the compounds and the text is refused.
            const size_t before = i_;
            SkipBlanks();
            if (AtEnd() || s_[i_] == ',')
                return true;
            char combinator = ' ';
            if (s_[i_] == '>') {
                combinator = '>';
                ++i_;
                SkipBlanks();
            } else if (i_ == before) {
                return false; // something that is neither a combinator nor a new compound
            }
            out.combinators.push_back(combinator);
        }
    }

    // A tag or '*' may only come first; the other conditions follow in any order with no blanks
    // between them. Returns false if nothing was read. Tags, pseudo-classes and attribute names
    // are lower-cased, while ids, classes and attribute values keep their case.
    bool ParseCompound(SimpleSelector& out, int& specificity) {
        bool any = false;
        if (!AtEnd() && s_[i_] == '*') {
            out.tag.assign(1, '*');
            ++i_;
            any = true;
        } else if (!AtEnd() && IsNameChar(s_[i_])) {
            out.tag = StringUtilities::ToLower(Name());
            specificity += 1;
            any = true;
        }
        while (!AtEnd()) {
            const char c = s_[i_];
            if (c == '#') {
                ++i_;
                out.id = Name();
                if (out.id.empty())
                    return false;
                specificity += 100;
            } else if (c == '.') {
                ++i_;
                String name = Name();
                if (name.empty())
                    return false;
                out.classes.push_back(std::move(name));
                specificity += 10;
            } else if (c == ':') {
                ++i_;
                String name = StringUtilities::ToLower(Name());
                if (name.empty())
                    return false;
                out.pseudo_classes.push_back(std::move(name));
                specificity += 10;
            } else if (c == '[') {
                ++i_;
                SkipBlanks();
                SimpleSelector::Attribute attribute;
                attribute.name = StringUtilities::ToLower(Name());
                if (attribute.name.empty())
                    return false;
                SkipBlanks();
                if (!AtEnd() && s_[i_] == '=') {
                    ++i_;
                    SkipBlanks();
                    // Keeps [a=""], which demands an empty value, apart from [a], which only
                    // demands that the attribute exists.
                    attribute.has_value = true;
                    if (!AtEnd() && (s_[i_] == '"' || s_[i_] == '\'')) {
                        const char quote = s_[i_++];
                        // A quoted value runs to the next quote of the same kind, with no escapes,
                        // so it may contain ']' or blanks.
                        const size_t end = s_.find(quote, i_);
                        if (end == String::npos)
                            return false;
                        attribute.value = s_.substr(i_, end - i_);
                        i_ = end + 1;
                    } else {
                        attribute.value = Name();
                    }
                    SkipBlanks();
                }
                if (AtEnd() || s_[i_] != ']')
                    return false;
                ++i_;
                out.attributes.push_back(std::move(attribute));
                specificity += 10;
            } else {
                break;
            }
            any = true;
        }
        return any;
    }

    const String& s_;
    size_t i_ = 0;
};

// All the conditions must hold, and an empty field sets none. Attribute values are compared in
// their string form.
bool MatchesSimple(const Element* e, const SimpleSelector& s) {
    if (!s.tag.empty() && s.tag != "*" && e->GetTagName() != s.tag)
        return false;
    if (!s.id.empty() && e->GetId() != s.id)
        return false;
    for (const String& c : s.classes)
        if (!e->IsClassSet(c))
            return false;
    for (const String& p : s.pseudo_classes)
        if (!e->IsPseudoClassSet(p))
            return false;
    for (const SimpleSelector::Attribute& a : s.attributes) {
        const Variant* v = e->GetAttribute(a.name);
        if (!v)
            return false;
        if (a.has_value && v->Get<String>() != a.value)
            return false;
    }
    return true;
}

// Matches parts[0..index] with parts[index] on `e`.
bool MatchFrom(const Element* e, const ComplexSelector& sel, size_t index) {
    // Works from right to left, so most elements that don't fit are rejected by this one test
    // before any ancestor is visited.
    if (!MatchesSimple(e, sel.parts[index]))
        return false;
    if (index == 0)
        return true;
    const char combinator = sel.combinators[index - 1];
    if (combinator == '>') {
        const Element* parent = e->GetParentNode();
        return parent && MatchFrom(parent, sel, index - 1);
    }
    // Trying every ancestor is needed, not just the nearest that fits. For "a > b c" on the chain
    // a, b, div, b, c the inner b fails because its parent is div, and the outer b then matches.
    for (const Element* a = e->GetParentNode(); a; a = a->GetParentNode())
        if (MatchFrom(a, sel, index - 1))
            return true;
    return false;
}

} // namespace

bool ParseSelectorList(const String& text, SelectorList& out) {
    SelectorParser parser(text);
    return parser.ParseList(out);
}

bool MatchesSelector(const Element* element, const ComplexSelector& selector) {
    // The check for no parts also protects the size() - 1 below from wrapping around. Text
    // elements match no selector.
    if (selector.parts.empty() || element->IsText())
        return false;
    return MatchFrom(element, selector, selector.parts.size() - 1);
}

bool MatchesSelectorList(const Element* element, const SelectorList& list) {
    for (const ComplexSelector& s : list.selectors)
        if (MatchesSelector(element, s))
            return true;
    return false;
}

} // namespace Rml
