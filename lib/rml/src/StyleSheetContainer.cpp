/*
 * Holds style rules in source order and works out which properties apply to an element.
 * LoadStyleSheetString strips comments, cuts the text into preludes and brace blocks, and stores
 * one StyleRule per selector, with !important declarations in a dictionary of their own.
 * ComputeMatchedProperties later picks the matching rules and imports them from weakest to
 * strongest. next_order_ runs across all loads and merges, so a sheet added later wins when
 * specificity is equal.
 */
#include "rml/StyleSheetContainer.h"

#include "Selector.h"

#include "rml/Log.h"
#include "rml/StringUtilities.h"
#include "rml/StyleSheetProperties.h"

#include <algorithm>

namespace Rml {

// One selector with its declarations; "a, b { }" is stored as two of these. order breaks ties
// between rules of equal specificity.
struct StyleRule {
    ComplexSelector selector;
    int order = 0;
    PropertyDictionary properties;
    PropertyDictionary important;
};

namespace {

String StripComments(const String& text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            // A comment that is never closed swallows the rest of the sheet.
            if (end == String::npos)
                break;
            i = end + 1;
            out += ' ';
            continue;
        }
        out += text[i];
    }
    return out;
}

// The index of the brace closing the block opened at `open`, or npos.
size_t MatchingBrace(const String& text, size_t open) {
    // Counting depth lets the caller skip a block with rules nested in it as one unit. Braces
    // inside quotes are ignored, so a value such as "}" doesn't end the block.
    int depth = 0;
    char quote = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return String::npos;
}

// Splits declarations at ';' outside parentheses and quotes.
StringList SplitDeclarations(const String& block) {
    StringList out;
    String current;
    int depth = 0;
    char quote = 0;
    for (char c : block) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            // Inside parentheses a semicolon is part of the value, as in url(a;b). A stray ')' is
            // ignored, so depth never goes below zero.
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ';' && depth == 0) {
            out.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // The last declaration needs no semicolon. This piece may be blank, as may those between two
    // semicolons, and the caller skips such pieces.
    out.push_back(std::move(current));
    return out;
}

} // namespace

// These are defaulted here because StyleRule is complete only in this file, and copying or
// destroying rules_ needs the full type.
StyleSheetContainer::StyleSheetContainer() = default;
StyleSheetContainer::~StyleSheetContainer() = default;
StyleSheetContainer::StyleSheetContainer(const StyleSheetContainer&) = default;
StyleSheetContainer& StyleSheetContainer::operator=(const StyleSheetContainer&) = default;

int StyleSheetContainer::GetNumRules() const { return static_cast<int>(rules_.size()); }

// Adds to the rules already held. Errors are logged and cost only the rule or declaration
// concerned, so a false return doesn't mean that nothing was loaded. An empty sheet, or one with
// only comments, succeeds.
bool StyleSheetContainer::LoadStyleSheetString(const String& rcss, const String& source_url) {
    const String text = StripComments(rcss);
    const String where = source_url.empty() ? String("a style sheet") : source_url;
    bool all_ok = true;
    size_t rules_before = rules_.size();
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        if (open == String::npos) {
            if (!StringUtilities::StripWhitespace(text.substr(i)).empty()) {
                Log::Message(Log::LT_WARNING, "Trailing text without a rule block in %s.", where.c_str());
                all_ok = false;
            }
            break;
        }
        const size_t close = MatchingBrace(text, open);
        if (close == String::npos) {
            Log::Message(Log::LT_WARNING, "Unclosed rule block in %s.", where.c_str());
            all_ok = false;
            break;
        }
        const String prelude = StringUtilities::StripWhitespace(text.substr(i, open - i));
        const String body = text.substr(open + 1, close - open - 1);
        // Moves past the block before any check, so each continue below goes on with the next
        // rule.
        i = close + 1;
        if (!prelude.empty() && prelude[0] == '@')
            continue; // at-rules (media queries, sprite sheets, keyframes) are not supported
        SelectorList selectors;
        // One bad selector in a comma list drops the whole rule, not just that selector.
        if (prelude.empty() || !ParseSelectorList(prelude, selectors)) {
            Log::Message(Log::LT_WARNING, "Invalid selector '%s' in %s; rule skipped.", prelude.c_str(), where.c_str());
            all_ok = false;
            continue;
        }
        PropertyDictionary normal;
        PropertyDictionary important;
        for (const String& raw : SplitDeclarations(body)) {
            const String declaration = StringUtilities::StripWhitespace(raw);
            if (declaration.empty())
                continue;
            // The first colon separates name and value, so a value may contain further colons.
            const size_t colon = declaration.find(':');
            if (colon == String::npos) {
                Log::Message(Log::LT_WARNING, "Malformed declaration '%s' in %s.", declaration.c_str(), where.c_str());
                all_ok = false;
                continue;
            }
            const String name = StringUtilities::StripWhitespace(declaration.substr(0, colon));
            String value = StringUtilities::StripWhitespace(declaration.substr(colon + 1));
            bool is_important = false;
            // Looks for the last '!' and accepts blanks and any case after it: "red ! Important"
            // leaves the value "red". With any other word after it, the '!' stays in the value for
            // the property's parser to judge.
            const size_t bang = value.rfind('!');
            if (bang != String::npos &&
                StringUtilities::ToLower(StringUtilities::StripWhitespace(value.substr(bang + 1))) == "important") {
                is_important = true;
                value = StringUtilities::StripWhitespace(value.substr(0, bang));
            }
            if (!StyleSheetSpecification::ParsePropertyDeclaration(is_important ? important : normal, name, value)) {
                Log::Message(Log::LT_WARNING, "Invalid value '%s' for property '%s' in %s.", value.c_str(),
                             name.c_str(), where.c_str());
                all_ok = false;
            }
        }
        // Each selector gets its own copy of both dictionaries and its own order number. A rule
        // whose declarations all failed is still stored, with empty dictionaries.
        for (ComplexSelector& selector : selectors.selectors) {
            StyleRule rule;
            rule.selector = std::move(selector);
            rule.order = next_order_++;
            rule.properties = normal;
            rule.important = important;
            rules_.push_back(std::move(rule));
        }
    }
    // Catches a sheet that has text but added no rule, such as one made up only of at-rules, which
    // are skipped above without a message.
    if (rules_.size() == rules_before && !StringUtilities::StripWhitespace(text).empty())
        all_ok = false;
    return all_ok;
}

// The copies are renumbered, so they rank after every rule already here while keeping their order
// among themselves. The other container must not be this one, because rules_ grows while
// other.rules_ is walked.
void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
    for (const StyleRule& rule : other.rules_) {
        StyleRule copy = rule;
        copy.order = next_order_++;
        rules_.push_back(std::move(copy));
    }
}

void StyleSheetContainer::ComputeMatchedProperties(const Element& element, PropertyDictionary& out) const {
    // Points into rules_, which this const method leaves unchanged, so the pointers stay valid.
    std::vector<const StyleRule*> matched;
    for (const StyleRule& rule : rules_)
        if (MatchesSelector(&element, rule.selector))
            matched.push_back(&rule);
    // Sorts the weakest first, so that the strongest rule is imported last.
    std::stable_sort(matched.begin(), matched.end(), [](const StyleRule* a, const StyleRule* b) {
        if (a->selector.specificity != b->selector.specificity)
            return a->selector.specificity < b->selector.specificity;
        return a->order < b->order;
    });
    for (const StyleRule* rule : matched)
        out.Import(rule->properties);
    // A second pass puts every important value after all the normal ones. An important value from
    // a .b rule (10) is thus imported after a normal one from an #a rule (100).
    for (const StyleRule* rule : matched)
        out.Import(rule->important);
}

} // namespace Rml
