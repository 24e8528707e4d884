/*
 * Computes the size and position of the elements in a document. LayoutDocument resolves the outer
 * box and calls LayoutBox, which hands the children to flex or block layout; these pick a width
 * for each child and call LayoutBox again, so widths travel down and heights come back up. Inline
 * content is gathered into runs and broken into lines, and absolute children follow once their
 * containing block has a size. Offsets stay relative to the parent until Finish makes them
 * absolute. Measuring runs the same code under a static counter, so two layouts must not run at
 * once.
 */
#include "LayoutEngine.h"

#include "rml/ElementText.h"
#include "rml/FontEngineInterface.h"
#include "rml/StringUtilities.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace Rml {

namespace {

// Marks a size that is not known yet. Code tests for it with "below zero", which is why resolved
// sizes are held at 0 or more.
constexpr float kIndefinite = -1.0f;

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    float Horizontal() const { return left + right; }
    float Vertical() const { return top + bottom; }
};

// A missing property and any keyword count as auto, so a keyword for "no limit" or "normal" takes
// the same path as auto itself.
bool IsAuto(const Property* p) { return !p || p->unit == Unit::KEYWORD; }

// The resolved box properties of one element.
struct Box {
    Edges margin, border, padding;
    // Kept beside the margin lengths because a length alone cannot tell an auto margin from one of
    // zero, and auto margins take up free space.
    bool margin_left_auto = false, margin_right_auto = false;
    bool margin_top_auto = false, margin_bottom_auto = false;
    // When set, sizes in the style include border and padding. Resolve takes these off, so the
    // width and height below are content sizes in both modes.
    bool border_box = false;
    float width = kIndefinite;  // content width when set
    float height = kIndefinite; // content height when set
    // 1e30f stands for "no limit", which lets Clamp run without a special case.
    float min_width = 0, max_width = 1e30f, min_height = 0, max_height = 1e30f;
    float Extra(bool horizontal) const {
        return horizontal ? border.Horizontal() + padding.Horizontal() : border.Vertical() + padding.Vertical();
    }
};

} // namespace

class LayoutEngineImpl {
public:
    // Turns the style of an element into pixel values. The two sizes belong to the containing
    // block, and either may be kIndefinite when it is not known yet.
    static Box Resolve(Element& e, float cb_width, float cb_height) {
        Box b;
        // Percentages in margins and paddings refer to the width on all four sides, top and bottom
        // included, as CSS defines it. An unknown width counts as 0 here.
        const float base_w = std::max(cb_width, 0.0f);
        auto len = [&](PropertyId id, float base) { return e.ResolveLength(id, base); };
        b.margin = {len(PropertyId::MarginTop, base_w), len(PropertyId::MarginRight, base_w),
                    len(PropertyId::MarginBottom, base_w), len(PropertyId::MarginLeft, base_w)};
        b.margin_left_auto = IsAuto(e.GetProperty(PropertyId::MarginLeft));
        b.margin_right_auto = IsAuto(e.GetProperty(PropertyId::MarginRight));
        b.margin_top_auto = IsAuto(e.GetProperty(PropertyId::MarginTop));
        b.margin_bottom_auto = IsAuto(e.GetProperty(PropertyId::MarginBottom));
        b.border = {len(PropertyId::BorderTopWidth, 0), len(PropertyId::BorderRightWidth, 0),
                    len(PropertyId::BorderBottomWidth, 0), len(PropertyId::BorderLeftWidth, 0)};
        b.padding = {len(PropertyId::PaddingTop, base_w), len(PropertyId::PaddingRight, base_w),
                     len(PropertyId::PaddingBottom, base_w), len(PropertyId::PaddingLeft, base_w)};
        b.border_box = e.GetComputedValues().box_sizing() == Style::BoxSizing::BorderBox;
        // Subtracts border and padding in border-box mode, so those and border_box must be set
        // before it is called. A border-box width of 100 with padding 10 and border 1 on each side
        // gives a content width of 78. A percentage of an unknown base behaves like auto.
        auto size = [&](PropertyId id, float base, bool horizontal) {
            const Property* p = e.GetProperty(id);
            if (IsAuto(p) || (p->unit == Unit::PERCENT && base < 0))
                return kIndefinite;
            float v = e.ResolveLength(*p, base);
            if (b.border_box)
                v -= b.Extra(horizontal);
            return std::max(v, 0.0f);
        };
        b.width = size(PropertyId::Width, cb_width, true);
        b.height = size(PropertyId::Height, cb_height, false);
        Vector2f intrinsic;
        float ratio = 0.0f;
        // Covers content with a size of its own, such as an image. If the style sets one side, the
        // other follows from the ratio, which is width over height: a height of 50 at ratio 2
        // gives a width of 100. Without a ratio the natural size is used for the missing side.
        if ((b.width < 0 || b.height < 0) && e.GetIntrinsicDimensions(intrinsic, ratio)) {
            if (b.width < 0 && b.height < 0) {
                b.width = std::max(intrinsic.x, 0.0f);
                b.height = std::max(intrinsic.y, 0.0f);
            } else if (b.width < 0) {
                b.width = ratio > 0.0f ? b.height * ratio : std::max(intrinsic.x, 0.0f);
            } else {
                b.height = ratio > 0.0f ? b.width / ratio : std::max(intrinsic.y, 0.0f);
            }
        }
        // Works like size above, but an unset limit gives the caller's fallback: 0 for a minimum
        // and 1e30f for a maximum.
        auto limit = [&](PropertyId id, float base, bool horizontal, float fallback) {
            const Property* p = e.GetProperty(id);
            if (IsAuto(p) || (p->unit == Unit::PERCENT && base < 0))
                return fallback;
            float v = e.ResolveLength(*p, base);
            if (b.border_box)
                v -= b.Extra(horizontal);
            return std::max(v, 0.0f);
        };
        b.min_width = limit(PropertyId::MinWidth, cb_width, true, 0.0f);
        b.max_width = limit(PropertyId::MaxWidth, cb_width, true, 1e30f);
        b.min_height = limit(PropertyId::MinHeight, cb_height, false, 0.0f);
        b.max_height = limit(PropertyId::MaxHeight, cb_height, false, 1e30f);
        return b;
    }

    // The lower bound is applied last and wins if the two conflict: Clamp(50, 80, 60) gives 80.
    // This matches CSS, where a minimum size beats a maximum.
    static float Clamp(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

    // True for text as well, because text gets its place from an inline run and not from a box of
    // its own. Callers that handle text must therefore test for it first.
    static bool Skipped(Element& e) { return e.IsText() || e.GetComputedValues().display() == Style::Display::None; }

    // Text of blanks only: a space between inline boxes, but nothing at all where no
    // line holds it (a flex container's items, or between blocks).
    static bool IsBlankText(Element& e) {
        if (!e.IsText())
            return false;
        for (char c : static_cast<ElementText&>(e).GetText())
            if (!StringUtilities::IsWhitespace(c))
                return false;
        return true;
    }

    static bool OutOfFlow(Element& e) {
        const Style::Position p = e.GetComputedValues().position();
        return p == Style::Position::Absolute || p == Style::Position::Fixed;
    }

    // Places the element's border box at (x, y) relative to its parent's border box,
    // with a content width decided by the caller, and lays out its children. Returns
    // the border-box height.
    static float LayoutBox(Element& e, const Box& b, float x, float y, float content_width, float forced_height,
                           float cb_height_for_children) {
        // Geometry is written straight into the element, even while measuring. A measured element
        // has to be laid out again for real, or it keeps the trial values.
        e.relative_offset_ = {x, y};
        e.client_offset_ = {b.border.left, b.border.top};
        // A height forced by the caller comes first, as with a flex size or a stretched item; then
        // the style's height within its limits; else the content decides further down.
        const float definite_height = forced_height >= 0
                                          ? forced_height
                                          : (b.height >= 0 ? Clamp(b.height, b.min_height, b.max_height) : kIndefinite);
        (void)cb_height_for_children;
        float content_height;
        if (IsFlex(e))
            content_height = LayoutFlex(e, b, content_width, definite_height);
        else
            content_height = LayoutBlockChildren(e, b, content_width, definite_height);
        const float height = definite_height >= 0 ? definite_height : Clamp(content_height, b.min_height, b.max_height);
        e.client_size_ = {content_width + b.padding.Horizontal(), height + b.padding.Vertical()};
        e.border_size_ = {e.client_size_.x + b.border.Horizontal(), e.client_size_.y + b.border.Vertical()};
        // The scrollable area reaches the far edges of the in-flow children, which a
        // flex line or a long word may push past the content box.
        float right = 0, bottom = content_height + b.padding.top;
        // Child offsets count from this element's border box, while the scrollable area counts
        // from the inside of the border, so the border is taken off. A child at x 15 and 100 wide
        // behind a left border of 5 reaches 110.
        for (int i = 0; i < e.GetNumChildren(true); ++i) {
            Element& child = *e.GetChild(i);
            // Text is let through although Skipped is true for it, since a long word can widen the
            // scrollable area too.
            if ((!child.IsText() && Skipped(child)) || OutOfFlow(child))
                continue;
            right = std::max(right, child.relative_offset_.x + child.border_size_.x - b.border.left);
            bottom = std::max(bottom, child.relative_offset_.y + child.border_size_.y - b.border.top);
        }
        e.scroll_size_ = {std::max(e.client_size_.x, right + b.padding.right),
                          std::max(e.client_size_.y, bottom + b.padding.bottom)};
        if (measuring_ > 0)
            return e.border_size_.y; // a measure: scroll offsets and absolute children wait for the real pass
        // The content may have shrunk since the last layout. With 500 of content in a box of 200,
        // the offset is held between 0 and 300.
        e.scroll_offset_.x = Clamp(e.scroll_offset_.x, 0, std::max(0.0f, e.scroll_size_.x - e.client_size_.x));
        e.scroll_offset_.y = Clamp(e.scroll_offset_.y, 0, std::max(0.0f, e.scroll_size_.y - e.client_size_.y));
        // Comes after the sizes above, since absolute children are placed against client_size_.
        LayoutAbsoluteChildren(e, b);
        e.OnLayout();
        return e.border_size_.y;
    }

    static bool IsFlex(Element& e) {
        const Style::Display d = e.GetComputedValues().display();
        return d == Style::Display::Flex || d == Style::Display::InlineFlex;
    }

    // True for a box that sits on a line as one unit. The run places it like a word and does not
    // look into its children.
    static bool IsAtomicInline(Element& e) {
        if (e.IsText())
            return false;
        const Style::Display d = e.GetComputedValues().display();
        if (d == Style::Display::Inline) {
            // A replaced element (an image) on a line is a box of its own size.
            Vector2f dimensions;
            float ratio = 0.0f;
            return e.GetIntrinsicDimensions(dimensions, ratio);
        }
        return d == Style::Display::InlineBlock || d == Style::Display::InlineFlex;
    }

    // Decides whether a child joins an inline run or is treated as a block. A br is recognised by
    // its tag, whatever its display value.
    static bool IsInlineLevel(Element& e) {
        return e.IsText() || e.GetTagName() == "br" || e.GetComputedValues().display() == Style::Display::Inline ||
               IsAtomicInline(e);
    }

    // The font values one text node needs during a run. A handle of 0 means no font was found, and
    // the node's text is then left out.
    struct Font {
        FontFaceHandle handle = 0;
        FontMetrics metrics;
        float letter_spacing = 0;
        float line_height = 0;
    };

    // Without a font engine the fields stay 0.
    static Font FontOf(Element& e) {
        Font f;
        FontEngineInterface* engine = GetFontEngineInterface();
        if (!engine)
            return f;
        const Style::ComputedValues& c = e.GetComputedValues();
        const float size = e.GetComputedFontSize();
        // The engine takes whole pixels. A size that is infinite or not a number becomes 0 first,
        // since lround has no defined result for it, and the rest is held within 0 to 4096.
        f.handle =
            engine->GetFontFaceHandle(c.font_family(), c.font_style(), c.font_weight(),
                                      static_cast<int>(std::lround(std::isfinite(size) ? Clamp(size, 0, 4096) : 0)));
        if (f.handle)
            f.metrics = engine->GetMetrics(f.handle);
        const Property* ls = e.GetProperty(PropertyId::LetterSpacing);
        f.letter_spacing = IsAuto(ls) ? 0.0f : e.ResolveLength(*ls, 0);
        const Property* lh = e.GetProperty(PropertyId::LineHeight);
        // A keyword takes the font's own line height. A plain number multiplies the font size, so
        // 1.5 at 16 pixels gives 24. Other units are resolved with the font size as their base.
        if (IsAuto(lh))
            f.line_height = f.metrics.line_height;
        else if (lh->unit == Unit::NUMBER)
            f.line_height = lh->value.Get<float>() * size;
        else
            f.line_height = e.ResolveLength(*lh, size);
        return f;
    }

    static String Transform(const String& text, Style::TextTransform t) {
        switch (t) {
        case Style::TextTransform::None:
            return text;
        case Style::TextTransform::Uppercase:
            return StringUtilities::ToUpper(text);
        case Style::TextTransform::Lowercase:
            return StringUtilities::ToLower(text);
        // Changes just the ASCII letters at the start of the text or after a space. The bytes of
        // multi-byte UTF-8 characters lie outside a to z and pass through untouched.
        case Style::TextTransform::Capitalize: {
            String out = text;
            bool start = true;
            for (char& ch : out) {
                if (start && ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 'a' + 'A');
                start = ch == ' ';
            }
            return out;
        }
        }
        return text;
    }

    // Starts inside out, so that the first Add sets all four sides and Empty stays true until
    // then.
    struct Rect {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        void Add(float ax, float ay, float bx, float by) {
            x0 = std::min(x0, ax);
            y0 = std::min(y0, ay);
            x1 = std::max(x1, bx);
            y1 = std::max(y1, by);
        }
        bool Empty() const { return x1 < x0; }
    };

    // Lines of text and inline elements, broken at spaces to fit `width`. The run
    // starts at `top` in the container's content box. Returns the run's height.
    // With `measured_width` set, nothing is placed: the widest line's width is stored
    // there and the run's height returned.
    static float LayoutInlineRun(Element& container, const Box& b, const std::vector<Element*>& run, float width,
                                 float top, float* measured_width = nullptr, float left = 0) {
        // Neighbouring words of one text node on one line. The x counts from the start of the
        // line, before alignment moves it.
        struct Fragment {
            ElementText* node;
            String text;
            float x, w;
            int line;
        };
        struct LineInfo {
            // The width ends with the last word or box, so a blank at the end of a line does not
            // disturb alignment.
            float width = 0, height = 0;
        };
        // An inline-block: laid out as a box of its own and placed on a line like a
        // word, its margin box at the top of the line.
        struct Atomic {
            Element* element;
            Box box;
            float x;
            int line;
        };
        std::vector<Atomic> atomics;
        // Width of a space in the font of the latest text node. An inline-block brings no font
        // into this run, so the gap before it uses this value.
        float last_space = 0;
        std::vector<Fragment> fragments;
        std::vector<LineInfo> lines(1);
        std::map<ElementText*, Font> fonts;
        float x = 0;
        // Blanks are noted here and take up room only when more content lands on the same line.
        // Repeated blanks thus collapse into one, and those at the start or end of a line vanish,
        // even where they cross from one text node to the next.
        bool pending_space = false;
        std::vector<Element*> inline_elements;
        // Flattens the run into text nodes and breaks, depth first.
        std::vector<Element*> flat;
        // Filled in reverse so that popping from the back yields the elements in document order.
        // The children further down are pushed last to first for the same reason.
        std::vector<Element*> stack(run.rbegin(), run.rend());
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            if (!e->IsText() && e->GetComputedValues().display() == Style::Display::None) {
                Hide(*e);
                continue;
            }
            flat.push_back(e);
            // Its children belong to the LayoutBox call below and must not be broken into this
            // run's lines.
            if (IsAtomicInline(*e))
                continue;
            if (!e->IsText() && e->GetTagName() != "br") {
                inline_elements.push_back(e);
                for (int i = e->GetNumChildren(true) - 1; i >= 0; --i)
                    stack.push_back(e->GetChild(i));
            }
        }
        FontEngineInterface* engine = GetFontEngineInterface();
        for (Element* e : flat) {
            if (IsAtomicInline(*e)) {
                Atomic a{e, Resolve(*e, width, kIndefinite), 0, 0};
                const float available = std::max(0.0f, width - a.box.margin.Horizontal() - a.box.Extra(true));
                // While the run is just being measured, the nested layout must hold back its side
                // effects too.
                if (measured_width)
                    ++measuring_;
                // Laid out at (0, 0) to learn its size. The real position is set after the lines
                // are known.
                LayoutBox(*e, a.box, 0, 0, FitContentWidth(*e, a.box, available), kIndefinite, kIndefinite);
                if (measured_width)
                    --measuring_;
                const float w = e->border_size_.x + a.box.margin.Horizontal();
                float gap = pending_space && x > 0 ? last_space : 0.0f;
                // A box that is first on its line stays there however wide it is. Without the test
                // for x > 0 it would leave an empty line behind it.
                if (x > 0 && x + gap + w > width) {
                    lines.emplace_back();
                    x = 0;
                    gap = 0;
                }
                pending_space = false;
                a.x = x + gap;
                a.line = static_cast<int>(lines.size()) - 1;
                atomics.push_back(a);
                x += gap + w;
                lines.back().width = x;
                lines.back().height = std::max(lines.back().height, e->border_size_.y + a.box.margin.Vertical());
                continue;
            }
            if (!e->IsText()) {
                // A break opens a new line even when the current one is empty, and it drops the
                // blank before it.
                if (e->GetTagName() == "br") {
                    lines.emplace_back();
                    x = 0;
                    pending_space = false;
                }
                continue;
            }
            auto* node = static_cast<ElementText*>(e);
            // Cleared in a measuring pass as well, where no new lines are stored. The real pass
            // that follows fills the list again.
            node->lines_.clear();
            const Font font = FontOf(*node);
            fonts[node] = font;
            if (!engine || !font.handle)
                continue;
            const String text = Transform(node->text_, node->GetComputedValues().text_transform());
            // Spacing goes between every two glyphs: on both sides of a space.
            const float space = engine->GetStringWidth(font.handle, " ", font.letter_spacing) + 2 * font.letter_spacing;
            last_space = space;
            size_t i = 0;
            while (i < text.size()) {
                if (text[i] == ' ') {
                    pending_space = true;
                    ++i;
                    continue;
                }
                // For the last word find returns npos, which min turns into the end of the text.
                const size_t end = std::min(text.find(' ', i), text.size());
                const String word = text.substr(i, end - i);
                i = end;
                const float w = engine->GetStringWidth(font.handle, word, font.letter_spacing);
                float gap = pending_space && x > 0 ? space : 0.0f;
                // Breaks before a word that does not fit. With width 100, x at 70, a space of 4
                // and a word of 30 the sum is 104, so the word starts a new line and the space is
                // dropped. A word too long for an empty line stays whole and sticks out.
                if (x > 0 && x + gap + w > width) {
                    lines.emplace_back();
                    x = 0;
                    gap = 0;
                }
                pending_space = false;
                const int line = static_cast<int>(lines.size()) - 1;
                // Words that follow each other in one node on one line join a single fragment, so
                // the node ends up with one stored line per visual line.
                if (!fragments.empty() && fragments.back().node == node && fragments.back().line == line) {
                    Fragment& f = fragments.back();
                    f.text += (gap > 0 ? " " : "") + word;
                    // Taken from the positions and not from the sum of word widths, so that the
                    // gaps between words are included.
                    f.w = x + gap + w - f.x;
                } else {
                    fragments.push_back({node, word, x + gap, w, line});
                }
                x += gap + w;
                lines.back().width = x;
                lines.back().height = std::max(lines.back().height, font.line_height);
            }
        }
        // Empty lines (from breaks) take the container's line height.
        const float default_height = FontOf(container).line_height;
        std::vector<float> line_top(lines.size());
        float y = 0;
        for (size_t l = 0; l < lines.size(); ++l) {
            // A line without content gets a height unless it is the last one. In "a", break,
            // break, "b" the middle line takes up room, while a break at the very end adds no
            // blank line.
            if (lines[l].height == 0 && (l + 1 < lines.size() || lines.size() == 1) && lines.size() > 1)
                lines[l].height = default_height;
            line_top[l] = y;
            y += lines[l].height;
        }
        // The caller wants sizes only, so this returns before any element gets a position. A run
        // without content has height 0.
        if (measured_width) {
            float widest = 0;
            for (const LineInfo& line : lines)
                widest = std::max(widest, line.width);
            *measured_width = widest;
            return fragments.empty() && atomics.empty() && lines.size() == 1 ? 0.0f : y;
        }
        float align = 0;
        switch (container.GetComputedValues().text_align()) {
        case Style::TextAlign::Left:
        case Style::TextAlign::Justify:
            align = 0;
            break;
        case Style::TextAlign::Right:
            align = 1;
            break;
        case Style::TextAlign::Center:
            align = 0.5f;
            break;
        }
        // Boxes in the container's border-box coordinates.
        const float ox = b.border.left + b.padding.left + left;
        const float oy = b.border.top + b.padding.top + top;
        std::map<Element*, Rect> boxes;
        for (const Fragment& f : fragments) {
            const LineInfo& line = lines[static_cast<size_t>(f.line)];
            const float lx = ox + f.x + (width - line.width) * align;
            const float ly = oy + line_top[static_cast<size_t>(f.line)];
            const float lh = fonts[f.node].line_height;
            // Stored in the container's coordinates for now and made relative to the node at the
            // end, once the node's own box is known.
            f.node->lines_.push_back({f.text, {lx, ly}, f.w});
            // Each inline ancestor below the container grows to cover this fragment. A span that
            // covers two lines thus gets one box around both.
            for (Element* a = f.node; a && a != &container; a = a->GetParentNode())
                boxes[a].Add(lx, ly, lx + f.w, ly + std::max(lh, line.height));
        }
        for (const Atomic& a : atomics) {
            const LineInfo& line = lines[static_cast<size_t>(a.line)];
            const float lx = ox + a.x + (width - line.width) * align + a.box.margin.left;
            const float ly = oy + line_top[static_cast<size_t>(a.line)] + a.box.margin.top;
            // Container coordinates too. Nested boxes are made relative to their parent in a later
            // loop.
            a.element->relative_offset_ = {lx, ly};
            for (Element* p = a.element->GetParentNode(); p && p != &container; p = p->GetParentNode())
                boxes[p].Add(lx, ly, lx + a.element->border_size_.x, ly + a.element->border_size_.y);
        }
        // Each inline box relative to its parent; lines stay in container coordinates
        // until Finish makes them absolute.
        for (Element* e : flat) {
            // LayoutBox has already set its sizes, which the inline box below would overwrite.
            if (IsAtomicInline(*e))
                continue;
            auto it = boxes.find(e);
            // Reached by elements with nothing to show, such as a br or a node of blanks. They get
            // no size and are put at the start of the run.
            if (it == boxes.end() || it->second.Empty()) {
                Hide(*e);
                e->relative_offset_ = {ox, oy};
                continue;
            }
            e->border_size_ = e->client_size_ = {it->second.x1 - it->second.x0, it->second.y1 - it->second.y0};
            e->client_offset_ = {};
            e->relative_offset_ = {it->second.x0, it->second.y0};
        }
        // A separate loop, because it covers inline-blocks as well and reads the parents' boxes,
        // not their offsets. Direct children of the container are relative to it already.
        for (Element* e : flat) {
            Element* parent = e->GetParentNode();
            if (parent && parent != &container) {
                // Parent offsets are still container-relative here.
                e->relative_offset_.x -= boxes.count(parent) ? boxes[parent].x0 : ox;
                e->relative_offset_.y -= boxes.count(parent) ? boxes[parent].y0 : oy;
            }
        }
        // Text line positions become relative to the text node's box.
        for (Element* e : flat)
            if (e->IsText()) {
                auto* node = static_cast<ElementText*>(e);
                // A node without fragments gets a fresh, empty Rect here, whose values go unused
                // because its line list is empty.
                const Rect& r = boxes[e];
                for (ElementText::Line& line : node->lines_)
                    line.position = {line.position.x - r.x0, line.position.y - r.y0};
            }
        (void)inline_elements;
        return fragments.empty() && atomics.empty() && lines.size() == 1 ? 0.0f : y;
    }

    // A text item of a flex container in its slot at (x, y) of the content box. Its
    // box spans the slot; the lines keep where the run put them.
    static float LayoutTextItem(Element& container, const Box& b, ElementText& text, float x, float y, float width,
                                float slot_height) {
        // The text is laid out as a run with a single node, starting at the slot.
        const float height = LayoutInlineRun(container, b, {&text}, width, y, nullptr, x);
        const Vector2f slot{b.border.left + b.padding.left + x, b.border.top + b.padding.top + y};
        // The node's box moves from the rectangle around its text to the slot, and the lines move
        // the other way to stay in place. If the text starts at x 30 and the slot at x 10, the
        // lines get 20 added.
        const Vector2f delta = text.relative_offset_ - slot;
        for (ElementText::Line& line : text.lines_)
            line.position += delta;
        text.relative_offset_ = slot;
        text.border_size_ = text.client_size_ = {width, slot_height >= 0 ? slot_height : height};
        return text.border_size_.y;
    }

    // Block flow: in-flow children stacked top to bottom, runs of inline content
    // broken into lines. Returns the content height.
    static float LayoutBlockChildren(Element& e, const Box& b, float content_width, float content_height) {
        // Distance from the top of the content box to where the next child or run begins. At the
        // end it is the content height.
        float cursor = 0;
        std::vector<Element*> run;
        // Lays out the inline children gathered so far. It must run before a block child is
        // placed, so that the cursor already lies below that text, and once more after the loop
        // for a run that ends the content.
        auto flush = [&]() {
            if (!run.empty())
                cursor += LayoutInlineRun(e, b, run, content_width, cursor);
            run.clear();
        };
        for (int i = 0; i < e.GetNumChildren(true); ++i) {
            Element& child = *e.GetChild(i);
            // An out-of-flow child never joins a run, even if its display is inline, because it
            // takes up no room on a line.
            if (!OutOfFlow(child) && IsInlineLevel(child)) {
                run.push_back(&child);
                continue;
            }
            flush();
            // Text has gone into a run by now, so Skipped means display none here. Out-of-flow
            // children wait for LayoutAbsoluteChildren.
            if (Skipped(child) || OutOfFlow(child)) {
                if (Skipped(child))
                    Hide(child);
                continue;
            }
            const Box cb = Resolve(child, content_width, content_height);
            // An auto width fills the container: 300 less margins of 10 and paddings of 5 on each
            // side gives 270. If margins and padding exceed the space, the minimum width lifts the
            // negative result to 0 or more.
            float width = cb.width >= 0 ? cb.width : content_width - cb.margin.Horizontal() - cb.Extra(true);
            width = Clamp(width, cb.min_width, cb.max_width);
            float left = cb.margin.left;
            const float outer = width + cb.Extra(true);
            // Two auto margins centre the child: 100 wide in 300 starts at 100. A left one alone
            // pushes it against the right side.
            if (cb.margin_left_auto && cb.margin_right_auto)
                left = (content_width - outer) / 2;
            else if (cb.margin_left_auto)
                left = content_width - outer - cb.margin.right;
            const float h =
                LayoutBox(child, cb, b.border.left + b.padding.left + left,
                          b.border.top + b.padding.top + cursor + cb.margin.top, width, kIndefinite, content_height);
            // Vertical margins add up and do not collapse: a bottom margin of 10 above a top
            // margin of 20 leaves 30 between the boxes.
            cursor += cb.margin.top + h + cb.margin.bottom;
        }
        flush();
        return cursor;
    }

    struct Item {
        Element* element;
        Box box;
        float base = 0;   // flex base size (content box)
        float target = 0; // final main size (content box)
        float grow = 0, shrink = 1;
        // Set when a limit has changed the item's size. Later rounds then count its target as
        // fixed and share the rest among the others.
        bool frozen = false;
    };

    // Lays out the children on one flex line. Base sizes are gathered, grown or shrunk to a
    // definite main size, placed along the main axis, mirrored for the reversed directions and
    // then aligned across. Returns the content height, which is the cross size of a row and the
    // main size of a column.
    static float LayoutFlex(Element& e, const Box& b, float content_width, float content_height) {
        const Style::FlexDirection dir = e.GetComputedValues().flex_direction();
        const bool row = dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
        const bool reverse = dir == Style::FlexDirection::RowReverse || dir == Style::FlexDirection::ColumnReverse;
        // The width of a row is known, but a column without a set height has kIndefinite here and
        // takes the size of its content.
        const float main_size = row ? content_width : content_height;
        const float gap = e.ResolveLength(row ? PropertyId::ColumnGap : PropertyId::RowGap, std::max(main_size, 0.0f));
        std::vector<Item> items;
        for (int i = 0; i < e.GetNumChildren(true); ++i) {
            Element& child = *e.GetChild(i);
            // Tested ahead of IsText below, since a blank between two tags must not become an item
            // and earn a gap of its own.
            if (IsBlankText(child)) {
                Hide(child);
                static_cast<ElementText&>(child).lines_.clear();
                continue;
            }
            if (child.IsText()) {
                // Text straight inside a flex container is an item of its own that
                // neither grows nor has a box to style.
                Item item{&child, Box{}};
                float widest = 0;
                // A row measures the text unbroken, as its base is the width of the widest line. A
                // column breaks it at the container's width, as its base is the resulting height.
                const float height = LayoutInlineRun(e, b, {&child}, row ? 1e30f : content_width, 0, &widest);
                item.base = row ? widest : height;
                items.push_back(item);
                continue;
            }
            if (Skipped(child)) {
                Hide(child);
                continue;
            }
            if (OutOfFlow(child))
                continue;
            Item item{&child, Resolve(child, content_width, content_height)};
            item.grow = std::max(0.0f, child.GetProperty(PropertyId::FlexGrow)->value.Get<float>(0));
            item.shrink = std::max(0.0f, child.GetProperty(PropertyId::FlexShrink)->value.Get<float>(1));
            const Property* basis = child.GetProperty(PropertyId::FlexBasis);
            const float own = row ? item.box.width : item.box.height;
            // The base size comes from flex-basis, then from the item's own size, then from its
            // content. A percentage basis in a container of unknown size is passed over as if it
            // were auto.
            if (!IsAuto(basis) && !(basis->unit == Unit::PERCENT && main_size < 0)) {
                item.base = child.ResolveLength(*basis, main_size);
                if (item.box.border_box)
                    item.base = std::max(0.0f, item.base - item.box.Extra(row));
            } else if (own >= 0) {
                item.base = own;
            } else if (row) {
                item.base = MaxContentWidth(child, item.box);
            } else {
                // The height of a column item depends on where its lines break, so its width has
                // to be settled before measuring.
                item.base = MeasureHeight(child, item.box, ColumnItemWidth(e, child, item.box, content_width));
            }
            items.push_back(item);
        }
        // Item sizes are content sizes. This adds the border, padding and margin around one along
        // the main axis.
        auto outer_extra = [&](const Item& it) {
            return it.box.Extra(row) + (row ? it.box.margin.Horizontal() : it.box.margin.Vertical());
        };
        auto clamp_main = [&](const Item& it, float v) {
            return row ? Clamp(v, it.box.min_width, it.box.max_width) : Clamp(v, it.box.min_height, it.box.max_height);
        };
        const float gaps = items.empty() ? 0.0f : gap * static_cast<float>(items.size() - 1);
        float used = gaps;
        for (Item& it : items) {
            // In a container of unknown main size this clamped base is also the final size, as
            // there is no free space to hand out.
            it.target = clamp_main(it, it.base);
            used += it.target + outer_extra(it);
        }
        float container_main = main_size >= 0 ? main_size : used;
        // Resolve flexible lengths: distribute free space, freezing items that hit
        // their limits, until nothing moves.
        if (main_size >= 0 && !items.empty()) {
            // Goes back to the bases without limits. The limits are applied inside the rounds, so
            // that space one item cannot take is offered to the others.
            for (Item& it : items)
                it.target = it.base;
            // Two items with base 100 and grow 1 in a container of 400 get 200 each. If the first
            // may not exceed 150 it is frozen there, and the next round finds 400 - 150 - 100 =
            // 150 free, which brings the second to 250. Gaps and borders are left out of these
            // numbers.
            for (int round = 0; round < 8; ++round) {
                float free = main_size - gaps;
                float weight = 0;
                float total_scaled = 0;
                for (const Item& it : items)
                    free -= (it.frozen ? it.target : it.base) + outer_extra(it);
                const bool growing = free > 0;
                for (const Item& it : items) {
                    if (it.frozen)
                        continue;
                    // Shrinking is weighted by base size, so large items give up more. Bases of
                    // 300 and 100 in a space of 200 with equal shrink factors lose 150 and 50.
                    weight += growing ? it.grow : it.shrink * it.base;
                    total_scaled += it.shrink * it.base;
                }
                bool changed = false;
                for (Item& it : items) {
                    if (it.frozen)
                        continue;
                    float size = it.base;
                    if (growing && weight > 0)
                        size += free * it.grow / weight;
                    else if (!growing && total_scaled > 0)
                        size += free * (it.shrink * it.base) / total_scaled;
                    const float clamped = clamp_main(it, std::max(size, 0.0f));
                    it.target = clamped;
                    // A limit took hold, so the space was not shared as computed and another round
                    // is needed. If no item was changed, the sizes are final.
                    if (clamped != size) {
                        it.frozen = true;
                        changed = true;
                    }
                }
                if (!changed)
                    break;
            }
            // Summed again, because the targets differ from the sum taken before flexing.
            used = gaps;
            for (const Item& it : items)
                used += it.target + outer_extra(it);
        }
        // Main-axis placement.
        const float free = container_main - used;
        float start = 0;
        float between = gap;
        const size_t n = items.size();
        // Auto margins on the main axis take the free space before justify-content.
        int auto_margins = 0;
        for (const Item& it : items)
            auto_margins += row ? int(it.box.margin_left_auto) + int(it.box.margin_right_auto)
                                : int(it.box.margin_top_auto) + int(it.box.margin_bottom_auto);
        // Auto margins share the free space equally, 60 between two of them being 30 each. Nothing
        // is then left for justify-content, so it falls back to the start.
        const float per_auto_margin = auto_margins > 0 && free > 0 ? free / static_cast<float>(auto_margins) : 0.0f;
        const Style::JustifyContent justify =
            per_auto_margin > 0 ? Style::JustifyContent::FlexStart : e.GetComputedValues().justify_content();
        // The free space is negative when the items overflow. FlexEnd and Center then move the
        // start out before the content box, while the three spacing modes do nothing.
        switch (justify) {
        case Style::JustifyContent::FlexStart:
            break;
        case Style::JustifyContent::FlexEnd:
            start = free;
            break;
        case Style::JustifyContent::Center:
            start = free / 2;
            break;
        case Style::JustifyContent::SpaceBetween:
            // Needs two items to have a space in between. Three items and 60 of free space add 30
            // to each of the two gaps.
            if (n > 1 && free > 0)
                between += free / static_cast<float>(n - 1);
            break;
        case Style::JustifyContent::SpaceAround:
            if (n > 0 && free > 0) {
                // Half a share at the ends: three items and 60 free give 10 before the first and
                // 20 more between neighbours.
                start = free / static_cast<float>(n) / 2;
                between += free / static_cast<float>(n);
            }
            break;
        case Style::JustifyContent::SpaceEvenly:
            if (n > 0 && free > 0) {
                // Equal shares at the ends and in between: three items and 60 free make four
                // shares of 15.
                start = free / static_cast<float>(n + 1);
                between += free / static_cast<float>(n + 1);
            }
            break;
        }
        // Cross axis: stretch to a definite cross size, else the largest item.
        const float cross_size = row ? content_height : content_width;
        const Style::AlignItems align = e.GetComputedValues().align_items();
        // Position along the main axis, counted from the start of the content box. It includes
        // margins, borders and gaps as the loop goes on.
        float cursor = start;
        float max_cross = 0;
        for (size_t k = 0; k < n; ++k) {
            // Reversed lines are laid out from their far end: placed forwards here with
            // each item's far-side margin first, then mirrored.
            Item& it = items[k];
            Element& child = *it.element;
            const float near_margin = (row ? it.box.margin.left : it.box.margin.top) +
                                      ((row ? it.box.margin_left_auto : it.box.margin_top_auto) ? per_auto_margin : 0);
            const float far_margin =
                (row ? it.box.margin.right : it.box.margin.bottom) +
                ((row ? it.box.margin_right_auto : it.box.margin_bottom_auto) ? per_auto_margin : 0);
            const float main_margin_before = reverse ? far_margin : near_margin;
            const float main_margin_after = reverse ? near_margin : far_margin;
            const float own_cross = row ? it.box.height : it.box.width;
            const float cross_margins = row ? it.box.margin.Vertical() : it.box.margin.Horizontal();
            float cross = own_cross;
            // Stretching is possible here only if the container's cross size is known. A row
            // without a set height is handled after the loop, once its tallest item has been
            // found.
            if (cross < 0 && Stretches(e, it.box, row) && cross_size >= 0)
                cross = std::max(0.0f, cross_size - cross_margins - it.box.Extra(!row));
            const float pos_main = cursor + main_margin_before;
            float h;
            const float x0 = b.border.left + b.padding.left;
            const float y0 = b.border.top + b.padding.top;
            if (child.IsText()) {
                // In a column, text fills the width if items are stretched. Otherwise it is as
                // wide as its longest line, up to the container's width, so that it can be centred
                // or moved to the end.
                float width = row ? it.target : content_width;
                if (!row && !Stretches(e, it.box, false)) {
                    float widest = 0;
                    LayoutInlineRun(e, b, {&child}, 1e30f, 0, &widest);
                    width = std::min(widest, content_width);
                }
                h = LayoutTextItem(e, b, static_cast<ElementText&>(child), row ? pos_main : 0, row ? 0 : pos_main,
                                   width, row ? kIndefinite : it.target);
            } else if (row) {
                // If cross is still kIndefinite, LayoutBox falls back to the item's own height or
                // its content.
                h = LayoutBox(child, it.box, x0 + pos_main, y0 + it.box.margin.top, it.target, cross, cross);
            } else {
                // Computed the same way as when the base height was measured, so the lines break
                // at the same places.
                const float width = ColumnItemWidth(e, child, it.box, content_width);
                h = LayoutBox(child, it.box, x0 + it.box.margin.left, y0 + pos_main, width, it.target, it.target);
            }
            const float outer_cross = (row ? h : child.border_size_.x) + cross_margins;
            // Becomes the cross size of the line when the container has none of its own.
            max_cross = std::max(max_cross, outer_cross);
            cursor = pos_main + (row ? child.border_size_.x : h) + main_margin_after + between;
        }
        if (reverse) {
            const float origin = row ? b.border.left + b.padding.left : b.border.top + b.padding.top;
            for (Item& it : items) {
                Element& child = *it.element;
                float& offset = row ? child.relative_offset_.x : child.relative_offset_.y;
                // Mirrors the position within the container's main size. In a row of 300, an item
                // 50 wide placed at 0 ends up at 250.
                offset =
                    origin + container_main - (offset - origin) - (row ? child.border_size_.x : child.border_size_.y);
            }
        }
        // Cross alignment once the line's cross size is known.
        const float line_cross = cross_size >= 0 ? cross_size : max_cross;
        // In a row of indefinite height, stretched items take the line's height.
        if (row && cross_size < 0)
            for (Item& it : items) {
                Element& child = *it.element;
                // Text keeps its height, and an item with a height of its own is not stretched.
                if (child.IsText() || it.box.height >= 0 || !Stretches(e, it.box, true))
                    continue;
                const float height = std::max(0.0f, line_cross - it.box.margin.Vertical() - it.box.Extra(false));
                // The item is laid out again only if its height changes. Its offsets are passed
                // back in because LayoutBox writes them, and the main-axis position is already
                // final.
                if (child.border_size_.y != height + it.box.Extra(false))
                    LayoutBox(child, it.box, child.relative_offset_.x, child.relative_offset_.y, it.target, height,
                              height);
            }
        for (Item& it : items) {
            Element& child = *it.element;
            const float outer = (row ? child.border_size_.y + it.box.margin.Vertical()
                                     : child.border_size_.x + it.box.margin.Horizontal());
            // Auto margins on the cross axis take precedence over align-items, and their shift
            // does not go below 0. Center and FlexEnd can give a negative shift: an item of 120 on
            // a line of 100 is centred at -10 and sticks out on both sides.
            float shift = 0;
            const bool before_auto = row ? it.box.margin_top_auto : it.box.margin_left_auto;
            const bool after_auto = row ? it.box.margin_bottom_auto : it.box.margin_right_auto;
            if (before_auto && after_auto)
                shift = std::max(0.0f, (line_cross - outer) / 2);
            else if (before_auto)
                shift = std::max(0.0f, line_cross - outer);
            else if (after_auto)
                shift = 0;
            else if (align == Style::AlignItems::Center)
                shift = (line_cross - outer) / 2;
            else if (align == Style::AlignItems::FlexEnd)
                shift = line_cross - outer;
            if (row)
                child.relative_offset_.y += shift;
            else
                child.relative_offset_.x += shift;
        }
        // A column reports its main size and a row its line height, as both are the content
        // height.
        return row ? line_cross : container_main;
    }

    static bool IsRow(Element& e) {
        const Style::FlexDirection dir = e.GetComputedValues().flex_direction();
        return dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
    }

    // Whether a flex item with an auto cross size is stretched: align-items stretch
    // and no auto margin on the cross axis.
    static bool Stretches(Element& container, const Box& item, bool row) {
        // Does not look at whether the item has a cross size of its own; callers settle that
        // before they use the result.
        if (container.GetComputedValues().align_items() != Style::AlignItems::Stretch)
            return false;
        return row ? !item.margin_top_auto && !item.margin_bottom_auto
                   : !item.margin_left_auto && !item.margin_right_auto;
    }

    // The content width of an item in a flex column: stretched across the column, or
    // its content's width up to the space there is.
    static float ColumnItemWidth(Element& container, Element& item, const Box& b, float content_width) {
        // Called both for measuring and for placing a column item. Different answers in the two
        // steps would make the measured height wrong.
        const float available = std::max(0.0f, content_width - b.margin.Horizontal() - b.Extra(true));
        if (b.width >= 0)
            return Clamp(b.width, b.min_width, b.max_width);
        if (Stretches(container, b, false))
            return Clamp(available, b.min_width, b.max_width);
        return FitContentWidth(item, b, available);
    }

    // The max-content width of the element's content box: the widest line its inline
    // content makes without breaking, the widest block child, or the children of a
    // flex row side by side.
    static float MaxContentWidth(Element& e, const Box& b) {
        // A set width decides at once and the content is not looked at.
        if (b.width >= 0)
            return Clamp(b.width, b.min_width, b.max_width);
        const bool flex = IsFlex(e);
        const bool row = flex && IsRow(e);
        float total = 0;
        int items = 0;
        std::vector<Element*> run;
        auto flush = [&]() {
            if (run.empty())
                return;
            float widest = 0;
            // At this width lines end at breaks only, so the result is the longest unbroken line.
            LayoutInlineRun(e, b, run, 1e30f, 0, &widest);
            total = std::max(total, widest);
            run.clear();
        };
        for (int i = 0; i < e.GetNumChildren(true); ++i) {
            Element& child = *e.GetChild(i);
            // Inline children of a flex container are items of their own, so they are not gathered
            // into a run.
            if (!flex && !OutOfFlow(child) && IsInlineLevel(child)) {
                run.push_back(&child);
                continue;
            }
            flush();
            float outer = 0;
            if (IsBlankText(child)) {
                continue;
            } else if (child.IsText()) {
                LayoutInlineRun(e, b, {&child}, 1e30f, 0, &outer);
            } else if (Skipped(child) || OutOfFlow(child)) {
                continue;
            } else {
                // The space around the child is not known at this point. Resolving against
                // kIndefinite makes percentage widths act as auto, so the content is measured in
                // their place.
                const Box cb = Resolve(child, kIndefinite, kIndefinite);
                outer = MaxContentWidth(child, cb) + cb.Extra(true) + cb.margin.Horizontal();
            }
            // Items in a row stand side by side and add up. Blocks and column items are stacked,
            // so the widest one counts.
            if (row) {
                total += outer;
                ++items;
            } else {
                total = std::max(total, outer);
            }
        }
        flush();
        // One gap fewer than there are items, and none for a single item.
        if (row && items > 1)
            total += e.ResolveLength(PropertyId::ColumnGap, 0) * static_cast<float>(items - 1);
        return Clamp(total, b.min_width, b.max_width);
    }

    // Shrink-to-fit: the max-content width, but no wider than `available` (a content
    // box width).
    static float FitContentWidth(Element& e, const Box& b, float available) {
        // A content width of 400 with 250 available gives 250, while 120 stays 120. The minimum
        // width is applied last and can push the result beyond what is available.
        if (b.width >= 0)
            return Clamp(b.width, b.min_width, b.max_width);
        return Clamp(std::min(MaxContentWidth(e, b), std::max(0.0f, available)), b.min_width, b.max_width);
    }

    // The content height the element takes at a content width, found by laying it out.
    // Results are kept for the rest of the pass, so nested flex columns measure each
    // element once per width.
    static float MeasureHeight(Element& e, const Box& b, float content_width) {
        // One entry is kept per element, so measuring at another width replaces the earlier
        // result.
        if (measure_cache_) {
            auto it = measure_cache_->find(&e);
            if (it != measure_cache_->end() && it->second.first == content_width)
                return it->second.second;
        }
        // A counter and not a flag, because measures nest: an inner one that ends must not switch
        // the side effects back on for the outer one.
        ++measuring_;
        // LayoutBox returns the border-box height, so border and padding are taken off again.
        const float height = LayoutBox(e, b, 0, 0, content_width, kIndefinite, kIndefinite) - b.Extra(false);
        --measuring_;
        if (measure_cache_)
            (*measure_cache_)[&e] = {content_width, height};
        return height;
    }

    // Points to a map owned by LayoutDocument for the length of one pass. It is null at other
    // times, and MeasureHeight then works without stored results.
    static inline std::unordered_map<Element*, std::pair<float, float>>* measure_cache_ = nullptr;
    // Above 0 while a layout is a trial. LayoutBox then returns before it touches scroll offsets,
    // places absolute children or calls OnLayout.
    static inline int measuring_ = 0;

    // The document counts as positioned whatever its style says, so an absolute element with no
    // positioned ancestor is placed against the document.
    static bool Positioned(Element& e) {
        return e.IsDocument() || e.GetComputedValues().position() != Style::Position::Static;
    }

    // Once a positioned element's size is known, lays out the absolutely positioned
    // elements it is the containing block of: its own out-of-flow children and those
    // of its static descendants.
    static void LayoutAbsoluteChildren(Element& e, const Box&) {
        if (!Positioned(e))
            return;
        std::vector<Element*> stack{&e};
        while (!stack.empty()) {
            Element& parent = *stack.back();
            stack.pop_back();
            for (int i = parent.GetNumChildren(true) - 1; i >= 0; --i) {
                Element& child = *parent.GetChild(i);
                if (Skipped(child))
                    continue;
                // An absolute child is placed but not entered, since its own LayoutBox call looks
                // after its descendants. Other positioned children did the same when they were
                // laid out, so the search goes on through static ones.
                if (OutOfFlow(child))
                    LayoutAbsolute(child, parent, e);
                else if (!Positioned(child))
                    stack.push_back(&child);
            }
        }
    }

    // Places child inside the padding box of cb. The parent is the element whose coordinates the
    // stored offset uses, and it may lie several levels below cb.
    static void LayoutAbsolute(Element& child, Element& parent, Element& cb) {
        const float cw = cb.client_size_.x;
        const float ch = cb.client_size_.y;
        const Box b = Resolve(child, cw, ch);
        // NAN marks an auto offset, because a negative number is a valid position here.
        auto offset = [&](PropertyId id, float base) -> float {
            const Property* p = child.GetProperty(id);
            return IsAuto(p) ? NAN : child.ResolveLength(*p, base);
        };
        const float l = offset(PropertyId::Left, cw), r = offset(PropertyId::Right, cw);
        const float t = offset(PropertyId::Top, ch), btm = offset(PropertyId::Bottom, ch);
        // With an auto width, two set edges define the box: left 20 and right 30 in a width of 400
        // leave 350, less margins, border and padding. With one edge or none, the box shrinks to
        // its content within the space that remains.
        float width = b.width;
        if (width < 0)
            width = (!std::isnan(l) && !std::isnan(r))
                        ? cw - l - r - b.margin.Horizontal() - b.Extra(true)
                        : FitContentWidth(child, b,
                                          cw - (std::isnan(l) ? 0 : l) - (std::isnan(r) ? 0 : r) -
                                              b.margin.Horizontal() - b.Extra(true));
        width = Clamp(std::max(width, 0.0f), b.min_width, b.max_width);
        // Two set edges define an auto height in the same way. Otherwise it stays kIndefinite and
        // the content decides.
        float height = b.height;
        if (height < 0 && !std::isnan(t) && !std::isnan(btm))
            height = std::max(0.0f, ch - t - btm - b.margin.Vertical() - b.Extra(false));
        float x = std::isnan(l) ? (std::isnan(r) ? b.margin.left : cw - r - width - b.Extra(true) - b.margin.right)
                                : l + b.margin.left;
        const float outer_w = width + b.Extra(true);
        // Both edges and auto margins on both sides centre the box in the space between the edges.
        if (!std::isnan(l) && !std::isnan(r) && b.margin_left_auto && b.margin_right_auto)
            x = l + (cw - l - r - outer_w) / 2;
        // Positions are relative to the parent: the containing block may be further up.
        const Vector2f cb_origin = AbsoluteOf(cb) + cb.client_offset_;
        // Both sums contain the ancestors above cb, which cancel out in the subtraction at the
        // end. The result is therefore right even though those ancestors may not have their final
        // offsets yet.
        const Vector2f parent_origin = AbsoluteOf(parent);
        // Laid out at (0, 0) first, because y can depend on the height that comes out. A box held
        // by its bottom edge needs that height to find its top.
        LayoutBox(child, b, 0, 0, width, height, height);
        float y = std::isnan(t) ? (std::isnan(btm) ? b.margin.top : ch - btm - child.border_size_.y - b.margin.bottom)
                                : t + b.margin.top;
        const float outer_h = child.border_size_.y;
        // Vertical centring needs a height set in the style. An auto height has already filled the
        // space between the two edges.
        if (!std::isnan(t) && !std::isnan(btm) && b.height >= 0 && IsAuto(child.GetProperty(PropertyId::MarginTop)) &&
            IsAuto(child.GetProperty(PropertyId::MarginBottom)))
            y = t + (ch - t - btm - outer_h) / 2;
        child.relative_offset_ = {cb_origin.x + x - parent_origin.x, cb_origin.y + y - parent_origin.y};
    }

    // Adds up the offsets stored so far on the way to the root. Scroll offsets are left out, since
    // Finish takes them off later.
    static Vector2f AbsoluteOf(Element& e) {
        Vector2f p{};
        for (Element* a = &e; a; a = a->GetParentNode())
            p += a->relative_offset_;
        return p;
    }

    // Clears the sizes and the offset, so that values from an earlier layout do not linger on an
    // element that takes no room.
    static void Hide(Element& e) {
        e.relative_offset_ = {};
        e.border_size_ = e.client_size_ = e.client_offset_ = e.scroll_size_ = {};
    }

    // Relative offsets, then absolute positions of the whole tree.
    static void Finish(Element& e, Vector2f parent_origin, float cb_width, float cb_height) {
        Vector2f offset = e.relative_offset_;
        // A relative shift moves the element and its descendants after its siblings have been
        // placed, so the room it took in the flow stays where it was. Only the local copy changes,
        // and relative_offset_ keeps the flow position.
        if (!e.IsDocument() && e.GetComputedValues().position() == Style::Position::Relative) {
            const Property* l = e.GetProperty(PropertyId::Left);
            const Property* t = e.GetProperty(PropertyId::Top);
            const Property* r = e.GetProperty(PropertyId::Right);
            const Property* btm = e.GetProperty(PropertyId::Bottom);
            // Left wins over right and top over bottom. A right offset of 10 moves the element 10
            // to the left.
            if (!IsAuto(l))
                offset.x += e.ResolveLength(*l, cb_width);
            else if (!IsAuto(r))
                offset.x -= e.ResolveLength(*r, cb_width);
            if (!IsAuto(t))
                offset.y += e.ResolveLength(*t, cb_height);
            else if (!IsAuto(btm))
                offset.y -= e.ResolveLength(*btm, cb_height);
        }
        e.absolute_offset_ = parent_origin + offset;
        const Vector2f origin = e.absolute_offset_;
        // Lines were relative to the text node until now. The origin is added in place, so Finish
        // may run just once after each layout.
        if (e.IsText())
            for (ElementText::Line& line : static_cast<ElementText&>(e).lines_)
                line.position += origin;
        // Children move up and left by the scroll offset.
        const Vector2f child_origin = origin - e.scroll_offset_;
        // The client size of this element serves as the base for percentage offsets of its
        // children.
        for (int i = 0; i < e.GetNumChildren(true); ++i)
            Finish(*e.GetChild(i), child_origin, e.client_size_.x, e.client_size_.y);
    }
};

// Runs a full layout pass over the document: sizes and relative offsets first, absolute positions
// second.
void LayoutEngine::LayoutDocument(ElementDocument& document, Vector2f containing_block) {
    using L = LayoutEngineImpl;
    if (document.GetComputedValues().display() == Style::Display::None) {
        L::Hide(document);
        return;
    }
    // Lives for this call alone. Text or styles may change between passes, so heights are not
    // carried over, and the static pointer is reset at the end before the map is destroyed.
    std::unordered_map<Element*, std::pair<float, float>> measured;
    L::measure_cache_ = &measured;
    const Box b = L::Resolve(document, containing_block.x, containing_block.y);
    // An auto width fills the given space, as with a block child, and is held at 0 or more before
    // the limits apply.
    float width = b.width >= 0 ? b.width : containing_block.x - b.margin.Horizontal() - b.Extra(true);
    width = L::Clamp(std::max(width, 0.0f), b.min_width, b.max_width);
    L::LayoutBox(document, b, b.margin.left, b.margin.top, width, kIndefinite, containing_block.y);
    // Has to come last, because it needs the final relative offsets, including those of the
    // absolute children.
    L::Finish(document, {}, containing_block.x, containing_block.y);
    L::measure_cache_ = nullptr;
}

} // namespace Rml
