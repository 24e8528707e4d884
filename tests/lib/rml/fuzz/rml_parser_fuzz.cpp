// Fuzz entry point for the markup parser: documents, fragments and inline styles,
// then pointer and key input over what was loaded (controls included).
#include <rml.h>

#include <cstddef>
#include <cstdint>

namespace {

class QuietSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// Fixed-advance glyphs, so text layout runs too.
class FixedFont final : public Rml::FontEngineInterface {
public:
    Rml::FontFaceHandle GetFontFaceHandle(const Rml::String&, Rml::Style::FontStyle, Rml::Style::FontWeight,
                                          int size) override {
        return size > 0 ? static_cast<Rml::FontFaceHandle>(size) : 0;
    }
    Rml::FontMetrics GetMetrics(Rml::FontFaceHandle h) override {
        const float s = static_cast<float>(h);
        return {s, 0.8f * s, 0.2f * s, s};
    }
    float GetStringWidth(Rml::FontFaceHandle h, const Rml::String& text, float spacing) override {
        return static_cast<float>(text.size()) * (0.5f * static_cast<float>(h) + spacing);
    }
};

// The engine and its context are made by the first input and kept for the next ones.
// Looked up on each input: a host that shuts the engine down between inputs (the test
// executable, whose other tests start and stop it) takes the context with it.
Rml::Context* FuzzContext() {
    static QuietSystem system;
    static FixedFont font;
    if (Rml::IsInitialised()) {
        if (Rml::Context* context = Rml::GetContext("fuzz"))
            return context;
    }
    Rml::SetSystemInterface(&system);
    Rml::SetFontEngineInterface(&font);
    Rml::Initialise();
    return Rml::CreateContext("fuzz", {1920, 1080});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rml::Context* context = FuzzContext();
    if (!context)
        return 0;
    const Rml::String text(reinterpret_cast<const char*>(data), size);
    if (Rml::ElementDocument* document = context->LoadDocumentFromMemory(text, "fuzz.rml")) {
        document->Show();
        context->Update();
        Rml::ElementList all;
        document->QuerySelectorAll(all, "*");
        for (Rml::Element* e : all)
            e->Focus();
        using KI = Rml::Input::KeyIdentifier;
        const int points[][2] = {{5, 5}, {100, 20}, {960, 540}, {6, 5}, {3000, -4}};
        for (const auto& p : points) {
            context->ProcessMouseMove(p[0], p[1], 0);
            context->ProcessMouseButtonDown(0, 0);
            context->ProcessMouseMove(p[0] + 7, p[1] + 3, 0);
            context->ProcessMouseButtonUp(0, 0);
            context->ProcessMouseWheel(2.0f, 0);
        }
        const KI keys[] = {KI::KI_TAB,  KI::KI_DOWN,   KI::KI_RIGHT, KI::KI_RETURN, KI::KI_BACK,
                           KI::KI_LEFT, KI::KI_DELETE, KI::KI_UP,    KI::KI_HOME,   KI::KI_END};
        for (KI key : keys) {
            context->ProcessKeyDown(key, key == KI::KI_UP ? Rml::Input::KM_SHIFT : 0);
            context->ProcessTextInput(text.substr(0, 4));
            context->ProcessKeyUp(key, 0);
        }
        context->Update();
        context->ProcessMouseLeave();
        (void)document->GetInnerRML();
        context->UnloadDocument(document);
    }
    Rml::ElementDocument* scratch = context->CreateDocument();
    if (scratch) {
        Rml::Element* div = scratch->AppendChild(scratch->CreateElement("div"));
        div->SetInnerRML(text);
        scratch->SetStyleSheetContainer(Rml::Factory::InstanceStyleSheetString(text));
        scratch->UpdateStyle();
        context->Update();
        div->SetAttribute("style", text);
        (void)div->QuerySelector(text);
        context->UnloadDocument(scratch);
    }
    context->Update();
    return 0;
}
