// Drawing through a recording fake of the per-call render interface: geometry,
// textures and scissor regions of small documents.
#include "RmlTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

namespace {

using Rml::Colourb;
using Rml::TextureHandle;
using KI = Rml::Input::KeyIdentifier;

// One recorded call of any kind. A single flat type keeps different kinds in one list, so their
// order can be checked; fields that a kind doesn't use stay at their defaults.
struct Call {
    enum Kind { Geometry, EnableScissor, SetScissor, Load, Generate, Release } kind;
    // The kind has no default value, so a record can't be made without one.
    explicit Call(Kind k) : kind(k) {}
    std::vector<Rml::Vertex> vertices;
    std::vector<int> indices;
    // For geometry the texture drawn with, where 0 means none; for the texture calls the handle
    // loaded, generated or released.
    TextureHandle texture = 0;
    bool enable = false;
    // The region for a scissor call. A generated texture puts its size in the width and height,
    // with the origin at 0.
    Rml::Rectanglei rect;
    Rml::String source;
    std::thread::id thread;
};

// Stands in for a host's renderer: it draws nothing, answers texture requests with made-up handles
// and writes each call down in order. Tests then read the record instead of pixels.
class RecordingRender final : public Rml::RenderInterfaceCompatibility {
public:
    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices, TextureHandle texture,
                        const Rml::Vector2f& translation) override {
        // Vertices must arrive with their final positions, which lets the tests read vertex
        // coordinates as places in the window. A nonzero translation would make those checks
        // meaningless.
        EXPECT_EQ(translation, Rml::Vector2f(0, 0));
        Call c(Call::Geometry);
        // Copied, so the record doesn't depend on the caller's arrays after the call returns.
        c.vertices.assign(vertices, vertices + num_vertices);
        c.indices.assign(indices, indices + num_indices);
        c.texture = texture;
        Add(std::move(c));
    }
    void EnableScissorRegion(bool enable) override {
        Call c(Call::EnableScissor);
        c.enable = enable;
        Add(std::move(c));
    }
    void SetScissorRegion(int x, int y, int width, int height) override {
        Call c(Call::SetScissor);
        c.rect = {x, y, width, height};
        Add(std::move(c));
    }
    // Opens no file: any source succeeds and is reported as 120 x 80, a size that the image tests
    // rely on for layout.
    bool LoadTexture(TextureHandle& handle, Rml::Vector2i& dimensions, const Rml::String& source) override {
        Call c(Call::Load);
        c.source = source;
        // Handles are counted up and not reused, so a texture loaded again can be told from its
        // earlier self.
        handle = next_handle++;
        c.texture = handle;
        dimensions = {120, 80};
        Add(std::move(c));
        return true;
    }
    bool GenerateTexture(TextureHandle& handle, const Rml::byte* source, const Rml::Vector2i& dimensions) override {
        Call c(Call::Generate);
        handle = next_handle++;
        c.texture = handle;
        c.rect = {0, 0, dimensions.x, dimensions.y};
        // Four bytes per pixel, so a 2 x 1 texture keeps 8 bytes. Casting the width first makes
        // the product a size_t instead of an int.
        pixels[handle].assign(source, source + static_cast<std::size_t>(dimensions.x) * dimensions.y * 4);
        Add(std::move(c));
        return true;
    }
    void ReleaseTexture(TextureHandle handle) override {
        Call c(Call::Release);
        c.texture = handle;
        Add(std::move(c));
    }

    // The result points into the list of calls, so it is valid until the next call is recorded or
    // the list is cleared. Copy out a handle or bounds before drawing another frame.
    std::vector<const Call*> Of(Call::Kind kind) const {
        std::vector<const Call*> out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out.push_back(&c);
        return out;
    }

    std::vector<Call> calls;
    // The uploaded bytes by handle. Clearing the calls between frames leaves these in place.
    std::map<TextureHandle, std::vector<Rml::byte>> pixels;
    // Must not start at 0, which stands for "no texture".
    TextureHandle next_handle = 2;

private:
    void Add(Call c) {
        // Stamped here, in the one place each record passes through, so that a test can tell which
        // thread made a call.
        c.thread = std::this_thread::get_id();
        calls.push_back(std::move(c));
    }
};

// Fixture that puts the recorder in place of a real renderer. Tests usually call Show with some
// markup, read the recorded calls, change something and call Frame again.
class RenderTest : public rml_test::EngineTest {
protected:
    void SetUp() override {
        // Installed before the base set-up runs, so that the recorder is already there for
        // whatever that does.
        Rml::SetRenderInterface(render.GetAdaptedInterface());
        EngineTest::SetUp();
    }
    void TearDown() override {
        // The base teardown runs while the recorder is still installed and can take its last
        // calls. The library's pointers are cleared after that, before the fixture's members are
        // destroyed.
        EngineTest::TearDown();
        Rml::SetFontEngineInterface(nullptr);
        Rml::SetRenderInterface(nullptr);
    }
    // Loads and shows a document, then draws one frame.
    Rml::ElementDocument* Show(const Rml::String& body) {
        // The body text is pasted in unchanged, so it must be valid markup. The style rule makes
        // each div a block, which many tests need for their heights and stacking to apply.
        Rml::ElementDocument* document =
            Load("<rml><head><style>div { display: block; }</style></head><body>" + body + "</body></rml>");
        EXPECT_NE(document, nullptr);
        if (document)
            document->Show();
        // Runs even if loading failed. The check above doesn't stop the function, so callers that
        // use the document test the returned pointer themselves.
        Frame();
        return document;
    }
    void Frame() {
        // Cleared first, so the record holds a single frame, including textures loaded while
        // updating. Pointers returned by Of before this are no longer valid.
        render.calls.clear();
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(context->Update());
        ASSERT_TRUE(context->Render());
    }

    RecordingRender render;
};

// The axis-aligned bounds of a geometry call.
struct Bounds {
    // Starts inside out so that the first vertex replaces all four values. Without vertices x0
    // stays above x1, which can't be mistaken for a real box.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
Bounds BoundsOf(const Call& c) {
    Bounds b;
    for (const Rml::Vertex& v : c.vertices) {
        b.x0 = std::min(b.x0, v.position.x);
        b.y0 = std::min(b.y0, v.position.y);
        b.x1 = std::max(b.x1, v.position.x);
        b.y1 = std::max(b.y1, v.position.y);
    }
    return b;
}

// Straight alpha means that the colour is not multiplied by it: half-transparent red keeps 255 in
// the red channel and has 127 in alpha.
TEST_F(RenderTest, BackgroundIsOneUntexturedQuadInStraightAlpha) {
    Show(R"(<div style="position: absolute; left: 100px; top: 100px; width: 50px; height: 20px;
                        background-color: rgba(255, 0, 0, 0.5);"/>)");
    const auto geometry = render.Of(Call::Geometry);
    ASSERT_EQ(geometry.size(), 1u);
    const Call& quad = *geometry[0];
    EXPECT_EQ(quad.texture, 0u);
    ASSERT_EQ(quad.vertices.size(), 4u);
    ASSERT_EQ(quad.indices.size(), 6u);
    // A set, because the quad may list its corners in any order as long as these four are there.
    std::set<std::pair<float, float>> corners;
    for (const Rml::Vertex& v : quad.vertices) {
        EXPECT_EQ(v.colour, Colourb(255, 0, 0, 127));
        corners.insert({v.position.x, v.position.y});
    }
    EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{100, 100}, {150, 100}, {150, 120}, {100, 120}}));
    for (int index : quad.indices)
        EXPECT_TRUE(index >= 0 && index < 4);
    // Nothing in the markup hides its overflow, so no scissor call is expected.
    EXPECT_TRUE(render.Of(Call::EnableScissor).empty());
}

TEST_F(RenderTest, OpacityMultipliesIntoVertexAlpha) {
    // An element's own opacity multiplies with its ancestors'; 127.5 rounds to 128.
    const struct {
        const char* markup;
        // The expected vertex alpha, or -1 where nothing at all should be drawn.
        int alpha;
    } cases[] = {
        {R"(<div style="opacity: 0.5"><div style="height: 10px; background-color: #00ff00"/></div>)", 128},
        {R"(<div style="opacity: 0.5"><div style="opacity: 0.5; height: 10px; background-color: #00ff00"/></div>)", 64},
        {R"(<div style="opacity: 0.5"><div><div style="height: 10px; background-color: #00ff00"/></div></div>)", 128},
        {R"(<div style="opacity: 0"><div style="height: 10px; background-color: #00ff00"/></div>)", -1},
    };
    // The second row works out as 0.5 x 0.5 x 255 = 63.75, rounded to 64. In the third the middle
    // div sets no opacity and must pass its parent's on unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        Rml::ElementDocument* document = Show(c.markup);
        const auto geometry = render.Of(Call::Geometry);
        if (c.alpha < 0) {
            // Zero opacity must drop the geometry altogether instead of drawing it with alpha 0.
            EXPECT_TRUE(geometry.empty());
        } else {
            ASSERT_EQ(geometry.size(), 1u);
            for (const Rml::Vertex& v : geometry[0]->vertices)
                EXPECT_EQ(v.colour, Colourb(0, 255, 0, static_cast<std::uint8_t>(c.alpha)));
        }
        // Documents stay in the context until unloaded, so the next row would otherwise find this
        // row's geometry in its frame as well.
        context->UnloadDocument(document);
    }
}

TEST_F(RenderTest, RoundedBordersKeepEverySideColourInsideTheBox) {
    Show(R"(<div style="position: absolute; left: 10px; top: 20px; width: 100px; height: 60px;
                        border-width: 1.1px; border-radius: 12px; background-color: #202020;
                        border-color: #ff0000 #00ff00 #0000ff #ffff00;"/>)");
    const auto geometry = render.Of(Call::Geometry);
    // Background and borders are expected together in a single call.
    ASSERT_EQ(geometry.size(), 1u);
    const Call& box = *geometry[0];
    EXPECT_EQ(box.texture, 0u);
    // The border box: 100 + 2 x 1.1 wide, 60 + 2 x 1.1 high.
    const float x1 = 10 + 102.2f, y1 = 20 + 62.2f;
    // Packs red, green and blue into one number for comparison and leaves alpha out: pure red
    // becomes 0xff0000.
    std::set<std::uint32_t> colours;
    for (const Rml::Vertex& v : box.vertices) {
        // The small margin allows for float rounding, since the edges lie at fractions such as
        // 112.2.
        EXPECT_GE(v.position.x, 10 - 1e-3f);
        EXPECT_LE(v.position.x, x1 + 1e-3f);
        EXPECT_GE(v.position.y, 20 - 1e-3f);
        EXPECT_LE(v.position.y, y1 + 1e-3f);
        colours.insert(static_cast<std::uint32_t>(v.colour.red) << 16 | v.colour.green << 8 | v.colour.blue);
    }
    // Exact equality covers both directions: the background and four sides must all appear, and no
    // blended colour may occur where two sides meet.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x202020, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00}));
    // The rounded corners cut the box's own corner points off.
    for (const Rml::Vertex& v : box.vertices)
        EXPECT_FALSE(v.position.x == 10 && v.position.y == 20);
    // Triangles only reference vertices that exist.
    ASSERT_EQ(box.indices.size() % 3, 0u);
    for (int index : box.indices)
        EXPECT_TRUE(index >= 0 && index < static_cast<int>(box.vertices.size()));
    // The outline of the background and the outer edge come close to each straight side.
    const Bounds b = BoundsOf(box);
    // The limits above would also hold for a box that is too small. These two show that the left
    // edge is reached at 10 and the bottom edge at 82.2.
    EXPECT_NEAR(b.x0, 10, 1e-3);
    EXPECT_NEAR(b.y1, y1, 1e-3);
}

TEST_F(RenderTest, OverflowHiddenClipsChildrenToThePaddingBox) {
    Show(R"(<div id="clip" style="position: absolute; left: 10px; top: 20px; width: 100px; height: 50px;
                        padding: 5px; border: 2px #ffffff; overflow: hidden; background-color: #101010;">
              <div style="height: 200px; background-color: #ff0000;"/>
            </div>
            <div style="position: absolute; left: 300px; top: 0px; width: 10px; height: 10px;
                        background-color: #0000ff;"/>)");
    // The kinds alone, in call order, since here the sequence is what is being tested.
    std::vector<Call::Kind> kinds;
    for (const Call& c : render.calls)
        kinds.push_back(c.kind);
    // Parent box unclipped, child clipped, the clip lifted before the sibling.
    EXPECT_EQ(kinds, (std::vector<Call::Kind>{Call::Geometry, Call::EnableScissor, Call::SetScissor, Call::Geometry,
                                              Call::EnableScissor, Call::Geometry}));
    // The checks below index the calls directly, so a different count has to stop the test first.
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_TRUE(render.calls[1].enable);
    // The padding box starts inside the 2px border, at 10 + 2 and 20 + 2. It is 100 + 5 + 5 wide
    // and 50 + 5 + 5 high: content plus padding, without the border.
    EXPECT_EQ(render.calls[2].rect, (Rml::Rectanglei{12, 22, 110, 60}));
    EXPECT_FALSE(render.calls[4].enable);
    // The red child is the one drawn under the clip, and the blue sibling follows after the clip
    // is switched off.
    EXPECT_EQ(render.calls[3].vertices[0].colour, Colourb(255, 0, 0, 255));
    EXPECT_EQ(render.calls[5].vertices[0].colour, Colourb(0, 0, 255, 255));
}

TEST_F(RenderTest, NestedClipsIntersectAndEmptyClipsDrawNothing) {
    Show(R"(<div style="position: absolute; left: 0px; top: 0px; width: 100px; height: 100px; overflow: hidden;">
              <div style="position: absolute; left: 50px; top: 50px; width: 100px; height: 100px; overflow: auto;">
                <div style="height: 10px; background-color: #ff0000;"/>
              </div>
            </div>
            <div style="position: absolute; left: 0px; top: 200px; width: 0px; height: 10px; overflow: hidden;">
              <div style="width: 10px; height: 10px; background-color: #00ff00;"/>
            </div>)");
    // One region is set although two elements clip, as the outer one has nothing of its own to
    // draw. The zero-width box leaves an empty clip, so its green child needs neither a region nor
    // geometry.
    const auto sets = render.Of(Call::SetScissor);
    ASSERT_EQ(sets.size(), 1u);
    // The outer box spans 0 to 100 and the inner one 50 to 150 on both axes, which leaves 50 to
    // 100.
    EXPECT_EQ(sets[0]->rect, (Rml::Rectanglei{50, 50, 50, 50}));
    EXPECT_EQ(render.Of(Call::Geometry).size(), 1u);
}

TEST_F(RenderTest, PaintOrderAndHiddenContent) {
    // Positioned children paint after the flow, by z-index, tree order among equals;
    // hidden and undisplayed elements and hidden documents paint nothing.
    Show(R"(<div style="position: relative; z-index: 2; height: 10px; background-color: #000001;"/>
            <div style="position: relative; height: 10px; background-color: #000002;"/>
            <div style="height: 10px; background-color: #000003;"/>
            <div style="position: relative; z-index: -1; height: 10px; background-color: #000004;"/>
            <div style="visibility: hidden; height: 10px; background-color: #000005;"/>
            <div style="display: none; height: 10px; background-color: #000006;"/>
            <div style="visibility: hidden;"><div style="visibility: visible; height: 10px;
                 background-color: #000007;"/></div>)");
    // Each box has its own blue value, so reading blue from the first vertex tells which box a
    // call drew.
    std::vector<int> order;
    for (const Call* c : render.Of(Call::Geometry))
        order.push_back(c->vertices[0].colour.blue);
    // The flow comes first with 3 and 7, where 7 is visible inside a hidden parent. The positioned
    // boxes follow by z-index: 4 at -1, 2 without one, 1 at 2. Even a negative z-index paints
    // after the flow here, while 5 and 6 don't appear.
    EXPECT_EQ(order, (std::vector<int>{3, 7, 4, 2, 1}));

    Rml::ElementDocument* second = Load(R"(<rml><body><div style="display: block; height: 5px;
                                            background-color: #000008;"/></body></rml>)");
    ASSERT_NE(second, nullptr);
    Frame();
    // Loaded but not yet shown, so the count is still the five boxes of the first document.
    EXPECT_EQ(render.Of(Call::Geometry).size(), 5u);
    second->Show();
    Frame();
    ASSERT_EQ(render.Of(Call::Geometry).size(), 6u);
    // The document shown later paints on top, so its box is the last call.
    EXPECT_EQ(render.Of(Call::Geometry).back()->vertices[0].colour.blue, 8);
}

// Frames are reused while nothing changed; every kind of visible change shows in the
// next frame. Geometry outside the target or its clip is left out.
TEST_F(RenderTest, ChangesReachTheNextFrameAndHiddenGeometryIsCulled) {
    // The list is 100px high and its rows are 60px each: a fills 0 to 60, b 60 to 120 and c 120 to
    // 180. So b is cut by the clip and still drawn, while c starts wholly below it.
    Rml::ElementDocument* document = Show(R"(
        <div id="list" style="position: absolute; left: 0px; top: 0px; width: 100px; height: 100px;
                              overflow: auto;">
          <div id="a" style="height: 60px; background-color: #000001;"/>
          <div id="b" style="height: 60px; background-color: #000002;"/>
          <div id="c" style="height: 60px; background-color: #000003;"/>
        </div>
        <div id="far" style="position: absolute; left: 3000px; top: 0px; width: 10px; height: 10px;
                             background-color: #000004;"/>)");
    ASSERT_NE(document, nullptr);
    // Reads the calls of the latest frame each time it runs, giving the blue marks in drawing
    // order.
    auto blues = [&] {
        std::vector<int> out;
        for (const Call* c : render.Of(Call::Geometry))
            out.push_back(c->vertices[0].colour.blue);
        return out;
    };
    // c lies below the list's clip and "far" right of the target.
    EXPECT_EQ(blues(), (std::vector<int>{1, 2}));
    // A frame without changes must still issue the same draws, whether or not it was built anew.
    Frame();
    EXPECT_EQ(blues(), (std::vector<int>{1, 2}));

    // The steps build on one another, so their order matters: the colour 9 given to the first row
    // is gone in the next step only because scrolling has moved that row out of view.
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<int> expected;
    } cases[] = {
        {"property", [&] { document->GetElementById("a")->SetProperty("background-color", "#000009"); }, {9, 2}},
        {"scroll", [&] { document->GetElementById("list")->SetScrollTop(80); }, {2, 3}},
        {"resize",
         [&] {
             // Widening the target from 1920 to 4000 brings the box at 3000 into view without any
             // change to an element.
             context->SetDimensions({4000, 1080});
         },
         {2, 3, 4}},
        {"class",
         [&] {
             document->GetElementById("far")->SetClass("x", true);
             // The markup has no rule for the class, so it is the visibility that takes the box
             // out of the next frame.
             document->GetElementById("far")->SetProperty("visibility", "hidden");
         },
         {2, 3}},
        {"hide", [&] { document->Hide(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Frame();
        EXPECT_EQ(blues(), c.expected);
    }
}

// Uses textures without a document tree, to check how a source is resolved against the path of a
// document and how loads are shared.
TEST_F(RenderTest, ImageSourcesAreCachedAndResolvedAgainstTheDocument) {
    const struct {
        const char* source;
        const char* document;
        // The resolved source, which is also what the renderer must be asked to load. "a.png"
        // beside ui/menu.rml becomes "ui/a.png", while a leading slash or question mark keeps the
        // path as written.
        const char* expected;
    } cases[] = {
        {"?/mod_api/0", "ui/menu.rml", "?/mod_api/0"},
        {"?/mods/a b/thumb", "ui/menu.rml", "?/mods/a b/thumb"},
        {"a.png", "ui/menu.rml", "ui/a.png"},
        {"/abs/b.png", "ui/menu.rml", "/abs/b.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        render.calls.clear();
        Rml::Texture texture;
        texture.Set(c.source, c.document);
        EXPECT_EQ(texture.GetSource(), c.expected);
        const TextureHandle handle = texture.GetHandle();
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(texture.GetDimensions(), Rml::Vector2i(120, 80));
        Rml::Texture again;
        again.Set(c.source, c.document);
        // A second texture object with the same resolved source must share the first one's handle,
        // and the count below must stay at one load.
        EXPECT_EQ(again.GetHandle(), handle);
        const auto loads = render.Of(Call::Load);
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0]->source, c.expected);
    }
    Rml::Texture none;
    // A texture without a source has handle 0 and is not an error.
    EXPECT_EQ(none.GetHandle(), 0u);

    // '?' sources stay as written even under a system interface that joins every path.
    struct JoinEverything final : Rml::SystemInterface {
        // Joins without looking at the path, so a source that comes out unchanged can't have been
        // through this method.
        void JoinPath(Rml::String& out, const Rml::String& document, const Rml::String& path) override {
            out = document + "/" + path;
        }
    } joining;
    Rml::SetSystemInterface(&joining);
    Rml::Texture verbatim;
    verbatim.Set("?/mod_api/7", "ui/menu.rml");
    Rml::Texture joined;
    joined.Set("b.png", "ui/menu.rml");
    // Put back before the local interface goes out of scope. The sources read below still show its
    // effect because Set resolved them at once, not when they are asked for.
    Rml::SetSystemInterface(&system);
    EXPECT_EQ(verbatim.GetSource(), "?/mod_api/7");
    EXPECT_EQ(joined.GetSource(), "ui/menu.rml/b.png");
}

TEST_F(RenderTest, ReleasesFromAnotherThreadHappenOnTheDrawingThread) {
    Rml::Texture texture;
    texture.Set("?/mod_api/0");
    // Asking for the handle is what loads the texture, so there is something to release.
    const TextureHandle first = texture.GetHandle();
    ASSERT_NE(first, 0u);
    render.calls.clear();
    // Joined straight away: the request is complete before the checks begin, and the test doesn't
    // depend on timing.
    std::thread([] { Rml::ReleaseTexture("?/mod_api/0"); }).join();
    // Nothing happens on the releasing thread, and the cached texture is still drawn
    // until the drawing thread gets to the release.
    EXPECT_TRUE(render.Of(Call::Release).empty());
    // The drawing thread carries out the waiting release somewhere in this update and render.
    context->Update();
    context->Render();
    const auto releases = render.Of(Call::Release);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]->texture, first);
    // The recorder stamps each call with its thread, so this shows that the renderer was not
    // called from the thread that asked.
    EXPECT_EQ(releases[0]->thread, std::this_thread::get_id());
    // The next use loads the source again under a new handle.
    const TextureHandle second = texture.GetHandle();
    EXPECT_NE(second, first);
    // The record was cleared after the first load, so this one is the load that follows the
    // release.
    EXPECT_EQ(render.Of(Call::Load).size(), 1u);
    // Releasing a source nobody loaded changes nothing.
    Rml::ReleaseTexture("?/never");
    render.calls.clear();
    context->Render();
    EXPECT_TRUE(render.Of(Call::Release).empty());
}

// The geometry calls drawn with one texture.
std::vector<const Call*> DrawnWith(const RecordingRender& render, TextureHandle texture) {
    // Holds pointers into the recorder's list, with the same limited life as those returned by Of.
    std::vector<const Call*> out;
    for (const Call* c : render.Of(Call::Geometry))
        if (c->texture == texture)
            out.push_back(c);
    return out;
}

// Follows one image from its first frame through layout, an outside release and sharing between
// two documents, to its final release when no document uses it.
TEST_F(RenderTest, ImagesLoadWhenFirstDrawnSizeLayoutAndDrawTheirContentBox) {
    Rml::ElementDocument* first = Show(R"(<img id="pic" src="?/mod_api/3"
        style="position: absolute; left: 10px; top: 20px; padding: 5px; opacity: 0.5;"/>)");
    ASSERT_NE(first, nullptr);
    auto* image = dynamic_cast<Rml::ElementImage*>(first->GetElementById("pic"));
    ASSERT_NE(image, nullptr);
    const auto loads = render.Of(Call::Load);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]->source, "?/mod_api/3");
    // Copied out, because the next frame clears the record that it comes from.
    const TextureHandle handle = loads[0]->texture;
    // The texture's size reaches layout: the next frame draws its 120 x 80 content box.
    EXPECT_EQ(image->GetTextureDimensions(), Rml::Vector2i(120, 80));
    Frame();
    EXPECT_TRUE(render.Of(Call::Load).empty());
    // The content width of 120 plus 5 of padding on each side.
    EXPECT_EQ(image->GetOffsetWidth(), 130.0f);
    auto drawn = DrawnWith(render, handle);
    ASSERT_EQ(drawn.size(), 1u);
    const Bounds b = BoundsOf(*drawn[0]);
    // The padding moves the picture to 10 + 5 and 20 + 5. It then reaches 15 + 120 = 135 and 25 +
    // 80 = 105.
    EXPECT_EQ(b.x0, 15.0f);
    EXPECT_EQ(b.y0, 25.0f);
    EXPECT_EQ(b.x1, 135.0f);
    EXPECT_EQ(b.y1, 105.0f);
    ASSERT_EQ(drawn[0]->vertices.size(), 4u);
    EXPECT_EQ(drawn[0]->indices.size(), 6u);
    for (const Rml::Vertex& v : drawn[0]->vertices) {
        // Images are drawn in white so that the texture keeps its colours. The opacity ends up in
        // alpha, with 127.5 rounded to 128.
        EXPECT_EQ(v.colour, Colourb(255, 255, 255, 128));
        // Texture coordinates must run from 0 at the left and top edges to 1 at the opposite ones,
        // which covers the full picture without mirroring it.
        EXPECT_EQ(v.tex_coord.x, v.position.x == b.x0 ? 0.0f : 1.0f);
        EXPECT_EQ(v.tex_coord.y, v.position.y == b.y0 ? 0.0f : 1.0f);
    }

    // A release from outside reaches the kept frame: the source loads again and the
    // same frame draws the new handle.
    Rml::ReleaseTexture("?/mod_api/3");
    render.calls.clear();
    // Rendered without an update, so the release has to take effect while drawing, even if the
    // frame was kept from before.
    ASSERT_TRUE(context->Render());
    ASSERT_EQ(render.Of(Call::Load).size(), 1u);
    const TextureHandle reloaded = render.Of(Call::Load)[0]->texture;
    EXPECT_NE(reloaded, handle);
    EXPECT_EQ(DrawnWith(render, reloaded).size(), 1u);

    // A source joins the document's folder; a second document's image shares the
    // texture, which is released once the last document using it unloads.
    Rml::ElementDocument* second = Show(R"(<img src="?/mod_api/3"/><img src="pics/a.png"/>)");
    ASSERT_NE(second, nullptr);
    const auto second_loads = render.Of(Call::Load);
    // The first image's source is already loaded, so just the new one is requested.
    ASSERT_EQ(second_loads.size(), 1u);
    EXPECT_EQ(second_loads[0]->source, "pics/a.png");
    const TextureHandle relative = second_loads[0]->texture;
    first->Close();
    Frame();
    // The second document still shows the shared texture, so closing the first must not release
    // it.
    EXPECT_TRUE(render.Of(Call::Release).empty());
    EXPECT_EQ(DrawnWith(render, reloaded).size(), 1u);
    second->Close();
    Frame();
    // A set, because the order in which the two are released doesn't matter.
    std::set<TextureHandle> released;
    for (const Call* c : render.Of(Call::Release))
        released.insert(c->texture);
    EXPECT_EQ(released, (std::set<TextureHandle>{reloaded, relative}));
    EXPECT_TRUE(render.Of(Call::Geometry).empty());
}

// Glyphs that carry their code point: one quad per code point, advance 0.5 x size,
// the code point in every vertex's tex_coord.x, all on one 1 x 1 atlas page. What a
// frame shows can then be read back from the recorded geometry.
class CodePointFonts final : public Rml::FontEngineInterface {
public:
    // The size itself serves as the handle, so the other methods can work without a table of
    // fonts. Family, style and weight are ignored, and a size of 0 or less gives handle 0.
    Rml::FontFaceHandle GetFontFaceHandle(const Rml::String&, Rml::Style::FontStyle, Rml::Style::FontWeight,
                                          int size) override {
        return size > 0 ? static_cast<Rml::FontFaceHandle>(size) : 0;
    }
    Rml::FontMetrics GetMetrics(Rml::FontFaceHandle handle) override {
        const float size = static_cast<float>(handle);
        // At size 20 the two shares are 16 and 4, which add up to the size. GenerateString places
        // its quads by the same 0.8.
        return {size, 0.8f * size, 0.2f * size, size};
    }
    // Counts code points, not bytes, and must agree with the advance in GenerateString: "abc" at
    // size 20 is 3 x 10 = 30 wide.
    float GetStringWidth(Rml::FontFaceHandle handle, const Rml::String& text, float) override {
        return static_cast<float>(Decode(text).size()) * 0.5f * static_cast<float>(handle);
    }
    // Adds one quad per code point to the entry for atlas page 0 and returns the width covered.
    // The entry may already hold earlier text, so it is extended and not replaced.
    float GenerateString(Rml::FontFaceHandle handle, const Rml::String& text, Rml::Vector2f position, Colourb colour,
                         float, std::vector<TextGeometry>& out) override {
        auto page = std::find_if(out.begin(), out.end(), [](const TextGeometry& g) { return g.texture == 0; });
        if (page == out.end())
            page = out.insert(out.end(), TextGeometry{});
        const float advance = 0.5f * static_cast<float>(handle);
        float x = position.x;
        for (char32_t cp : Decode(text)) {
            // Indices count from the start of the whole entry, so each quad is offset by the
            // vertices already there. The second glyph starts at 4 and uses 4, 5, 6 and 4, 6, 7.
            const int base = static_cast<int>(page->vertices.size());
            // The given position is the baseline, so a quad reaches up from it by 0.8 of the size
            // and not below.
            const float y0 = position.y - 0.8f * static_cast<float>(handle), y1 = position.y;
            // Corners run from top left to top right, bottom right and bottom left. The index
            // pattern below depends on this order.
            for (const Rml::Vector2f p : {Rml::Vector2f(x, y0), Rml::Vector2f(x + advance, y0),
                                          Rml::Vector2f(x + advance, y1), Rml::Vector2f(x, y1)})
                page->vertices.push_back({p, colour, {static_cast<float>(cp), 0.0f}});
            page->indices.insert(page->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            x += advance;
        }
        return x - position.x;
    }
    bool GetTexture(int texture, std::span<const Rml::byte>& rgba, Rml::Vector2i& dimensions,
                    std::uint64_t& version) override {
        // There is a single page, number 0. Returning false for other numbers marks the end of the
        // pages.
        if (texture != 0)
            return false;
        // Points at a member, so the span is valid as long as this object lives.
        rgba = pixel;
        dimensions = {1, 1};
        // Constant because the page never changes, whatever text is drawn.
        version = 1;
        return true;
    }

    // Turns UTF-8 into code points. The input is taken to be well formed; a sequence cut short at
    // the end of the text is read without going past it.
    static std::u32string Decode(const Rml::String& text) {
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // The mask strips the length bits from the first byte; for two bytes 0x7F >> 2 is
            // 0x1F. C3 A9 gives 3, then 3 x 64 + 0x29 = 0xE9, the letter é.
            char32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (int k = 1; k < n && i + static_cast<std::size_t>(k) < text.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
            out.push_back(cp);
            i += static_cast<std::size_t>(n);
        }
        return out;
    }

private:
    const Rml::byte pixel[4] = {255, 255, 255, 255};
};

// Adds a fake font whose glyphs can be read back, plus helpers that turn a frame into the text and
// the carets it shows.
class TextFieldRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Comes after the base set-up because that leaves a font engine installed, which this one
        // has to replace. The base teardown clears the pointer again.
        Rml::SetFontEngineInterface(&fonts);
    }
    // Shows a single field of fixed place and size. At font size 20 each character is 10px wide,
    // so caret positions can be worked out as 100 plus 10 per character. The value is pasted into
    // a quoted attribute and must not contain quotes. Returns null if loading or the cast fails.
    Rml::ElementFormControlInput* Field(const char* type, const char* value) {
        Rml::ElementDocument* document = Show(Rml::String("<input id=\"f\" type=\"") + type + "\" value=\"" + value +
                                              "\" style=\"display: block; position: absolute; left: 100px; top: 50px; "
                                              "width: 200px; height: 20px; font-size: 20px; color: #0f0;\"/>");
        return document ? dynamic_cast<Rml::ElementFormControlInput*>(document->GetElementById("f")) : nullptr;
    }
    // The code points the frame drew, in order.
    std::u32string Shown() const {
        // The fake font writes the code point into each of a quad's four vertices, so reading
        // every fourth one gives each character once.
        std::u32string out;
        for (const Call* c : render.Of(Call::Geometry))
            if (c->texture != 0)
                for (std::size_t i = 0; i < c->vertices.size(); i += 4)
                    out.push_back(static_cast<char32_t>(c->vertices[i].tex_coord.x));
        return out;
    }
    // The untextured geometry of the frame: the field has no background or border, so
    // only the caret is drawn untextured.
    std::vector<Bounds> Carets() const {
        std::vector<Bounds> out;
        for (const Call* c : render.Of(Call::Geometry))
            if (c->texture == 0) {
                out.push_back(BoundsOf(*c));
                // The caret has to take the field's text colour, #0f0.
                EXPECT_EQ(c->vertices.front().colour, Colourb(0, 255, 0, 255));
            }
        return out;
    }

    // The library holds just a pointer to this, so it must live until the teardown has cleared
    // that pointer.
    CodePointFonts fonts;
};

// Compares the full text read back from the glyphs, so a single readable character in a password
// field would fail the test.
TEST_F(TextFieldRenderTest, PasswordsDrawBulletsNeverTheValue) {
    const struct {
        const char* type;
        const char* value;
        std::u32string shown;
    } cases[] = {
        {"password", "secret", U"\u2022\u2022\u2022\u2022\u2022\u2022"},
        {"password", "p\xC3\xA9", U"\u2022\u2022"},
        {"text", "secret", U"secret"},
    };
    // The second row has three bytes but two code points, and so must show two bullets. A bullet
    // per byte would give three.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        ASSERT_NE(Field(c.type, c.value), nullptr);
        Frame();
        EXPECT_EQ(Shown(), c.shown);
        // Removes this row's field, so the next frame shows the next one alone.
        context->UnloadAllDocuments();
    }
    // Switching a shown field to password and typing into it keeps the value hidden.
    Rml::ElementFormControlInput* field = Field("text", "ab");
    ASSERT_NE(field, nullptr);
    field->SetAttribute("type", Rml::String("password"));
    // Typed text goes to the focused element, so without this the field would not receive "cd".
    ASSERT_TRUE(field->Focus());
    context->ProcessTextInput("cd");
    Frame();
    // The field still holds the real text; just the drawing is replaced by bullets.
    EXPECT_EQ(field->GetValue(), "abcd");
    EXPECT_EQ(Shown(), U"\u2022\u2022\u2022\u2022");
}

TEST_F(TextFieldRenderTest, FocusedFieldsDrawACaretThatFollowsKeysAndTyping) {
    Rml::ElementFormControlInput* field = Field("text", "abc");
    ASSERT_NE(field, nullptr);
    Frame();
    EXPECT_TRUE(Carets().empty()) << "no caret without focus";
    // Focusing puts the caret at the end of the text, at 100 + 3 x 10 = 130, which is what the
    // first step expects.
    ASSERT_TRUE(field->Focus());
    // A caret move changes no layout, so it alone must move one of the counters the
    // kept frame is checked against.
    const struct {
        const char* what;
        std::function<void()> step;
        // The expected left edge of the caret after the step. Steps build on each other: left
        // moves from 130 to 120, home goes to 100, typing X advances to 110, and index 3 of "Xabc"
        // is 130 again.
        float x;
        std::u32string shown;
    } steps[] = {
        {"focus", [] {}, 130, U"abc"},
        {"left", [&] { context->ProcessKeyDown(KI::KI_LEFT, 0); }, 120, U"abc"},
        {"home", [&] { context->ProcessKeyDown(KI::KI_HOME, 0); }, 100, U"abc"},
        {"type", [&] { context->ProcessTextInput("X"); }, 110, U"Xabc"},
        {"set caret", [&] { field->SetCaretIndex(3); }, 130, U"Xabc"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        render.calls.clear();
        context->Update();
        ASSERT_TRUE(context->Render());
        EXPECT_EQ(Shown(), s.shown);
        const std::vector<Bounds> carets = Carets();
        // A caret left behind at its old place would make this two.
        ASSERT_EQ(carets.size(), 1u);
        EXPECT_EQ(carets[0].x0, s.x);
        // The caret is one pixel wide and, by the next two checks, 20 high from the top of the
        // field.
        EXPECT_EQ(carets[0].x1, s.x + 1);
        EXPECT_EQ(carets[0].y0, 50.0f);
        EXPECT_EQ(carets[0].y1, 70.0f);
    }
    field->Blur();
    Frame();
    // Losing the focus must take the caret out of the next frame.
    EXPECT_TRUE(Carets().empty());
}

// Looks in two usual font folders and returns the first match, or an empty string, on which the
// callers skip their test instead of failing it.
std::string FindDejaVu() {
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/local/share/fonts/truetype/dejavu"}) {
        const std::filesystem::path path = std::filesystem::path(dir) / "DejaVuSans.ttf";
        if (std::filesystem::exists(path))
            return path.string();
    }
    return {};
}

// Draws with the real FreeType engine and follows its atlas through four stages: the first upload,
// an unchanged frame, a swapped engine and new glyphs.
TEST_F(RenderTest, TextIsDrawnFromOneAtlasUploadedOnce) {
    const std::string font = FindDejaVu();
    if (font.empty())
        GTEST_SKIP() << "DejaVuSans.ttf is not installed (fonts-dejavu-core)";
    Rml::FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(font, false, Rml::Style::FontWeight::Auto));
    Rml::SetFontEngineInterface(&engine);
    Rml::ElementDocument* document = Show(R"(<div id="t" style="position: absolute; left: 40px; top: 30px;
        width: 300px; font-family: DejaVu Sans; font-size: 20px; color: rgba(10, 20, 30, 0.5);">Hello world</div>)");
    ASSERT_NE(document, nullptr);

    const auto generated = render.Of(Call::Generate);
    ASSERT_EQ(generated.size(), 1u);
    // Copied out, since later frames clear the record but are compared against this handle.
    const TextureHandle atlas = generated[0]->texture;
    // White everywhere, coverage in alpha.
    const std::vector<Rml::byte>& pixels = render.pixels[atlas];
    // White pixels alone would also pass for an empty atlas, so at least one pixel must have some
    // coverage.
    bool any_coverage = false;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255);
        ASSERT_EQ(pixels[i + 1], 255);
        ASSERT_EQ(pixels[i + 2], 255);
        any_coverage = any_coverage || pixels[i + 3] != 0;
    }
    EXPECT_TRUE(any_coverage);

    const auto geometry = render.Of(Call::Geometry);
    ASSERT_EQ(geometry.size(), 1u);
    const Call& text = *geometry[0];
    EXPECT_EQ(text.texture, atlas);
    // Ten visible glyphs, one quad each; the space draws nothing.
    EXPECT_EQ(text.vertices.size(), 40u);
    for (const Rml::Vertex& v : text.vertices) {
        // Alpha written in a colour is cut down, so 127.5 gives 127 here, whereas element opacity
        // rounds the same value up to 128.
        EXPECT_EQ(v.colour, Colourb(10, 20, 30, 127));
        EXPECT_TRUE(v.tex_coord.x >= 0 && v.tex_coord.x <= 1 && v.tex_coord.y >= 0 && v.tex_coord.y <= 1);
    }
    // The glyphs fill the laid-out line: from its left edge to about its width, inside
    // one line height of FreeType's metrics.
    const Rml::FontMetrics metrics = engine.GetMetrics(
        engine.GetFontFaceHandle("DejaVu Sans", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 20));
    const float width = engine.GetStringWidth(
        engine.GetFontFaceHandle("DejaVu Sans", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 20),
        "Hello world", 0);
    const Bounds b = BoundsOf(text);
    // A few pixels of slack, because a glyph's visible part doesn't start and end exactly where
    // its advance does.
    EXPECT_NEAR(b.x0, 40, 3);
    EXPECT_NEAR(b.x1, 40 + width, 3);
    EXPECT_GE(b.y0, 30);
    EXPECT_LE(b.y1, 30 + metrics.line_height + 1);
    // A glyph's quad spans exactly its pixels: texture size times the uv extent.
    const Rml::Vertex& v0 = text.vertices[0];
    const Rml::Vertex& v2 = text.vertices[2];
    // Vertices 0 and 2 are opposite corners of the first quad. The recorder keeps the atlas width
    // in rect, so the right side is the width in texture pixels. Equality means that the glyph is
    // drawn without scaling.
    EXPECT_NEAR((v2.position.x - v0.position.x), (v2.tex_coord.x - v0.tex_coord.x) * generated[0]->rect.width, 1e-3);

    // Nothing changed: the same draws, no upload.
    Frame();
    EXPECT_TRUE(render.Of(Call::Generate).empty());
    EXPECT_EQ(render.Of(Call::Geometry).size(), 1u);
    // A font engine swapped out takes its atlas textures with it.
    render.calls.clear();
    Rml::SetFontEngineInterface(nullptr);
    // The release must come from the swap itself, as no frame is drawn in between.
    ASSERT_EQ(render.Of(Call::Release).size(), 1u);
    EXPECT_EQ(render.Of(Call::Release)[0]->texture, atlas);
    Rml::SetFontEngineInterface(&engine);
    Frame();
    // The same engine is installed again, but its texture is gone, so the page has to be uploaded
    // once more under a new handle.
    ASSERT_EQ(render.Of(Call::Generate).size(), 1u);
    const TextureHandle reloaded = render.Of(Call::Generate)[0]->texture;
    EXPECT_NE(reloaded, atlas);
    // New glyphs: the page is uploaded again and the old texture released.
    document->GetElementById("t")->SetInnerRML("Quartz");
    Frame();
    ASSERT_EQ(render.Of(Call::Generate).size(), 1u);
    ASSERT_EQ(render.Of(Call::Release).size(), 1u);
    // The texture released is the one uploaded after the swap, and the text must already use its
    // replacement.
    EXPECT_EQ(render.Of(Call::Release)[0]->texture, reloaded);
    EXPECT_EQ(render.Of(Call::Geometry)[0]->texture, render.Of(Call::Generate)[0]->texture);
}

// A font size in dp scales with the density ratio: 12dp is 12 pixels at ratio 1 and 24 at ratio 2.
TEST_F(RenderTest, TextIsRasterisedAgainForANewDensityRatio) {
    const std::string font = FindDejaVu();
    if (font.empty())
        GTEST_SKIP() << "DejaVuSans.ttf is not installed (fonts-dejavu-core)";
    Rml::FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(font, false, Rml::Style::FontWeight::Auto));
    Rml::SetFontEngineInterface(&engine);
    Show(R"(<div style="font-family: DejaVu Sans; font-size: 12dp;">Wide text</div>)");
    ASSERT_EQ(render.Of(Call::Geometry).size(), 1u);
    // Bounds are copied by value, since the next frame discards the call they came from.
    const Bounds at1 = BoundsOf(*render.Of(Call::Geometry)[0]);
    context->SetDensityIndependentPixelRatio(2);
    Frame();
    // Bigger glyphs reached the atlas, so its page is uploaded again.
    EXPECT_EQ(render.Of(Call::Generate).size(), 1u);
    ASSERT_EQ(render.Of(Call::Geometry).size(), 1u);
    const Bounds at2 = BoundsOf(*render.Of(Call::Geometry)[0]);
    // Not exactly double, because glyph bitmaps are made of whole pixels at both sizes. Hence the
    // tolerance of 3.
    EXPECT_NEAR(at2.x1 - at2.x0, 2 * (at1.x1 - at1.x0), 3);
    EXPECT_NEAR(at2.y1 - at2.y0, 2 * (at1.y1 - at1.y0), 3);
}

TEST_F(RenderTest, InitialiseInstallsFreeTypeWhenTheHostInstalledNoFontEngine) {
    const std::string font = FindDejaVu();
    if (font.empty())
        GTEST_SKIP() << "DejaVuSans.ttf is not installed (fonts-dejavu-core)";
    // The test body sets no engine itself, so the one found here must already have been installed.
    ASSERT_NE(Rml::GetFontEngineInterface(), nullptr);
    ASSERT_TRUE(Rml::LoadFontFace(font));
    Show(R"(<div style="font-family: DejaVu Sans; font-size: 16px;">Hi</div>)");
    EXPECT_EQ(render.Of(Call::Generate).size(), 1u);
    EXPECT_EQ(render.Of(Call::Geometry).size(), 1u);
    Rml::Shutdown();
    // The installed engine must go away with the shutdown and not linger as a dangling pointer.
    EXPECT_EQ(Rml::GetFontEngineInterface(), nullptr);
    ASSERT_TRUE(Rml::Initialise());
    // The shutdown ended the earlier context, so the fixture gets a live one again.
    context = Rml::CreateContext("main", {1920, 1080});
}

// Creates one texture of each origin, an atlas page uploaded by text and an image loaded by
// source, and expects a shutdown to release both.
TEST_F(RenderTest, ShutdownReleasesEveryTexture) {
    const std::string font = FindDejaVu();
    if (font.empty())
        GTEST_SKIP() << "DejaVuSans.ttf is not installed (fonts-dejavu-core)";
    Rml::FontEngineFreeType engine;
    ASSERT_TRUE(engine.LoadFontFace(font, false, Rml::Style::FontWeight::Auto));
    Rml::SetFontEngineInterface(&engine);
    Show(R"(<div style="font-family: DejaVu Sans; font-size: 14px;">Text</div>)");
    Rml::Texture image;
    image.Set("?/mod_api/3");
    ASSERT_NE(image.GetHandle(), 0u);
    std::set<TextureHandle> made;
    // The record has not been cleared since the frame was drawn, so it holds both the upload and
    // the load.
    for (const Call& c : render.calls)
        if (c.kind == Call::Generate || c.kind == Call::Load)
            made.insert(c.texture);
    ASSERT_EQ(made.size(), 2u);
    render.calls.clear();
    Rml::Shutdown();
    std::set<TextureHandle> released;
    for (const Call* c : render.Of(Call::Release))
        released.insert(c->texture);
    // Comparing the sets shows that none was kept back and that no unknown handle was released.
    EXPECT_EQ(released, made);
    ASSERT_TRUE(Rml::Initialise());
    context = Rml::CreateContext("main", {1920, 1080});
}

// The adapter hands the engine's compiled spans to the per-call interface unchanged,
// and the per-call defaults compile nothing.
TEST(RenderInterfaceCompatibilityTest, AdapterForwardsEveryCall) {
    // Used directly without a fixture, so the calls recorded are just those made through the
    // adapter below.
    RecordingRender target;
    Rml::RenderInterface* adapted = target.GetAdaptedInterface();
    ASSERT_NE(adapted, nullptr);
    // Asking again must return the same adapter, not a new one.
    EXPECT_EQ(adapted, target.GetAdaptedInterface());
    const std::vector<Rml::Vertex> vertices{{{1, 2}, {1, 2, 3, 4}, {0.5f, 0.25f}}, {{3, 4}, {}, {}}, {{5, 6}, {}, {}}};
    const std::vector<int> indices{0, 1, 2};
    const Rml::CompiledGeometryHandle g = adapted->CompileGeometry(vertices, indices);
    ASSERT_NE(g, 0u);
    // The texture number is arbitrary and only has to come out unchanged. The empty translation
    // meets the recorder's check for zero.
    adapted->RenderGeometry(g, {}, 7);
    adapted->ReleaseGeometry(g);
    adapted->RenderGeometry(g, {}, 7); // released: nothing drawn
    adapted->EnableScissorRegion(true);
    adapted->SetScissorRegion({1, 2, 3, 4});
    const std::vector<Rml::byte> pixels(2 * 1 * 4, 0xAB);
    TextureHandle generated = 0;
    EXPECT_TRUE(adapted->GenerateTexture(generated, pixels, {2, 1}));
    TextureHandle loaded = 0;
    Rml::Vector2i dimensions;
    EXPECT_TRUE(adapted->LoadTexture(loaded, dimensions, "?/x"));
    adapted->ReleaseTexture(loaded);
    // Six calls arrive: geometry, the two scissor calls, generate, load and release. Compiling and
    // releasing geometry don't reach the target, and neither does the draw after the release.
    ASSERT_EQ(target.calls.size(), 6u);
    EXPECT_EQ(target.calls[0].kind, Call::Geometry);
    EXPECT_EQ(target.calls[0].texture, 7u);
    EXPECT_EQ(target.calls[0].indices, indices);
    EXPECT_EQ(target.calls[0].vertices[0].tex_coord, Rml::Vector2f(0.5f, 0.25f));
    EXPECT_EQ(target.calls[2].rect, (Rml::Rectanglei{1, 2, 3, 4}));
    // The bytes must pass through in full: 2 x 1 pixels at four bytes each.
    EXPECT_EQ(target.pixels[generated], pixels);
    EXPECT_EQ(target.calls[4].source, "?/x");
    EXPECT_EQ(target.calls[5].texture, loaded);

    // Overrides three methods and leaves the rest at their defaults, which is what the two checks
    // after it look at.
    struct Minimal final : Rml::RenderInterfaceCompatibility {
        void RenderGeometry(Rml::Vertex*, int, int*, int, TextureHandle, const Rml::Vector2f&) override {}
        void EnableScissorRegion(bool) override {}
        void SetScissorRegion(int, int, int, int) override {}
    } minimal;
    Rml::Vertex v{};
    int i = 0;
    // Handle 0 tells the caller that nothing was compiled.
    EXPECT_EQ(minimal.CompileGeometry(&v, 1, &i, 1, 0), 0u);
    TextureHandle t = 0;
    // By default, generating a texture reports failure instead of handing out a handle.
    EXPECT_FALSE(minimal.GenerateTexture(t, pixels.data(), {2, 1}));
}

} // namespace
