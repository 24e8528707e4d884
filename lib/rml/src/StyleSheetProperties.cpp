/*
 * Keeps the table of style properties and shorthands and turns declarations into typed properties.
 * Initialise registers the value parsers under names, and then DefineAll describes each property
 * by its id, default, flags and parser names. ParsePropertyDeclaration looks a name up as a
 * property first and as a shorthand second; the shorthand helpers split the value and send the
 * pieces to the definitions. Everything shares the one Registry, so names resolve only after the
 * first Initialise. The shorthand helpers fill a temporary dictionary and import it at the end, so
 * a value that fails halfway changes nothing.
 */
#include "rml/StyleSheetProperties.h"

#include "PropertyParsers.h"

#include "rml/Log.h"
#include "rml/StringUtilities.h"

#include <array>

namespace Rml {

namespace {

using detail::ParserNumber;

// The parsers are raw pointers and aren't owned, while the definitions are. Holding definitions by
// unique_ptr keeps their addresses stable for anything that points at them.
struct Registry {
    std::unordered_map<String, PropertyParser*> parsers;
    std::vector<std::unique_ptr<PropertyDefinition>> definitions; // indexed by PropertyId
    std::unordered_map<String, PropertyId> property_ids;
    std::unordered_map<String, ShorthandId> shorthand_ids;
    bool initialised = false;
};

// Built on first use, so it is ready even when code in another static initialiser asks for it
// first.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

// This accessor and the three below return function-local statics, which gives the registry
// pointers that stay good across Shutdown and a later Initialise.
detail::ParserKeyword& KeywordParser() {
    static detail::ParserKeyword p;
    return p;
}
detail::ParserColour& ColourParser() {
    static detail::ParserColour p;
    return p;
}
detail::ParserString& StringParser() {
    static detail::ParserString p;
    return p;
}
// Returns one shared parser for each combination of accepted units listed. Any combination not
// listed gets the widest parser, which takes numbers, lengths and percentages, so a new
// combination needs its own static and case.
ParserNumber& NumberParser(unsigned accept) {
    static ParserNumber number(ParserNumber::NUMBER);
    static ParserNumber length(ParserNumber::LENGTH);
    static ParserNumber length_percent(ParserNumber::LENGTH | ParserNumber::PERCENT);
    static ParserNumber number_length_percent(ParserNumber::NUMBER | ParserNumber::LENGTH | ParserNumber::PERCENT);
    static ParserNumber percent(ParserNumber::PERCENT);
    switch (accept) {
    case ParserNumber::NUMBER:
        return number;
    case ParserNumber::LENGTH:
        return length;
    case ParserNumber::LENGTH | ParserNumber::PERCENT:
        return length_percent;
    case ParserNumber::PERCENT:
        return percent;
    default:
        return number_length_percent;
    }
}

// Stores a definition in the slot of its id and makes it findable by name. The definitions vector
// must already have its full size, since the slot is written by index. The returned reference is
// to the heap object, so AddParser calls can be chained on it after the move.
PropertyDefinition& Define(PropertyId id, const char* name, const char* default_value, bool inherited,
                           bool forces_layout) {
    Registry& r = GetRegistry();
    auto def = std::make_unique<PropertyDefinition>(id, name, default_value, inherited, forces_layout);
    PropertyDefinition& ref = *def;
    r.definitions[static_cast<size_t>(id)] = std::move(def);
    // Lookups lower-case the name they are given, so the names passed in must be lower case to be
    // found.
    r.property_ids[name] = id;
    return ref;
}

// Describes the properties, each with its default as text, then whether it is inherited and
// whether a change forces layout. Initialise runs it once per process, after the parsers used here
// by name have been registered.
void DefineAll() {
    using P = PropertyId;
    // These arrays follow the order of the ids: top, right, bottom, left, and for the radii
    // clockwise from the top left. The loop below pairs names and ids by position alone.
    const char* margin_names[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    const char* padding_names[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
    const char* border_width_names[] = {"border-top-width", "border-right-width", "border-bottom-width",
                                        "border-left-width"};
    const char* border_colour_names[] = {"border-top-color", "border-right-color", "border-bottom-color",
                                         "border-left-color"};
    const char* radius_names[] = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                                  "border-bottom-left-radius"};
    // Needs each group of four ids to be consecutive in PropertyId. ParseBox and ParseBorder count
    // on the same layout through Offset, so an id inserted inside a group would break all three.
    for (int i = 0; i < 4; ++i) {
        Define(static_cast<P>(static_cast<int>(P::MarginTop) + i), margin_names[i], "0px", false, true)
            .AddParser("keyword", "auto")
            .AddParser("length_percent");
        Define(static_cast<P>(static_cast<int>(P::PaddingTop) + i), padding_names[i], "0px", false, true)
            .AddParser("length_percent");
        Define(static_cast<P>(static_cast<int>(P::BorderTopWidth) + i), border_width_names[i], "0px", false, true)
            .AddParser("length");
        // Colours and radii don't force layout, unlike the widths above: they change how a border
        // looks but not how much room it takes.
        Define(static_cast<P>(static_cast<int>(P::BorderTopColor) + i), border_colour_names[i], "black", false, false)
            .AddParser("color");
        Define(static_cast<P>(static_cast<int>(P::BorderTopLeftRadius) + i), radius_names[i], "0px", false, false)
            .AddParser("length_percent");
    }

    Define(P::Display, "display", "inline", false, true)
        .AddParser("keyword", "none, block, inline, inline-block, flow-root, flex, inline-flex, table, inline-table, "
                              "table-row, table-row-group, table-column, table-column-group, table-cell");
    Define(P::Position, "position", "static", false, true).AddParser("keyword", "static, relative, absolute, fixed");
    // The same scheme of four consecutive ids, here starting at Top.
    const char* offset_names[] = {"top", "right", "bottom", "left"};
    for (int i = 0; i < 4; ++i)
        Define(static_cast<P>(static_cast<int>(P::Top) + i), offset_names[i], "auto", false, true)
            .AddParser("keyword", "auto")
            .AddParser("length_percent");
    Define(P::BoxSizing, "box-sizing", "content-box", false, true).AddParser("keyword", "content-box, border-box");
    Define(P::ZIndex, "z-index", "auto", false, false).AddParser("keyword", "auto").AddParser("number");
    Define(P::Width, "width", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent");
    Define(P::Height, "height", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent");
    Define(P::MinWidth, "min-width", "0px", false, true).AddParser("length_percent");
    Define(P::MinHeight, "min-height", "0px", false, true).AddParser("length_percent");
    Define(P::MaxWidth, "max-width", "none", false, true).AddParser("keyword", "none").AddParser("length_percent");
    Define(P::MaxHeight, "max-height", "none", false, true).AddParser("keyword", "none").AddParser("length_percent");
    Define(P::LineHeight, "line-height", "normal", true, true)
        .AddParser("keyword", "normal")
        .AddParser("number_length_percent");
    Define(P::OverflowX, "overflow-x", "visible", false, true).AddParser("keyword", "visible, hidden, auto, scroll");
    Define(P::OverflowY, "overflow-y", "visible", false, true).AddParser("keyword", "visible, hidden, auto, scroll");
    Define(P::Visibility, "visibility", "visible", true, false).AddParser("keyword", "visible, hidden");

    Define(P::BackgroundColor, "background-color", "transparent", false, false).AddParser("color");
    Define(P::Color, "color", "white", true, false).AddParser("color");
    Define(P::Opacity, "opacity", "1", true, false).AddParser("number");

    // The text properties from here to word-break are inherited and force layout, since each of
    // them can change the size or the placement of the text.
    Define(P::FontFamily, "font-family", "", true, true).AddParser("string");
    Define(P::FontStyle, "font-style", "normal", true, true).AddParser("keyword", "normal, italic");
    Define(P::FontWeight, "font-weight", "normal", true, true)
        .AddParser("keyword", "normal=400, bold=700")
        .AcceptAnyKeywordValue();
    Define(P::FontSize, "font-size", "12px", true, true).AddParser("length_percent");
    Define(P::LetterSpacing, "letter-spacing", "normal", true, true).AddParser("keyword", "normal").AddParser("length");
    Define(P::TextAlign, "text-align", "left", true, true).AddParser("keyword", "left, right, center, justify");
    Define(P::TextTransform, "text-transform", "none", true, true)
        .AddParser("keyword", "none, capitalize, uppercase, lowercase");
    Define(P::WhiteSpace, "white-space", "normal", true, true)
        .AddParser("keyword", "normal, pre, nowrap, pre-wrap, pre-line");
    Define(P::WordBreak, "word-break", "normal", true, true).AddParser("keyword", "normal, break-word");

    Define(P::RowGap, "row-gap", "0px", false, true).AddParser("length_percent");
    Define(P::ColumnGap, "column-gap", "0px", false, true).AddParser("length_percent");

    Define(P::Cursor, "cursor", "", true, false).AddParser("string");
    Define(P::Drag, "drag", "none", false, false).AddParser("keyword", "none, drag, drag-drop, block, clone");
    Define(P::TabIndex, "tab-index", "none", false, false).AddParser("keyword", "none, auto");
    Define(P::Focus, "focus", "auto", true, false).AddParser("keyword", "none, auto");
    Define(P::PointerEvents, "pointer-events", "auto", true, false).AddParser("keyword", "none, auto");

    Define(P::AlignContent, "align-content", "stretch", false, true)
        .AddParser("keyword", "flex-start, flex-end, center, space-between, space-around, space-evenly, stretch");
    Define(P::AlignItems, "align-items", "stretch", false, true)
        .AddParser("keyword", "flex-start, flex-end, center, baseline, stretch");
    Define(P::AlignSelf, "align-self", "auto", false, true)
        .AddParser("keyword", "auto, flex-start, flex-end, center, baseline, stretch");
    Define(P::FlexBasis, "flex-basis", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent");
    Define(P::FlexDirection, "flex-direction", "row", false, true)
        .AddParser("keyword", "row, row-reverse, column, column-reverse");
    Define(P::FlexGrow, "flex-grow", "0", false, true).AddParser("number");
    Define(P::FlexShrink, "flex-shrink", "1", false, true).AddParser("number");
    Define(P::FlexWrap, "flex-wrap", "nowrap", false, true).AddParser("keyword", "nowrap, wrap, wrap-reverse");
    Define(P::JustifyContent, "justify-content", "flex-start", false, true)
        .AddParser("keyword", "flex-start, flex-end, center, space-between, space-around, space-evenly");

    // Another group of four consecutive ids, in the order up, right, down, left, which lets the
    // nav shorthand go through ParseBox.
    const char* nav_names[] = {"nav-up", "nav-right", "nav-down", "nav-left"};
    for (int i = 0; i < 4; ++i)
        Define(static_cast<P>(static_cast<int>(P::NavUp) + i), nav_names[i], "none", false, false)
            .AddParser("keyword", "none, auto")
            .AddParser("string");

    Registry& r = GetRegistry();
    // A name listed here also needs a case in ParsePropertyDeclaration, which is where the value
    // is taken apart. The names must be lower case, for the same reason as the property names.
    const std::pair<const char*, ShorthandId> shorthands[] = {
        {"margin", ShorthandId::Margin},
        {"padding", ShorthandId::Padding},
        {"border-width", ShorthandId::BorderWidth},
        {"border-color", ShorthandId::BorderColor},
        {"border-top", ShorthandId::BorderTop},
        {"border-right", ShorthandId::BorderRight},
        {"border-bottom", ShorthandId::BorderBottom},
        {"border-left", ShorthandId::BorderLeft},
        {"border", ShorthandId::Border},
        {"border-radius", ShorthandId::BorderRadius},
        {"overflow", ShorthandId::Overflow},
        {"flex", ShorthandId::Flex},
        {"gap", ShorthandId::Gap},
        {"nav", ShorthandId::Nav},
    };
    for (const auto& [name, id] : shorthands)
        r.shorthand_ids[name] = id;
}

// Steps from the first id of a group of four to side i; i must be 0 to 3.
PropertyId Offset(PropertyId first, int i) { return static_cast<PropertyId>(static_cast<int>(first) + i); }

// Parses one value with the definition of its property. The dictionary is written only on success,
// and an id without a definition counts as a failure.
bool ParseOne(PropertyDictionary& out, PropertyId id, const String& value) {
    const PropertyDefinition* def = StyleSheetSpecification::GetProperty(id);
    Property p;
    if (!def || !def->ParseValue(p, value))
        return false;
    out.SetProperty(id, p);
    return true;
}

// 1 to 4 values spread over four ids in CSS box order.
bool ParseBox(PropertyDictionary& out, PropertyId first, const String& value) {
    StringList tokens;
    detail::SplitValueTokens(tokens, value);
    if (tokens.empty() || tokens.size() > 4)
        return false;
    // The row is the number of tokens less one, the column is the side, and the entry is the token
    // to use. "1px 2px 3px" picks row {0, 1, 2, 1}: top 1px, right 2px, bottom 3px, left 2px.
    static constexpr int kSource[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // Collects all four sides first, so a bad third token doesn't leave the first two set in out.
    PropertyDictionary parsed;
    for (int i = 0; i < 4; ++i)
        if (!ParseOne(parsed, Offset(first, i), tokens[static_cast<size_t>(kSource[tokens.size() - 1][i])]))
            return false;
    out.Import(parsed);
    return true;
}

// Up to two values for two ids; one value sets both.
bool ParsePair(PropertyDictionary& out, PropertyId a, PropertyId b, const String& value) {
    StringList tokens;
    detail::SplitValueTokens(tokens, value);
    if (tokens.empty() || tokens.size() > 2)
        return false;
    PropertyDictionary parsed;
    // With one token, back() is that same token, so "gap: 4px" sets both gaps. With "4px 8px" the
    // row gap is 4px and the column gap 8px.
    if (!ParseOne(parsed, a, tokens[0]) || !ParseOne(parsed, b, tokens.back()))
        return false;
    out.Import(parsed);
    return true;
}

// "width colour" in either order, for the given sides (0 top .. 3 left).
bool ParseBorder(PropertyDictionary& out, std::initializer_list<int> sides, const String& value) {
    StringList tokens;
    detail::SplitValueTokens(tokens, value);
    // Width and colour are the only parts known here; a third token, such as a line style, makes
    // the value invalid.
    if (tokens.empty() || tokens.size() > 2)
        return false;
    // A part that isn't given is not reset. "border: red" sets only the colours and leaves any
    // widths already in out as they were.
    PropertyDictionary parsed;
    bool have_width = false;
    bool have_colour = false;
    for (const String& token : tokens) {
        Property p;
        // Each token is tried as a width and then as a colour, and each kind is taken at most
        // once. The definitions of the top side serve for all sides, because DefineAll gives the
        // four the same parsers. They can be used without a null check because the border
        // shorthands have names only once DefineAll has run.
        if (!have_width && StyleSheetSpecification::GetProperty(PropertyId::BorderTopWidth)->ParseValue(p, token)) {
            for (int s : sides)
                parsed.SetProperty(Offset(PropertyId::BorderTopWidth, s), p);
            have_width = true;
        } else if (!have_colour &&
                   StyleSheetSpecification::GetProperty(PropertyId::BorderTopColor)->ParseValue(p, token)) {
            for (int s : sides)
                parsed.SetProperty(Offset(PropertyId::BorderTopColor, s), p);
            have_colour = true;
        } else {
            return false;
        }
    }
    out.Import(parsed);
    return true;
}

// CSS flex: none | auto | grow [shrink] [basis] | basis.
bool ParseFlex(PropertyDictionary& out, const String& raw) {
    // Lower-cased so that the keywords compare in any case; the pieces passed on to the
    // definitions are lower case too.
    const String value = StringUtilities::ToLower(StringUtilities::StripWhitespace(raw));
    PropertyDictionary parsed;
    // Writes to the temporary dictionary, so a failing part leaves out untouched.
    auto set = [&](PropertyId id, const String& v) { return ParseOne(parsed, id, v); };
    if (value == "none") {
        if (!set(PropertyId::FlexGrow, "0") || !set(PropertyId::FlexShrink, "0") || !set(PropertyId::FlexBasis, "auto"))
            return false;
    } else if (value == "auto") {
        if (!set(PropertyId::FlexGrow, "1") || !set(PropertyId::FlexShrink, "1") || !set(PropertyId::FlexBasis, "auto"))
            return false;
    } else {
        StringList tokens;
        detail::SplitValueTokens(tokens, value);
        if (tokens.empty() || tokens.size() > 3)
            return false;
        // Only used to test whether a token is a number. The text itself is kept and parsed again
        // by set.
        Property number;
        const PropertyDefinition* grow = StyleSheetSpecification::GetProperty(PropertyId::FlexGrow);
        size_t i = 0;
        // The values for parts left out. "flex: 2" gives grow 2, shrink 1 and basis 0%, so a basis
        // left out here is 0% and not the property's own default of auto.
        String grow_text = "1", shrink_text = "1", basis_text = "0%";
        // The first token decides the form. In "2 100px" the second token is no number, so shrink
        // stays 1 and 100px becomes the basis. In "100px" alone the token is the basis, and grow
        // and shrink are both 1.
        if (grow->ParseValue(number, tokens[0])) {
            grow_text = tokens[0];
            i = 1;
            if (i < tokens.size() && grow->ParseValue(number, tokens[i])) {
                shrink_text = tokens[i];
                ++i;
            }
            if (i < tokens.size()) {
                basis_text = tokens[i];
                ++i;
            }
        } else {
            basis_text = tokens[0];
            i = 1;
        }
        // Refuses leftover tokens. A basis that comes first must stand alone, so "100px 2" ends
        // with i at 1 of 2 tokens and fails.
        if (i != tokens.size())
            return false;
        if (!set(PropertyId::FlexGrow, grow_text) || !set(PropertyId::FlexShrink, shrink_text) ||
            !set(PropertyId::FlexBasis, basis_text))
            return false;
    }
    out.Import(parsed);
    return true;
}

} // namespace

// Stores the pointer without taking ownership, so the parser must live as long as it is
// registered. A name already in use is pointed at the new parser, and null is refused.
bool StyleSheetSpecification::RegisterParser(const String& name, PropertyParser* parser) {
    if (!parser)
        return false;
    GetRegistry().parsers[name] = parser;
    return true;
}

PropertyParser* StyleSheetSpecification::GetParser(const String& name) {
    Registry& r = GetRegistry();
    auto it = r.parsers.find(name);
    return it == r.parsers.end() ? nullptr : it->second;
}

// Returns null for an id out of range, for a slot that no Define call filled, and for any id
// before the first Initialise, when the vector is still empty.
const PropertyDefinition* StyleSheetSpecification::GetProperty(PropertyId id) {
    Registry& r = GetRegistry();
    const auto index = static_cast<size_t>(id);
    if (index >= r.definitions.size())
        return nullptr;
    return r.definitions[index].get();
}

// An unknown name becomes PropertyId::Invalid, for which no definition is made, so the result is
// null.
const PropertyDefinition* StyleSheetSpecification::GetProperty(const String& name) {
    return GetProperty(GetPropertyId(name));
}

PropertyId StyleSheetSpecification::GetPropertyId(const String& name) {
    Registry& r = GetRegistry();
    auto it = r.property_ids.find(StringUtilities::ToLower(name));
    return it == r.property_ids.end() ? PropertyId::Invalid : it->second;
}

ShorthandId StyleSheetSpecification::GetShorthandId(const String& name) {
    Registry& r = GetRegistry();
    auto it = r.shorthand_ids.find(StringUtilities::ToLower(name));
    return it == r.shorthand_ids.end() ? ShorthandId::Invalid : it->second;
}

// Gives an empty string for an id that has no definition.
String StyleSheetSpecification::GetPropertyName(PropertyId id) {
    const PropertyDefinition* def = GetProperty(id);
    return def ? def->GetName() : String();
}

// Handles one declaration, with name and value already separated and trimmed by the caller.
// Returns false without logging if the name is unknown or the value doesn't parse, and leaves the
// dictionary unchanged in that case, so callers can report the failure with their own source name.
bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& name,
                                                       const String& value) {
    // A name that is a property is settled here: if its value is bad, the shorthands are not
    // tried.
    if (const PropertyId id = GetPropertyId(name); id != PropertyId::Invalid)
        return ParseOne(dictionary, id, value);
    switch (GetShorthandId(name)) {
    case ShorthandId::Invalid:
    case ShorthandId::NumDefinedIds:
        return false;
    case ShorthandId::Margin:
        return ParseBox(dictionary, PropertyId::MarginTop, value);
    case ShorthandId::Padding:
        return ParseBox(dictionary, PropertyId::PaddingTop, value);
    case ShorthandId::BorderWidth:
        return ParseBox(dictionary, PropertyId::BorderTopWidth, value);
    case ShorthandId::BorderColor:
        return ParseBox(dictionary, PropertyId::BorderTopColor, value);
    case ShorthandId::BorderRadius:
        return ParseBox(dictionary, PropertyId::BorderTopLeftRadius, value);
    case ShorthandId::Nav:
        return ParseBox(dictionary, PropertyId::NavUp, value);
    case ShorthandId::BorderTop:
        // The numbers are sides counted from the top, and ParseBorder adds them to the first width
        // id and the first colour id.
        return ParseBorder(dictionary, {0}, value);
    case ShorthandId::BorderRight:
        return ParseBorder(dictionary, {1}, value);
    case ShorthandId::BorderBottom:
        return ParseBorder(dictionary, {2}, value);
    case ShorthandId::BorderLeft:
        return ParseBorder(dictionary, {3}, value);
    case ShorthandId::Border:
        return ParseBorder(dictionary, {0, 1, 2, 3}, value);
    case ShorthandId::Overflow:
        return ParsePair(dictionary, PropertyId::OverflowX, PropertyId::OverflowY, value);
    case ShorthandId::Gap:
        return ParsePair(dictionary, PropertyId::RowGap, PropertyId::ColumnGap, value);
    case ShorthandId::Flex:
        return ParseFlex(dictionary, value);
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Reads declarations separated by semicolons, as in "color: red; width: 10px", straight into the
// dictionary. A bad one is logged and skipped while the others still apply, so a false return can
// come with properties set.
bool StyleSheetSpecification::ParseDeclarationBlock(PropertyDictionary& dictionary, const String& block,
                                                    const String& source_for_log) {
    bool all_ok = true;
    String current;
    int depth = 0;
    char quote = 0;
    // Handles the text gathered so far and empties it for the next declaration. Blank pieces, as
    // left by a trailing semicolon, are not errors.
    auto flush = [&]() {
        const String declaration = StringUtilities::StripWhitespace(current);
        current.clear();
        if (declaration.empty())
            return;
        const auto colon = declaration.find(':');
        if (colon == String::npos) {
            Log::Message(Log::LT_WARNING, "Malformed declaration '%s' in %s.", declaration.c_str(),
                         source_for_log.empty() ? "a style" : source_for_log.c_str());
            all_ok = false;
            return;
        }
        const String name = StringUtilities::StripWhitespace(declaration.substr(0, colon));
        String value = StringUtilities::StripWhitespace(declaration.substr(colon + 1));
        if (!ParsePropertyDeclaration(dictionary, name, value)) {
            Log::Message(Log::LT_WARNING, "Invalid value '%s' for property '%s' in %s.", value.c_str(), name.c_str(),
                         source_for_log.empty() ? "a style" : source_for_log.c_str());
            all_ok = false;
        }
    };
    for (char c : block) {
        // Inside quotes, semicolons and parentheses are plain text until the same quote character
        // comes again.
        if (quote) {
            if (c == quote)
                quote = 0;
            current += c;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        // A semicolon inside parentheses belongs to the value and falls through to be appended.
        if (c == ';' && depth == 0) {
            flush();
            continue;
        }
        current += c;
    }
    // The last declaration may end without a semicolon, so what remains is handled here.
    flush();
    return all_ok;
}

// May be called again after Shutdown. The built-in parsers are then registered once more, but the
// definitions are kept as they are. The steps must stay in this order: parsers, then slots, then
// definitions, then defaults.
void StyleSheetSpecification::Initialise() {
    Registry& r = GetRegistry();
    // Built-in parsers are registered afresh, replacing any replacement made before.
    RegisterParser("keyword", &KeywordParser());
    RegisterParser("color", &ColourParser());
    RegisterParser("string", &StringParser());
    RegisterParser("number", &NumberParser(ParserNumber::NUMBER));
    RegisterParser("length", &NumberParser(ParserNumber::LENGTH));
    RegisterParser("length_percent", &NumberParser(ParserNumber::LENGTH | ParserNumber::PERCENT));
    RegisterParser("number_length_percent",
                   &NumberParser(ParserNumber::NUMBER | ParserNumber::LENGTH | ParserNumber::PERCENT));
    RegisterParser("percent", &NumberParser(ParserNumber::PERCENT));
    // Definitions are made once per process: properties anywhere (even in elements that
    // outlive a Shutdown) may point at them.
    if (r.definitions.empty()) {
        // Makes one empty slot per id, because Define writes by index and doesn't grow the vector.
        r.definitions.resize(static_cast<size_t>(PropertyId::MaxNumIds));
        DefineAll();
        // Defaults are resolved in a separate pass, once every definition has all its parsers. Ids
        // that DefineAll doesn't use leave null slots, hence the check.
        for (auto& def : r.definitions)
            if (def)
                def->ResolveDefault();
    }
    r.initialised = true;
}

// Only clears the flag. Parsers, definitions and names stay in the registry, so lookups and
// pointers to definitions keep working afterwards.
void StyleSheetSpecification::Shutdown() {
    Registry& r = GetRegistry();
    r.initialised = false;
}

bool StyleSheetSpecification::IsInitialised() { return GetRegistry().initialised; }

} // namespace Rml
