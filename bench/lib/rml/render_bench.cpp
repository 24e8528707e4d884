// Drawing a mod-list-like document: 400 rows, each a rounded, bordered box with a
// background and a line of text (DejaVu Sans when installed), through a render
// interface that only counts calls.
#include <rml.h>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// Times update and render of a document whose geometry goes to a render interface that draws
// nothing, so the figures hold the library's own CPU work. A static fixture sets both interfaces,
// starts the library, loads a font and the document, and renders one frame before any timing. One
// benchmark then repeats an unchanged frame, the other recolours a row before each.
class QuietSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// Written to the library's older render interface; the fixture registers the adapter from
// GetAdaptedInterface, not this object.
class CountingRender final : public Rml::RenderInterfaceCompatibility {
public:
    void RenderGeometry(Rml::Vertex*, int num_vertices, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {
        ++draws;
        vertices += num_vertices;
    }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
    bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte*, const Rml::Vector2i&) override {
        // Handles start at 2 and rise by one, so none is zero, which the library takes as no
        // texture.
        handle = ++textures;
        return true;
    }
    long draws = 0;
    long vertices = 0;
    Rml::TextureHandle textures = 1;
};

struct Fixture {
    QuietSystem system;
    CountingRender render;
    Rml::Context* context = nullptr;
    Fixture() {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(render.GetAdaptedInterface());
        Rml::Initialise();
        // The face must be loaded before the document that names it. Where neither directory has
        // the file, the rows have no face from here, so compare draw counts only between machines
        // alike in this.
        for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/local/share/fonts/truetype/dejavu"})
            if (std::filesystem::exists(std::filesystem::path(dir) / "DejaVuSans.ttf"))
                Rml::LoadFontFace((std::filesystem::path(dir) / "DejaVuSans.ttf").string());
        context = Rml::CreateContext("bench", {1920, 1080});
        Rml::String rml = "<rml><head><style>"
                          "body { font-family: DejaVu Sans; font-size: 16dp; color: #e0e0e0; } "
                          "div { display: block; } "
                          ".list { overflow-y: auto; height: 100%; } "
                          ".row { height: 48dp; margin: 4dp; border-width: 1.1dp; border-radius: 12dp; "
                          "border-color: #404040; background-color: rgba(30, 30, 30, 0.8); } "
                          "</style></head><body><div class=\"list\">";
        // The rows alone are 400 x 48 = 19,200dp high against a context 1,080 pixels high.
        for (int i = 0; i < 400; ++i)
            rml += "<div class=\"row\">Mod number " + std::to_string(i) + " by someone</div>";
        rml += "</div></body></rml>";
        Rml::ElementDocument* document = context->LoadDocumentFromMemory(rml, "bench.rml");
        document->Show();
        context->Update();
        context->Render();
    }
    // The library shuts down while both interfaces are still set, as it may release textures and
    // geometry through them.
    ~Fixture() {
        Rml::Shutdown();
        Rml::SetRenderInterface(nullptr);
        Rml::SetSystemInterface(nullptr);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// One frame with nothing changed: the whole draw list is built and submitted.
void BM_Render400Rows(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.context->Update();
        f.context->Render();
    }
    state.counters["draws/frame"] = static_cast<double>(f.render.draws) / static_cast<double>(state.iterations() + 1);
    // The fixture outlives this call, so draws left here would add to a later run's count.
    f.render.draws = 0;
}
BENCHMARK(BM_Render400Rows)->Unit(benchmark::kMicrosecond);

// A frame after a colour change: the draw list is built again (no new layout).
void BM_Render400RowsAfterAChange(benchmark::State& state) {
    Fixture& f = Shared();
    // Document 0 is the only one loaded; its first child is the list, whose first child is row 0.
    Rml::Element* row = f.context->GetDocument(0)->GetFirstChild()->GetFirstChild();
    bool toggle = false;
    for (auto _ : state) {
        toggle = !toggle;
        // Red and green alternate, so every pass is a real change, to this one row.
        row->SetProperty("background-color", toggle ? "#ff0000" : "#00ff00");
        f.context->Update();
        f.context->Render();
    }
}
BENCHMARK(BM_Render400RowsAfterAChange)->Unit(benchmark::kMicrosecond);

} // namespace
