// Style and layout of a mod-list-like document: 400 rows of 5 elements (2,000 in all).
#include <rml.h>

#include <benchmark/benchmark.h>

namespace {

// Times the library's update step on a document built in memory, which is never rendered. One
// fixture starts the library and loads the document, and both benchmarks share it: one changes the
// list before each update, the other sets the same pixel ratio again. The log handler drops every
// message and returns true, which lets the library carry on.
class QuietSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

struct Fixture {
    QuietSystem system;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* document = nullptr;
    Fixture() {
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        context = Rml::CreateContext("bench", {1920, 1080});
        Rml::String rml = "<rml><head><style>"
                          "div { display: block; box-sizing: border-box; } "
                          ".list { display: flex; flex-direction: column; height: 100%; } "
                          ".row { display: flex; height: 64dp; padding: 4dp; border-width: 1.1dp; } "
                          ".row:hover .title { color: red; } "
                          ".thumb { width: 56dp; flex-shrink: 0; } "
                          ".text { flex: 1 1 100%; display: flex; flex-direction: column; } "
                          ".title, .desc { flex: 1 1 auto; } "
                          "</style></head><body><div class=\"list\">";
        for (int i = 0; i < 400; ++i)
            rml += "<div class=\"row\"><div class=\"thumb\"/><div class=\"text\"><div class=\"title\"/>"
                   "<div class=\"desc\"/></div></div>";
        rml += "</div></body></rml>";
        document = context->LoadDocumentFromMemory(rml, "bench.rml");
        document->Show();
        // Styles and lays out the new document once here, so that first pass stays out of the
        // timed loops.
        context->Update();
    }
    // Shutdown comes first, while the system interface is still set; the member itself outlives
    // this body.
    ~Fixture() {
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }
};

// Built on the first call and kept until exit, so a width set by one benchmark is still there for
// the next.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// A frame after a change that restyles and relayouts everything.
void BM_StyleAndLayout2000(benchmark::State& state) {
    Fixture& f = Shared();
    Rml::Element* list = f.document->GetFirstChild();
    bool toggle = false;
    for (auto _ : state) {
        toggle = !toggle;
        list->SetClass("toggled", toggle);
        // The width differs from the last pass each time: 1000px first, then 1001px, then 1000px
        // again.
        list->SetProperty("width", toggle ? "1000px" : "1001px");
        f.context->Update();
    }
}
BENCHMARK(BM_StyleAndLayout2000)->Unit(benchmark::kMicrosecond);

// A frame where nothing changed, with the per-frame ratio call the host makes.
void BM_UnchangedFrame(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.context->SetDensityIndependentPixelRatio(1.0f);
        f.context->Update();
    }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

} // namespace
