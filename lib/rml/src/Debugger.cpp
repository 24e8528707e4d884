/*
 * Builds an overlay document that describes the element under the mouse and lists the latest log
 * lines. Initialise creates the hidden document in a context, SetVisible shows or hides it, and
 * DebuggerUpdate, run at each context update, rebuilds its text and replaces its inner RML only
 * when that text has changed. DebuggerLog feeds the line queue from whichever thread logs.
 * Everything shares one static state, which observes the document without owning it.
 */
#include "rml/Debugger.h"

#include "DataModel.h"

#include "rml/Context.h"
#include "rml/ElementDocument.h"
#include "rml/Log.h"

#include <deque>
#include <mutex>

namespace Rml {

namespace {

// DebuggerLog drops the oldest line once the queue grows past this size.
constexpr size_t kLogLines = 8;

struct DebuggerState {
    // The context is reached only through the live document, so a destroyed context
    // is never touched.
    ObserverPtr<Element> document;
    bool visible = false;
    // The RML last put into the overlay. Clearing it makes the next DebuggerUpdate fill the
    // overlay again.
    String shown_rml;
    // Guards log_lines only. The other fields are read and written without a lock.
    std::mutex log_mutex;
    std::deque<String> log_lines;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe, which matters because DebuggerLog can be the first caller on another thread.
DebuggerState& State() {
    static DebuggerState state;
    return state;
}

// Null before Initialise, after Shutdown and once the document is destroyed. The cast holds
// because Initialise stores nothing but an ElementDocument here.
ElementDocument* Document() { return static_cast<ElementDocument*>(State().document.get()); }

// Titles contain angle brackets and log lines can contain markup, so text is escaped before
// SetInnerRML parses it.
String Escape(const String& text) {
    String out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The %g format keeps six significant digits and drops trailing zeros, so 420.0 prints as 420 and
// 0.5 as 0.5.
String Number(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

String Line(const String& text) { return "<div>" + Escape(text) + "</div>"; }

String Describe(Element* element) {
    String rml;
    if (!element) {
        rml += Line("(nothing hovered)");
    } else {
        String title = "<" + element->GetTagName() + ">";
        if (!element->GetId().empty())
            title += " #" + element->GetId();
        for (const String& name : element->GetClassList())
            title += " ." + name;
        rml += Line(title);
        rml += Line("position " + Number(element->GetAbsoluteLeft()) + ", " + Number(element->GetAbsoluteTop()));
        rml += Line("size " + Number(element->GetOffsetWidth()) + " x " + Number(element->GetOffsetHeight()));
        rml += Line("client " + Number(element->GetClientLeft()) + ", " + Number(element->GetClientTop()) + " " +
                    Number(element->GetClientWidth()) + " x " + Number(element->GetClientHeight()));
        if (const Property* display = element->GetProperty("display"))
            rml += Line("display " + display->ToString());
    }
    // Taken only for the copy and released on return, before DebuggerUpdate calls SetInnerRML. A
    // parse warning there can reach DebuggerLog, which locks the same mutex.
    std::lock_guard lock(State().log_mutex);
    for (const String& line : State().log_lines)
        rml += Line(line);
    return rml;
}

} // namespace

namespace detail {

void DebuggerLog(const String& line) {
    DebuggerState& state = State();
    std::lock_guard lock(state.log_mutex);
    state.log_lines.push_back(line.substr(0, 200));
    while (state.log_lines.size() > kLogLines)
        state.log_lines.pop_front();
}

void DebuggerUpdate(Context& context) {
    ElementDocument* document = Document();
    if (!document || !State().visible || document->GetContext() != &context)
        return;
    Element* hover = context.GetHoverElement();
    // The overlay describes the page, not itself.
    if (hover && (hover == document || hover->IsDescendantOf(document)))
        return;
    String rml = Describe(hover);
    // Comparing first avoids parsing and laying out the overlay again on every update.
    if (rml == State().shown_rml)
        return;
    State().shown_rml = rml;
    document->SetInnerRML(rml);
}

} // namespace detail

namespace Debugger {

bool Initialise(Context* context) {
    // One overlay exists at a time, so Shutdown must run before another context can be used.
    if (!context || Document()) {
        Log::Message(Log::LT_WARNING, "The debugger is already attached or has no context.");
        return false;
    }
    ElementDocument* document = context->CreateDocument();
    if (!document)
        return false;
    document->SetId("rml-debugger");
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"position", "absolute"},
                                      {"right", "0px"},
                                      {"top", "0px"},
                                      {"width", "420px"},
                                      {"padding", "6px"},
                                      {"background-color", "#000000c0"},
                                      {"color", "#ffffff"},
                                      {"font-size", "14px"},
                                      {"focus", "none"},
                                      {"tab-index", "none"},
                                      {"z-index", "1000"}})
        document->SetProperty(name, value);
    State().document = document->GetObserverPtr();
    State().visible = false;
    State().shown_rml.clear();
    return true;
}

void Shutdown() {
    // Without a live document there is nothing to unload, so calling this twice is harmless.
    if (ElementDocument* document = Document())
        if (Context* context = document->GetContext())
            context->UnloadDocument(document);
    State().document = {};
    State().visible = false;
}

void SetVisible(bool visibility) {
    ElementDocument* document = Document();
    if (!document) {
        State().visible = false;
        return;
    }
    State().visible = visibility;
    if (visibility) {
        // Forgetting the old text lets the direct DebuggerUpdate call below fill the overlay now,
        // not at the next context update.
        State().shown_rml.clear();
        document->Show(ModalFlag::None, FocusFlag::None);
        document->PullToFront();
        if (Context* context = document->GetContext())
            detail::DebuggerUpdate(*context);
    } else {
        document->Hide();
    }
}

bool IsVisible() { return Document() != nullptr && State().visible; }

} // namespace Debugger
} // namespace Rml
