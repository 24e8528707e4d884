/*
 * Turns RML markup into elements in two stages: pugixml builds an XML tree, then Builder walks it
 * and appends elements and text under a given parent. ParseDocument also reads the head, and does
 * so before it makes any element, while ParseFragment only runs the walk. Attribute values and
 * ordinary text pass through DecodeEntities, because kParseFlags leaves entities as written. The
 * pugi nodes are handles into an xml_document local to each parse function, so none may be kept
 * after it returns. A false return can follow partial work: whatever was already appended or set
 * stays.
 */
#include "RmlParser.h"

#include "CoreState.h"

#include "rml/Factory.h"
#include "rml/Log.h"
#include "rml/StringUtilities.h"
#include "rml/SystemInterface.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace Rml::detail {

namespace {

// Deeper markup is refused: element trees are walked recursively elsewhere.
constexpr int kMaxDepth = 256;

// Entities are decoded by us (pugixml's decoding would drop &nbsp;), so pugixml keeps
// them as written; whitespace-only text is kept: between inline boxes it is a space.
constexpr unsigned kParseFlags = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_ws_pcdata;

void AppendUtf8(String& out, unsigned long cp) {
    // Zero, surrogates and values past U+10FFFF become U+FFFD, so a numeric reference can't put a
    // NUL or malformed UTF-8 into the text. The branches below rely on this range.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    // The lead byte holds the top bits and each following byte six more. U+00A0 takes the two-byte
    // branch: 0xC0 | 2 gives C2, 0x80 | 0x20 gives A0. U+1F600 takes the last one and gives F0 9F
    // 98 80.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Holds what the recursion shares, so that Children passes down only the parent, the XML node and
// the depth. Set source before the walk, since the log messages name it.
struct Builder {
    String source;
    int elements_failed = 0;

    // Names are lower-cased, as the selector parser does with [attr] names, so both sides agree.
    // If two names differ only in case, the later one wins.
    XMLAttributes Attributes(const pugi::xml_node& node) {
        XMLAttributes attributes;
        for (const pugi::xml_attribute& a : node.attributes())
            attributes[StringUtilities::ToLower(a.name())] = Variant(DecodeEntities(a.value()));
        return attributes;
    }

    // Appends the children of xml to parent in document order, depth first. Callers start at depth
    // 1 and each level adds one. False means the depth limit was hit and ends the whole walk; an
    // element that can't be made only costs its own subtree.
    bool Children(Element& parent, const pugi::xml_node& xml, int depth) {
        if (depth > kMaxDepth) {
            Log::Message(Log::LT_ERROR, "Markup in %s is nested deeper than %d elements.", source.c_str(), kMaxDepth);
            return false;
        }
        for (const pugi::xml_node& child : xml.children()) {
            switch (child.type()) {
            case pugi::node_element: {
                const String tag = StringUtilities::ToLower(child.name());
                ElementPtr element = Factory::InstanceElement(&parent, tag, tag, Attributes(child));
                if (!element) {
                    Log::Message(Log::LT_WARNING, "Failed to make an element for <%s> in %s; skipped.", tag.c_str(),
                                 source.c_str());
                    ++elements_failed;
                    // Continues the loop over the siblings, not the switch; the markup inside the
                    // failed element is never visited.
                    continue;
                }
                // The parent takes ownership here, and raw stays usable for the recursion. The
                // element is therefore already in the tree when its own children are added.
                Element* raw = parent.AppendChild(std::move(element));
                if (!Children(*raw, child, depth + 1))
                    return false;
                break;
            }
            case pugi::node_pcdata:
            case pugi::node_cdata: {
                // Blanks between two inline boxes are a space on the line; the layout
                // drops them where a line starts or ends and between blocks.
                String text = CollapseWhitespace(child.type() == pugi::node_cdata ? String(child.value())
                                                                                  : DecodeEntities(child.value()));
                // Only text with no characters at all is dropped. A run of blanks collapses to one
                // space and still becomes a text element.
                if (text.empty())
                    continue;
                parent.AppendChild(Factory::InstanceElementText(text));
                break;
            }
            case pugi::node_null:
            case pugi::node_document:
            case pugi::node_comment:
            case pugi::node_pi:
            case pugi::node_declaration:
            case pugi::node_doctype:
                break;
            }
        }
        return true;
    }
};

String ParseErrorText(const pugi::xml_parse_result& result) {
    return String(result.description()) + " at offset " + std::to_string(result.offset);
}

// Reads title, style and link from the head in document order and ignores other elements. A sheet
// that can't be used is skipped, so it doesn't stop the document from loading.
void ReadHead(ElementDocument& document, const pugi::xml_node& head, const String& source_url) {
    for (const pugi::xml_node& node : head.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const String name = StringUtilities::ToLower(node.name());
        if (name == "title") {
            document.SetTitle(CollapseWhitespace(DecodeEntities(node.text().get())));
        } else if (name == "style") {
            DocumentStyleSource style;
            style.source_url = source_url;
            style.inline_block = true;
            // A style block may be split into several text and CDATA parts, which are joined in
            // order. Only the plain parts are decoded, so "a &gt; b" becomes "a > b", while CDATA
            // is taken as written.
            for (const pugi::xml_node& part : node.children())
                if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
                    style.text += part.type() == pugi::node_pcdata ? DecodeEntities(part.value()) : part.value();
            document.AddStyleSource(std::move(style));
        } else if (name == "link") {
            const String type = StringUtilities::ToLower(DecodeEntities(node.attribute("type").value()));
            const String href = DecodeEntities(node.attribute("href").value());
            // A link without a type attribute yields an empty type and is passed over here without
            // a message.
            if (type != "text/rcss" && type != "text/css")
                continue;
            if (href.empty()) {
                Log::Message(Log::LT_WARNING, "A style link in %s has no href.", source_url.c_str());
                continue;
            }
            String path;
            // The path is resolved against the document's own URL. With no system interface
            // installed, a temporary base one does the joining.
            if (SystemInterface* system = GetSystemInterface())
                system->JoinPath(path, source_url, href);
            else
                SystemInterface().JoinPath(path, source_url, href);
            DocumentStyleSource style;
            style.source_url = path;
            if (!ReadFile(path, style.text)) {
                Log::Message(Log::LT_ERROR, "Failed to load style sheet '%s' linked from %s.", path.c_str(),
                             source_url.c_str());
                continue;
            }
            document.AddStyleSource(std::move(style));
        }
    }
}

} // namespace

// Makes one pass and never rescans its output, so "&amp;lt;" becomes the text "&lt;" and not "<".
String DecodeEntities(const String& text) {
    if (text.find('&') == String::npos)
        return text;
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i + 1);
        // A name can have at most 11 characters. Otherwise the ampersand is plain text and
        // scanning goes on right after it.
        if (semi == String::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        const String name = text.substr(i + 1, semi - i - 1);
        bool known = true;
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name == "nbsp")
            AppendUtf8(out, 0xA0);
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const String digits = name.substr(hex ? 2 : 1);
            // Every digit is checked first because strtoul would stop quietly at the first bad
            // one. A value too large for it saturates, and AppendUtf8 then turns that into U+FFFD.
            bool valid = !digits.empty();
            for (char c : digits)
                if (hex ? Math::HexToDecimal(c) < 0 : (c < '0' || c > '9'))
                    valid = false;
            if (valid)
                AppendUtf8(out, std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
            else
                known = false;
        } else {
            known = false;
        }
        // Only the ampersand is written, and the characters after it are scanned again. In "a & b
        // &lt;" the first ampersand finds the semicolon of the second, fails as a name, and the
        // later "&lt;" is still decoded.
        if (!known) {
            out += '&';
            continue;
        }
        // Lands on the semicolon, which the loop's increment then steps over.
        i = semi;
    }
    return out;
}

// Doesn't trim: blanks at either end shrink to one space but stay, so "  a  b " gives " a b ".
String CollapseWhitespace(const String& text) {
    String out;
    out.reserve(text.size());
    bool in_blank = false;
    for (char c : text) {
        if (StringUtilities::IsWhitespace(c)) {
            if (!in_blank)
                out += ' ';
            in_blank = true;
        } else {
            out += c;
            in_blank = false;
        }
    }
    return out;
}

// Returns false for XML that doesn't parse, a missing body or nesting that is too deep. The title
// and style sources may already have been set by then.
bool ParseDocument(ElementDocument& document, const String& text, const String& source_url) {
    pugi::xml_document xml;
    const pugi::xml_parse_result result = xml.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
    if (!result) {
        Log::Message(Log::LT_ERROR, "Failed to parse document %s: %s.", source_url.c_str(),
                     ParseErrorText(result).c_str());
        return false;
    }
    pugi::xml_node root = xml.document_element();
    const String root_name = StringUtilities::ToLower(root.name());
    pugi::xml_node body;
    if (root_name == "rml") {
        // The body is only remembered here and built after the loop, so the head is applied first
        // even if it comes later in the markup. The first body wins.
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const String name = StringUtilities::ToLower(child.name());
            if (name == "head")
                ReadHead(document, child, source_url);
            else if (name == "body" && !body)
                body = child;
        }
    } else if (root_name == "body") {
        body = root;
    }
    if (!body) {
        Log::Message(Log::LT_ERROR, "Document %s has no <rml> root with a <body>.", source_url.c_str());
        return false;
    }
    Builder builder;
    builder.source = source_url;
    document.SetAttributes(builder.Attributes(body));
    return builder.Children(document, body, 1);
}

bool ParseFragment(Element& parent, const String& rml) {
    pugi::xml_document xml;
    // parse_fragment lets the input have several top-level elements, bare text or nothing at all,
    // which a whole document may not. The xml_document itself then serves as the node whose
    // children are walked.
    const pugi::xml_parse_result result =
        xml.load_buffer(rml.data(), rml.size(), kParseFlags | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result) {
        Log::Message(Log::LT_WARNING, "Failed to parse markup fragment: %s.", ParseErrorText(result).c_str());
        return false;
    }
    Builder builder;
    builder.source = "a markup fragment";
    return builder.Children(parent, xml, 1);
}

} // namespace Rml::detail
