#include "ContextRender.h"

#include "CoreState.h"
#include "TextureDatabase.h"

#include "rml/Core.h"
#include "rml/ElementFormControls.h"
#include "rml/ElementText.h"
#include "rml/FontEngineInterface.h"
#include "rml/RenderInterface.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace Rml::detail {

namespace {

// One textured triangle list of the frame, in context pixels.
struct DrawItem {
    std::vector<Vertex> vertices;
    std::vector<int> indices;
    // The font engine texture the geometry samples, or -1 for untextured geometry.
    int font_texture = -1;
    // The image source the geometry samples, when it is an image. Its handle is
    // looked up as the frame is submitted, so a kept frame draws a released and
    // reloaded source with its new handle.
    String image_source;
    std::optional<Rectanglei> clip;
};

// The draw items of one frame. Items and their arrays are kept from frame to frame
// and refilled, so that a frame allocates nothing once the document settled.
struct Frame {
    std::vector<DrawItem> items;
    std::size_t used = 0;
    DrawItem& Next(const std::optional<Rectanglei>& clip, int font_texture) {
        if (used == items.size())
            items.emplace_back();
        DrawItem& item = items[used++];
        item.vertices.clear();
        item.indices.clear();
        item.clip = clip;
        item.font_texture = font_texture;
        item.image_source.clear();
        return item;
    }
    void Drop() { --used; }
};

bool Overlaps(const Rectanglei& r, float x0, float y0, float x1, float y1) {
    return x1 > static_cast<float>(r.x) && y1 > static_cast<float>(r.y) && x0 < static_cast<float>(r.x + r.width) &&
           y0 < static_cast<float>(r.y + r.height);
}

Colourb Fade(Colourb colour, float opacity) {
    colour.alpha =
        static_cast<std::uint8_t>(std::lround(std::clamp(static_cast<float>(colour.alpha) * opacity, 0.0f, 255.0f)));
    return colour;
}

// A pixel edge: the nearest whole pixel, kept in int range (0 for non-numbers).
int ToPixel(float v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1.0e8f, 1.0e8f)));
}

Colourb ColourOf(const Element& e, PropertyId id) {
    const Property* p = e.GetProperty(id);
    return p ? p->value.Get<Colourb>(Colourb{}) : Colourb{};
}

std::optional<Rectanglei> Intersect(const std::optional<Rectanglei>& a, const Rectanglei& b) {
    if (!a)
        return b;
    const int x0 = std::max(a->x, b.x);
    const int y0 = std::max(a->y, b.y);
    const int x1 = std::min(a->x + a->width, b.x + b.width);
    const int y1 = std::min(a->y + a->height, b.y + b.height);
    return Rectanglei{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

class Painter {
public:
    // Geometry wholly outside `view` (the render target) or outside its clip is left out.
    Painter(Frame& frame, Rectanglei view) : frame_(frame), view_(view) {}

    void Paint(Element& e, float parent_opacity, const std::optional<Rectanglei>& clip) {
        const Style::ComputedValues& c = e.GetComputedValues();
        if (!e.IsText() && c.display() == Style::Display::None)
            return;
        // Opacity applies to the element and everything in it, so it multiplies down
        // the tree. The property is inherited, so only an element's own value counts.
        float opacity = parent_opacity;
        if (const Property* own = e.GetLocalProperty(PropertyId::Opacity)) {
            const float value = own->value.Get<float>(1.0f);
            opacity *= std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 1.0f;
        }
        if (opacity <= 0.0f)
            return;
        const bool visible = c.visibility() == Style::Visibility::Visible;
        if (e.IsText()) {
            if (visible)
                PaintText(static_cast<ElementText&>(e), opacity, clip);
            return;
        }
        if (visible) {
            PaintBox(e, opacity, clip);
            if (auto* image = dynamic_cast<ElementImage*>(&e))
                PaintImage(*image, opacity, clip);
        }

        std::optional<Rectanglei> child_clip = clip;
        if (c.overflow_x() != Style::Overflow::Visible || c.overflow_y() != Style::Overflow::Visible) {
            const float left = e.GetAbsoluteLeft() + e.GetClientLeft();
            const float top = e.GetAbsoluteTop() + e.GetClientTop();
            const int x0 = ToPixel(left);
            const int y0 = ToPixel(top);
            const int x1 = ToPixel(left + e.GetClientWidth());
            const int y1 = ToPixel(top + e.GetClientHeight());
            child_clip = Intersect(clip, Rectanglei{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)});
            if (child_clip->width == 0 || child_clip->height == 0)
                return;
        }
        // Paint order: children in normal flow in tree order, then positioned children
        // above them, ordered by z-index (tree order among equals).
        const std::size_t positioned_start = positioned_.size();
        const int n = e.GetNumChildren(true);
        for (int i = 0; i < n; ++i) {
            Element* child = e.GetChild(i);
            if (!child->IsText() && child->GetComputedValues().position() != Style::Position::Static) {
                const Property* z = child->GetProperty(PropertyId::ZIndex);
                const float order = z && z->unit != Unit::KEYWORD ? z->value.Get<float>(0.0f) : 0.0f;
                positioned_.emplace_back(order, child);
                continue;
            }
            Paint(*child, opacity, child_clip);
        }
        // The positioned children sit at the end of the shared list; deeper levels
        // push and pop above them while they are painted.
        const auto begin = positioned_.begin() + static_cast<std::ptrdiff_t>(positioned_start);
        std::stable_sort(begin, positioned_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t positioned_end = positioned_.size();
        for (std::size_t i = positioned_start; i < positioned_end; ++i)
            Paint(*positioned_[i].second, opacity, child_clip);
        positioned_.resize(positioned_start);
        // A focused text field's caret, above its text and inside its clip.
        if (visible && e.IsPseudoClassSet("focus"))
            if (auto* input = dynamic_cast<ElementFormControlInput*>(&e))
                PaintCaret(*input, opacity, child_clip);
    }

private:
    struct Point {
        float x, y;
    };

    // The points of a quarter ellipse from `start` degrees clockwise (screen y grows
    // downwards), `segments` steps; one point, the centre, for a square corner.
    static void Arc(std::vector<Point>& out, Point centre, float rx, float ry, float start, int segments) {
        out.clear();
        if (segments == 0) {
            out.push_back(centre);
            return;
        }
        for (int j = 0; j <= segments; ++j) {
            const float a = (start + 90.0f * static_cast<float>(j) / static_cast<float>(segments)) *
                            std::numbers::pi_v<float> / 180.0f;
            out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
        }
    }

    void PaintBox(Element& e, float opacity, const std::optional<Rectanglei>& clip) {
        const float x0 = e.GetAbsoluteLeft();
        const float y0 = e.GetAbsoluteTop();
        const float w = e.GetOffsetWidth();
        const float h = e.GetOffsetHeight();
        if (w <= 0 || h <= 0)
            return;
        const float x1 = x0 + w;
        const float y1 = y0 + h;
        if (!Overlaps(*Intersect(clip, view_), x0, y0, x1, y1))
            return;
        // Sides: top, right, bottom, left. Corners: top-left, top-right, bottom-right,
        // bottom-left.
        float width[4];
        for (int s = 0; s < 4; ++s)
            width[s] = std::max(
                0.0f, e.ResolveLength(static_cast<PropertyId>(static_cast<int>(PropertyId::BorderTopWidth) + s), 0));
        if (width[1] + width[3] > w) {
            const float f = w / (width[1] + width[3]);
            width[1] *= f, width[3] *= f;
        }
        if (width[0] + width[2] > h) {
            const float f = h / (width[0] + width[2]);
            width[0] *= f, width[2] *= f;
        }
        float radius[4];
        for (int k = 0; k < 4; ++k)
            radius[k] = std::max(
                0.0f,
                e.ResolveLength(static_cast<PropertyId>(static_cast<int>(PropertyId::BorderTopLeftRadius) + k), w));
        // Radii that meet on a side are scaled down together until they fit.
        float scale = 1.0f;
        const float sides[4] = {w, h, w, h};
        for (int s = 0; s < 4; ++s) {
            const float sum = radius[s] + radius[(s + 1) % 4];
            if (sum > sides[s])
                scale = std::min(scale, sides[s] / sum);
        }
        for (float& r : radius)
            r *= scale;

        const Colourb background = Fade(e.GetComputedValues().background_color(), opacity);
        Colourb colour[4];
        bool any_border = false;
        for (int s = 0; s < 4; ++s) {
            colour[s] =
                Fade(ColourOf(e, static_cast<PropertyId>(static_cast<int>(PropertyId::BorderTopColor) + s)), opacity);
            any_border = any_border || (width[s] > 0 && colour[s].alpha > 0);
        }
        if (background.alpha == 0 && !any_border)
            return;

        // Outer and inner edge points of each corner, the same count on both edges.
        const float wl = width[3], wt = width[0], wr = width[1], wb = width[2];
        const Point outer_centre[4] = {{x0 + radius[0], y0 + radius[0]},
                                       {x1 - radius[1], y0 + radius[1]},
                                       {x1 - radius[2], y1 - radius[2]},
                                       {x0 + radius[3], y1 - radius[3]}};
        const Point inner_centre[4] = {{x0 + std::max(radius[0], wl), y0 + std::max(radius[0], wt)},
                                       {x1 - std::max(radius[1], wr), y0 + std::max(radius[1], wt)},
                                       {x1 - std::max(radius[2], wr), y1 - std::max(radius[2], wb)},
                                       {x0 + std::max(radius[3], wl), y1 - std::max(radius[3], wb)}};
        const float horizontal_width[4] = {wl, wr, wr, wl};
        const float vertical_width[4] = {wt, wt, wb, wb};
        const float start[4] = {180.0f, 270.0f, 0.0f, 90.0f};
        std::vector<Point>* outer = outer_;
        std::vector<Point>* inner = inner_;
        int segments[4];
        for (int k = 0; k < 4; ++k) {
            // An even count, so that each corner splits evenly between its two sides.
            segments[k] = radius[k] > 0 ? std::clamp(2 * static_cast<int>(std::ceil(radius[k] / 4.0f)), 2, 16) : 0;
            Arc(outer[k], outer_centre[k], radius[k], radius[k], start[k], segments[k]);
            Arc(inner[k], inner_centre[k], std::max(0.0f, radius[k] - horizontal_width[k]),
                std::max(0.0f, radius[k] - vertical_width[k]), start[k], segments[k]);
        }

        DrawItem& item = frame_.Next(clip, -1);
        if (background.alpha > 0) {
            // The padding box: a convex outline, filled as a fan from its first point.
            std::vector<Point>& outline = outline_;
            outline.clear();
            for (int k = 0; k < 4; ++k)
                for (const Point& p : inner[k])
                    if (outline.empty() || p.x != outline.back().x || p.y != outline.back().y)
                        outline.push_back(p);
            if (outline.size() > 1 && outline.front().x == outline.back().x && outline.front().y == outline.back().y)
                outline.pop_back();
            if (outline.size() >= 3) {
                for (const Point& p : outline)
                    item.vertices.push_back({{p.x, p.y}, background, {}});
                for (int i = 1; i + 1 < static_cast<int>(outline.size()); ++i)
                    item.indices.insert(item.indices.end(), {0, i, i + 1});
            }
        }
        if (any_border) {
            for (int s = 0; s < 4; ++s) {
                if (colour[s].alpha == 0)
                    continue;
                // Side s runs from the middle of corner s to the middle of the next one.
                const int a = s, b = (s + 1) % 4;
                std::vector<Point>& out_edge = out_edge_;
                std::vector<Point>& in_edge = in_edge_;
                out_edge.assign(outer[a].begin() + segments[a] / 2, outer[a].end());
                in_edge.assign(inner[a].begin() + segments[a] / 2, inner[a].end());
                out_edge.insert(out_edge.end(), outer[b].begin(), outer[b].begin() + segments[b] / 2 + 1);
                in_edge.insert(in_edge.end(), inner[b].begin(), inner[b].begin() + segments[b] / 2 + 1);
                const int base = static_cast<int>(item.vertices.size());
                for (std::size_t i = 0; i < out_edge.size(); ++i) {
                    item.vertices.push_back({{out_edge[i].x, out_edge[i].y}, colour[s], {}});
                    item.vertices.push_back({{in_edge[i].x, in_edge[i].y}, colour[s], {}});
                }
                for (int i = 0; i + 1 < static_cast<int>(out_edge.size()); ++i) {
                    const int o0 = base + 2 * i, i0 = o0 + 1, o1 = o0 + 2, i1 = o0 + 3;
                    item.indices.insert(item.indices.end(), {o0, o1, i1, o0, i1, i0});
                }
            }
        }
        if (item.indices.empty())
            frame_.Drop();
    }

    // The texture stretched over the content box. The texture loads here, before the
    // box is culled: an image without width and height attributes has no size until
    // its texture's dimensions reached layout.
    void PaintImage(ElementImage& image, float opacity, const std::optional<Rectanglei>& clip) {
        const Texture& texture = image.GetTexture();
        if (!texture || texture.GetHandle() == 0)
            return;
        Element* parent = image.GetParentNode();
        const float base = parent ? parent->GetClientWidth() : 0.0f;
        const float left =
            image.GetAbsoluteLeft() + image.GetClientLeft() + image.ResolveLength(PropertyId::PaddingLeft, base);
        const float top =
            image.GetAbsoluteTop() + image.GetClientTop() + image.ResolveLength(PropertyId::PaddingTop, base);
        const float right = image.GetAbsoluteLeft() + image.GetClientLeft() + image.GetClientWidth() -
                            image.ResolveLength(PropertyId::PaddingRight, base);
        const float bottom = image.GetAbsoluteTop() + image.GetClientTop() + image.GetClientHeight() -
                             image.ResolveLength(PropertyId::PaddingBottom, base);
        if (!(right > left && bottom > top) || !Overlaps(*Intersect(clip, view_), left, top, right, bottom))
            return;
        const Colourb colour = Fade(Colourb{255, 255, 255, 255}, opacity);
        DrawItem& item = frame_.Next(clip, -1);
        item.image_source = texture.GetSource();
        item.vertices.push_back({{left, top}, colour, {0.0f, 0.0f}});
        item.vertices.push_back({{right, top}, colour, {1.0f, 0.0f}});
        item.vertices.push_back({{right, bottom}, colour, {1.0f, 1.0f}});
        item.vertices.push_back({{left, bottom}, colour, {0.0f, 1.0f}});
        item.indices.insert(item.indices.end(), {0, 1, 2, 0, 2, 3});
    }

    void PaintCaret(ElementFormControlInput& input, float opacity, const std::optional<Rectanglei>& clip) {
        Vector2f position, size;
        if (!input.GetCaretBox(position, size))
            return;
        const float x1 = position.x + size.x, y1 = position.y + size.y;
        if (!Overlaps(*Intersect(clip, view_), position.x, position.y, x1, y1))
            return;
        const Colourb colour = Fade(input.GetComputedValues().color(), opacity);
        if (colour.alpha == 0)
            return;
        DrawItem& item = frame_.Next(clip, -1);
        item.vertices.push_back({{position.x, position.y}, colour, {}});
        item.vertices.push_back({{x1, position.y}, colour, {}});
        item.vertices.push_back({{x1, y1}, colour, {}});
        item.vertices.push_back({{position.x, y1}, colour, {}});
        item.indices.insert(item.indices.end(), {0, 1, 2, 0, 2, 3});
    }

    void PaintText(ElementText& text, float opacity, const std::optional<Rectanglei>& clip) {
        FontEngineInterface* engine = GetFontEngineInterface();
        if (engine == nullptr || text.GetLines().empty())
            return;
        const Style::ComputedValues& c = text.GetComputedValues();
        const float size = text.GetComputedFontSize();
        if (!std::isfinite(size))
            return;
        const FontFaceHandle handle =
            engine->GetFontFaceHandle(c.font_family(), c.font_style(), c.font_weight(),
                                      static_cast<int>(std::lround(std::clamp(size, 0.0f, 4096.0f))));
        if (handle == 0)
            return;
        const FontMetrics metrics = engine->GetMetrics(handle);
        const Property* ls = text.GetProperty(PropertyId::LetterSpacing);
        const float letter_spacing = ls && ls->unit != Unit::KEYWORD ? text.ResolveLength(*ls, 0) : 0.0f;
        const Property* lh = text.GetProperty(PropertyId::LineHeight);
        float line_height = metrics.line_height;
        if (lh && lh->unit == Unit::NUMBER)
            line_height = lh->value.Get<float>() * size;
        else if (lh && lh->unit != Unit::KEYWORD)
            line_height = text.ResolveLength(*lh, size);
        // The glyphs sit centred in the line: half the leading above the ascent.
        const float baseline_offset = (line_height - (metrics.ascent + metrics.descent)) / 2.0f + metrics.ascent;
        const Colourb colour = Fade(c.color(), opacity);
        if (colour.alpha == 0)
            return;
        // Entries are kept per atlas page with their arrays emptied, so that the font
        // engine appends to them instead of making new ones.
        for (auto& g : text_geometry_) {
            g.vertices.clear();
            g.indices.clear();
        }
        const Rectanglei bounds = *Intersect(clip, view_);
        for (const ElementText::Line& line : text.GetLines()) {
            if (!Overlaps(bounds, line.position.x, line.position.y, line.position.x + line.width,
                          line.position.y + std::max(line_height, metrics.ascent + metrics.descent)))
                continue;
            engine->GenerateString(handle, line.text, {line.position.x, line.position.y + baseline_offset}, colour,
                                   letter_spacing, text_geometry_);
        }
        for (const auto& g : text_geometry_) {
            if (g.indices.empty())
                continue;
            DrawItem& item = frame_.Next(clip, g.texture);
            item.vertices.assign(g.vertices.begin(), g.vertices.end());
            item.indices.assign(g.indices.begin(), g.indices.end());
        }
    }

    Frame& frame_;
    Rectanglei view_;
    // Scratch arrays reused from element to element.
    std::vector<std::pair<float, Element*>> positioned_;
    std::vector<Point> outer_[4], inner_[4], outline_, out_edge_, in_edge_;
    std::vector<FontEngineInterface::TextGeometry> text_geometry_;
};

// What a context's last frame was built from. The frame is built again when any of
// it moved: every change that alters how an element looks bumps one of the engine's
// style, layout or paint counters.
struct FrameKey {
    std::uint64_t style = 0, layout = 0, paint = 0;
    int layout_count = 0, paint_count = 0;
    Vector2i dimensions;
    const FontEngineInterface* fonts = nullptr;
    std::vector<std::pair<const Element*, bool>> documents;
    bool operator==(const FrameKey&) const = default;
};

struct CachedFrame {
    FrameKey key;
    Frame frame;
    bool valid = false;
};

std::unordered_map<const Context*, CachedFrame>& Cache() {
    static auto* cache = new std::unordered_map<const Context*, CachedFrame>();
    return *cache;
}

} // namespace

void ForgetContext(const Context& context) { Cache().erase(&context); }

bool RenderContext(Context& context) {
    ProcessQueuedReleases();
    RenderInterface* render = GetRenderInterface();
    if (render == nullptr)
        return false;
    FontEngineInterface* fonts = GetFontEngineInterface();
    FrameKey key;
    key.style = GetStyleGeneration();
    key.layout = GetLayoutGeneration();
    key.paint = GetPaintGeneration();
    key.layout_count = context.GetLayoutCount();
    key.paint_count = context.GetPaintCount();
    key.dimensions = context.GetDimensions();
    key.fonts = fonts;
    for (int i = 0; i < context.GetNumDocuments(); ++i)
        if (ElementDocument* document = context.GetDocument(i))
            key.documents.emplace_back(document, document->IsShown());

    CachedFrame& cached = Cache()[&context];
    if (!cached.valid || !(cached.key == key)) {
        // The whole frame is built before anything is drawn, so that glyphs first seen
        // anywhere in it reach the atlas before its pages are uploaded: one upload per
        // changed page and frame.
        cached.frame.used = 0;
        Painter painter(cached.frame, Rectanglei{0, 0, key.dimensions.x, key.dimensions.y});
        for (int i = 0; i < context.GetNumDocuments(); ++i) {
            ElementDocument* document = context.GetDocument(i);
            if (document != nullptr && document->IsShown())
                painter.Paint(*document, 1.0f, std::nullopt);
        }
        cached.key = std::move(key);
        cached.valid = true;
    }

    std::optional<Rectanglei> scissor;
    for (std::size_t i = 0; i < cached.frame.used; ++i) {
        const DrawItem& item = cached.frame.items[i];
        TextureHandle texture = 0;
        if (!item.image_source.empty()) {
            texture = GetSourceTexture(item.image_source).handle;
            if (texture == 0)
                continue;
        } else if (item.font_texture >= 0) {
            if (fonts == nullptr)
                continue;
            texture = GetFontTexture(*fonts, item.font_texture);
            if (texture == 0)
                continue;
        }
        if (item.clip != scissor) {
            if (item.clip && !scissor)
                render->EnableScissorRegion(true);
            if (item.clip)
                render->SetScissorRegion(*item.clip);
            else
                render->EnableScissorRegion(false);
            scissor = item.clip;
        }
        const CompiledGeometryHandle geometry = render->CompileGeometry(item.vertices, item.indices);
        if (geometry == 0)
            continue;
        render->RenderGeometry(geometry, {}, texture);
        render->ReleaseGeometry(geometry);
    }
    if (scissor)
        render->EnableScissorRegion(false);
    return true;
}

} // namespace Rml::detail
