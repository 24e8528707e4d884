// Data models bound by documents: views, controllers, dirty tracking, custom
// definitions, data-for, and the debugger overlay.
#include "RmlTestSupport.h"

#include <cstdint>

namespace {

using rml_test::EngineTest;

// Walks the subtree depth first and joins the text in document order, adding no separators and
// trimming nothing. A row made of a span "A", the text ":" and a span "A/0" therefore reads
// "A:A/0". The element is dereferenced at once, so callers need an id that exists.
Rml::String TextOf(Rml::Element* element) {
    Rml::String text;
    for (int i = 0; i < element->GetNumChildren(); ++i) {
        Rml::Element* child = element->GetChild(i);
        if (child->IsText())
            text += static_cast<Rml::ElementText*>(child)->GetText();
        else
            text += TextOf(child);
    }
    return text;
}

// Looks at the element's own display only. Without a local property the answer is false, and an
// element that is merely inside a hidden parent is not reported.
bool IsDisplayNone(Rml::Element* element) {
    const Rml::Property* display = element->GetLocalProperty("display");
    return display && display->ToString() == "none";
}

// Adds two helpers to the engine fixture. Document wraps a fragment in a bare page, so the
// fragment must bring its own data-model. ErrorMentions looks for a substring in any message still
// held in system.errors, so a test that ties a message to one step has to clear that list first.
class DataBindingTest : public EngineTest {
protected:
    Rml::ElementDocument* Document(const Rml::String& body) { return Load("<rml><body>" + body + "</body></rml>"); }
    bool ErrorMentions(const Rml::String& word) const {
        for (const auto& line : system.errors)
            if (line.find(word) != Rml::String::npos)
                return true;
        return false;
    }
};

TEST_F(DataBindingTest, ScalarsTextIfValueAndEvents) {
    int count = 5;
    Rml::String name = "abc";
    bool flag = false;
    std::vector<std::pair<Rml::String, Rml::VariantList>> calls;
    Rml::DataModelConstructor constructor = context->CreateDataModel("m");
    ASSERT_TRUE(constructor);
    // Binding goes by address: the test later writes count directly, and the view picks up the new
    // number after a dirty mark.
    EXPECT_TRUE(constructor.Bind("count", &count));
    EXPECT_TRUE(constructor.Bind("name", &name));
    EXPECT_TRUE(constructor.Bind("flag", &flag));
    EXPECT_FALSE(constructor.Bind("count", &count)) << "a name binds once";
    EXPECT_TRUE(constructor.BindEventCallback(
        "inc", [&](Rml::DataModelHandle handle, Rml::Event& event, const Rml::VariantList& args) {
            EXPECT_TRUE(handle);
            // The type and arguments are stored for checks made after the click returns, since the
            // event itself is only a reference here.
            calls.emplace_back(event.GetType(), args);
        }));
    Rml::DataModelHandle handle = constructor.GetModelHandle();

    // The model exists before the document loads, and binds when it does.
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="m">
        <span id="t">{{count}} {{name}}</span>
        <div id="c" data-if="flag">x</div>
        <input id="r" type="range" min="0" max="100" data-value="count"/>
        <button id="b" data-event-click="inc(3)"/>
        <p id="e" data-event-click="count = count + 1; inc()"/>
      </div>)rml");
    ASSERT_NE(doc, nullptr);
    context->Update();
    EXPECT_EQ(TextOf(doc->GetElementById("t")), "5 abc");
    EXPECT_TRUE(IsDisplayNone(doc->GetElementById("c")));
    // The bound int arrives in the control as attribute text, the same form in which the change
    // events further down send a value back.
    EXPECT_EQ(doc->GetElementById("r")->GetAttribute<Rml::String>("value", ""), "5");

    count = 7;
    context->Update();
    EXPECT_EQ(TextOf(doc->GetElementById("t")), "5 abc") << "no refresh without a dirty mark";
    handle.DirtyVariable("count");
    // Marking only records the name. The refresh happens in Update, which also clears the mark, so
    // the flag reads true before that call and false after it.
    EXPECT_TRUE(handle.IsVariableDirty("count"));
    context->Update();
    EXPECT_FALSE(handle.IsVariableDirty("count"));
    EXPECT_EQ(TextOf(doc->GetElementById("t")), "7 abc");

    flag = true;
    handle.DirtyVariable("flag");
    context->Update();
    EXPECT_FALSE(IsDisplayNone(doc->GetElementById("c")));

    // The callback runs inside Click, so the call can be checked without an Update. The literal 3
    // from the markup arrives as the single argument.
    doc->GetElementById("b")->Click();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "click");
    ASSERT_EQ(calls[0].second.size(), 1u);
    EXPECT_EQ(calls[0].second[0].Get<int>(), 3);

    // Assignments write through and dirty the variable themselves.
    doc->GetElementById("e")->Click();
    // Both statements of the expression run in one click: count goes from 7 to 8, then inc() adds
    // a second call with an empty argument list.
    EXPECT_EQ(count, 8);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].second.empty());
    context->Update();
    EXPECT_EQ(TextOf(doc->GetElementById("t")), "8 abc");

    // The control's change writes the variable; an unreadable value leaves it.
    Rml::Element* range = doc->GetElementById("r");
    // The text "40" is converted to the bound int on the way in. No DirtyVariable call follows, so
    // the text view below also shows that the control's write marks the variable.
    range->DispatchEvent("change", {{"value", Rml::Variant(Rml::String("40"))}});
    EXPECT_EQ(count, 40);
    range->DispatchEvent("change", {{"value", Rml::Variant(Rml::String("abc"))}});
    EXPECT_EQ(count, 40);
    context->Update();
    EXPECT_EQ(TextOf(doc->GetElementById("t")), "40 abc");
}

TEST_F(DataBindingTest, FuncSettersAndEnumRadios) {
    Rml::String mode = "Switch";
    int level = 3;
    std::vector<Rml::String> set_calls;
    Rml::DataModelConstructor constructor = context->CreateDataModel("g");
    ASSERT_TRUE(constructor);
    // The state stays in the test's locals: the getter copies it into the variant, the setter
    // writes it back. Recording each setter call lets the test count writes as well as see the
    // final value.
    constructor.BindFunc(
        "targeting_mode", [&](Rml::Variant& v) { v = mode; },
        [&](const Rml::Variant& v) {
            set_calls.push_back(v.Get<Rml::String>());
            mode = v.Get<Rml::String>();
        });
    constructor.BindFunc(
        "level", [&](Rml::Variant& v) { v = level; }, [&](const Rml::Variant& v) { level = v.Get<int>(0); });
    constructor.BindFunc("read_only", [](Rml::Variant& v) { v = 1; });
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="g">
        <input id="sw" type="radio" value="Switch" data-checked="targeting_mode"/>
        <input id="hold" type="radio" value="Hold" data-checked="targeting_mode"/>
        <input id="lv" type="range" data-value="level"/>
        <input id="ro" type="range" data-value="read_only"/>
      </div>)rml");
    ASSERT_NE(doc, nullptr);
    context->Update();
    // A radio is checked when the variable equals its own value attribute, so "Switch" checks the
    // first and leaves "Hold" clear.
    EXPECT_TRUE(doc->GetElementById("sw")->HasAttribute("checked"));
    EXPECT_FALSE(doc->GetElementById("hold")->HasAttribute("checked"));

    Rml::Element* hold = doc->GetElementById("hold");
    // Sets up by hand what a user's choice would leave behind: the attribute first, then the
    // event. The single entry in set_calls shows that the two together reach the setter once.
    hold->SetAttribute("checked", Rml::String());
    hold->DispatchEvent("change", {{"value", Rml::Variant(Rml::String("Hold"))}});
    EXPECT_EQ(set_calls, (std::vector<Rml::String>{"Hold"}));
    context->Update();
    // The setter's write has dirtied the variable, so this Update moves the check mark from one
    // radio to the other without a call to DirtyVariable.
    EXPECT_FALSE(doc->GetElementById("sw")->HasAttribute("checked"));
    EXPECT_TRUE(hold->HasAttribute("checked"));

    // A setter reading with a 0 default stores 0 for an unreadable value.
    doc->GetElementById("lv")->DispatchEvent("change", {{"value", Rml::Variant(Rml::String("abc"))}});
    EXPECT_EQ(level, 0);
    // A getter without a setter is read-only: the write is refused with a message.
    system.errors.clear();
    doc->GetElementById("ro")->DispatchEvent("change", {{"value", Rml::Variant(Rml::String("5"))}});
    EXPECT_TRUE(ErrorMentions("cannot be set"));
}

TEST_F(DataBindingTest, DirtyVariableRefreshesOnlyItsViews) {
    int a_reads = 0, b_reads = 0;
    Rml::DataModelConstructor constructor = context->CreateDataModel("d");
    // Each getter returns its own read count, so every evaluation is visible, and the text on the
    // page tells which read it came from.
    constructor.BindFunc("a", [&](Rml::Variant& v) { v = ++a_reads; });
    constructor.BindFunc("b", [&](Rml::Variant& v) { v = ++b_reads; });
    Rml::DataModelHandle handle = constructor.GetModelHandle();
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="d"><p id="a">{{a}}</p>
        <p id="b" data-class-on="b > 0">{{b}}</p></div>)rml");
    ASSERT_NE(doc, nullptr);
    context->Update();
    // The first Update may read a getter more than once, so the checks below compare with these
    // baselines and not with fixed totals.
    const int a0 = a_reads, b0 = b_reads;
    handle.DirtyVariable("a");
    context->Update();
    // Only one view uses a, so a dirty mark costs exactly one read. The count for b must stay the
    // same, or views of other variables were evaluated too.
    EXPECT_EQ(a_reads, a0 + 1);
    EXPECT_EQ(b_reads, b0);
    EXPECT_EQ(TextOf(doc->GetElementById("a")), std::to_string(a_reads));
    context->Update();
    EXPECT_EQ(a_reads, a0 + 1) << "a clean model costs nothing";
    handle.DirtyAllVariables();
    context->Update();
    EXPECT_EQ(a_reads, a0 + 2);
    EXPECT_EQ(b_reads, b0 + 2); // text and class views
    EXPECT_TRUE(doc->GetElementById("b")->IsClassSet("on"));
}

TEST_F(DataBindingTest, ModelsAndHandles) {
    Rml::DataModelHandle before;
    EXPECT_FALSE(before);
    EXPECT_FALSE(context->GetDataModel("x"));
    Rml::DataModelConstructor first = context->CreateDataModel("x");
    EXPECT_TRUE(first);
    EXPECT_TRUE(first.GetModelHandle());
    // The refused call gives a constructor that tests false, while the first model stays
    // registered and can still be looked up.
    EXPECT_FALSE(context->CreateDataModel("x")) << "a name is used once";
    EXPECT_TRUE(context->GetDataModel("x"));
    // A constructor without a model must refuse work by its return values: it hands out a handle
    // that tests false, and Bind reports failure.
    Rml::DataModelConstructor none;
    EXPECT_FALSE(none.GetModelHandle());
    int v = 0;
    EXPECT_FALSE(none.Bind("v", &v));
    EXPECT_TRUE(context->RemoveDataModel("x"));
    EXPECT_FALSE(context->RemoveDataModel("x"));

    // A callback may remove the model it runs in; the rest of its statements are
    // refused and the next Update frees the model.
    int calls = 0;
    Rml::DataModelConstructor self = context->CreateDataModel("self");
    self.BindEventCallback("quit", [&](Rml::DataModelHandle, Rml::Event&, const Rml::VariantList&) {
        ++calls;
        context->RemoveDataModel("self");
    });
    // Uses Load directly because the model sits on the body itself, which Document would have
    // wrapped in a second page.
    Rml::ElementDocument* doc =
        Load(R"rml(<rml><body data-model="self"><p id="q" data-event-click="quit(); quit()"/></body></rml>)rml");
    ASSERT_NE(doc, nullptr);
    doc->GetElementById("q")->Click();
    // The markup calls quit() twice in one expression. The first call removes the model, so the
    // second is not made and the counter stops at 1.
    EXPECT_EQ(calls, 1);
    context->Update();
    // The document outlives its model. This click must find no live callback, so the counter does
    // not move.
    doc->GetElementById("q")->Click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(context->CreateDataModel("self")) << "the name is free again";
}

// The controls model's "inputs": a struct whose "array" member and whose input names
// lead to per-input arrays of two slots. The pointer carries plain numbers.
constexpr const char* kInputNames[] = {
    "A",          "B",          "Z",          "START",      "L",           "R",           "C_UP",
    "C_LEFT",     "C_DOWN",     "C_RIGHT",    "DPAD_UP",    "DPAD_RIGHT",  "DPAD_DOWN",   "DPAD_LEFT",
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG", "X_AXIS_POS", "TOGGLE_MENU", "ACCEPT_MENU", "APPLY_MENU"};
// Has to equal the number of entries in kInputNames. It is the array size reported to data-for and
// the limit for both the name lookup and the name transform, which index that table.
constexpr int kInputCount = 21;

// Stores the number in the pointer's own bits, so the result must never be dereferenced. Going
// through uintptr_t matches the widths of int and pointer. Input 0 packs to what is normally a
// null pointer, so null is a valid value here and does not mean missing.
void* Pack(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }
int Unpack(void* p) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(p)); }

// The leaf of the chain. Its pointer carries input * 2 + slot, which Get takes apart by division
// and remainder: 13 gives input 6 and slot 1, so the value reads "C_UP/1".
class SlotDefinition final : public Rml::VariableDefinition {
public:
    SlotDefinition() : VariableDefinition(Rml::DataVariableType::Scalar) {}
    bool Get(void* ptr, Rml::Variant& v) override {
        const int packed = Unpack(ptr);
        v = Rml::String(kInputNames[packed / 2]) + "/" + std::to_string(packed % 2);
        return true;
    }
};
// One input, seen as an array of two slots. The incoming pointer is the input number, and Child
// multiplies it by 2 and adds the slot: input 6, slot 1 becomes 13. The factor 2 also appears in
// Size and in SlotDefinition::Get, so the three have to change together.
class InputDefinition final : public Rml::VariableDefinition {
public:
    InputDefinition() : VariableDefinition(Rml::DataVariableType::Array) {}
    int Size(void*) override { return 2; }
    Rml::DataVariable Child(void* ptr, const Rml::DataAddressEntry& e) override {
        return Rml::DataVariable(&slot, Pack(Unpack(ptr) * 2 + e.index));
    }
    // A member and not a local of Child, because variables are handed its address and use it after
    // Child has returned.
    SlotDefinition slot;
};
// The list of inputs. There is no backing storage, so the incoming pointer is ignored and the
// index alone becomes the packed input number.
class InputArrayDefinition final : public Rml::VariableDefinition {
public:
    InputArrayDefinition() : VariableDefinition(Rml::DataVariableType::Array) {}
    int Size(void*) override { return kInputCount; }
    Rml::DataVariable Child(void*, const Rml::DataAddressEntry& e) override {
        return Rml::DataVariable(&input, Pack(e.index));
    }
    InputDefinition input;
};
// The root, with two routes to the same data. The name "array" leads to the whole list, while an
// input name skips that level and goes straight to the input's pair of slots. Thus
// inputs.array[6][1] and inputs.C_UP[1] both end at packed value 13.
class InputContainerDefinition final : public Rml::VariableDefinition {
public:
    InputContainerDefinition() : VariableDefinition(Rml::DataVariableType::Struct) {}
    Rml::DataVariable Child(void*, const Rml::DataAddressEntry& e) override {
        if (e.name == "array")
            return Rml::DataVariable(&array, nullptr);
        for (int i = 0; i < kInputCount; ++i)
            if (e.name == kInputNames[i])
                return Rml::DataVariable(&array.input, Pack(i));
        // An unknown name yields an empty variable, which the engine turns into empty text and a
        // logged message, as the NOPE case below expects.
        return {};
    }
    // Its nested input definition also serves the lookup by name, so both routes share one set of
    // definitions.
    InputArrayDefinition array;
};

TEST_F(DataBindingTest, CustomDefinitionsAndDataForOverInputs) {
    InputContainerDefinition inputs;
    Rml::DataModelConstructor constructor = context->CreateDataModel("controls_model");
    ASSERT_TRUE(constructor.BindCustomDataVariable("inputs", Rml::DataVariable(&inputs, nullptr)));
    // A missing or unreadable argument becomes -1, which takes the same path as an index of 21 or
    // more and returns an empty string, so the table is never read outside its bounds.
    constructor.RegisterTransformFunc("get_input_name", [](const Rml::VariantList& args) {
        const int i = args.empty() ? -1 : args[0].Get<int>(-1);
        return Rml::Variant(i >= 0 && i < kInputCount ? Rml::String(kInputNames[i]) : Rml::String());
    });
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="controls_model">
        <p id="by_index">{{inputs.array[6][1]}}</p>
        <p id="by_name">{{inputs.C_UP[1]}}</p>
        <p id="upper">{{ 'c' + 1 | to_upper }}</p>
        <p id="bad">{{inputs.NOPE[0]}}</p>
        <div id="rows"><div class="row" data-for="b, i : inputs.array"><span>{{ i | get_input_name }}</span>:<span>{{b[0]}}</span></div></div>
      </div>)rml");
    ASSERT_NE(doc, nullptr);
    context->Update();
    EXPECT_EQ(TextOf(doc->GetElementById("by_index")), "C_UP/1");
    EXPECT_EQ(TextOf(doc->GetElementById("by_name")), "C_UP/1");
    // The sum is formed before the transform is applied: 'c' + 1 joins to "c1", which to_upper
    // turns into "C1".
    EXPECT_EQ(TextOf(doc->GetElementById("upper")), "C1");
    EXPECT_EQ(TextOf(doc->GetElementById("bad")), "");
    EXPECT_TRUE(ErrorMentions("NOPE"));

    Rml::ElementList rows;
    doc->GetElementsByClassName(rows, "row");
    // Exactly one element per input: the row written in the markup must not turn up as an extra
    // match.
    ASSERT_EQ(rows.size(), static_cast<size_t>(kInputCount));
    EXPECT_EQ(TextOf(rows[0]), "A:A/0");
    // In the last row i is 20, which the transform maps to "APPLY_MENU". The element b is that
    // same input, so b[0] packs to 40 and reads "APPLY_MENU/0".
    EXPECT_EQ(TextOf(rows[20]), "APPLY_MENU:APPLY_MENU/0");
    EXPECT_FALSE(rows[0]->HasAttribute("data-for"));
}

// A list that grows and shrinks.
class StringListDefinition final : public Rml::VariableDefinition {
public:
    StringListDefinition() : VariableDefinition(Rml::DataVariableType::Array) {}
    // Read from the vector on each call, so a new length is seen without binding the variable
    // again.
    int Size(void* ptr) override { return static_cast<int>(static_cast<std::vector<Rml::String>*>(ptr)->size()); }
    Rml::DataVariable Child(void* ptr, const Rml::DataAddressEntry& e) override {
        // Gives the address of the element itself and expects an index below Size. Changing the
        // vector can move or destroy its elements, so such a variable is good only until the list
        // changes and has to be fetched anew after that.
        return Rml::DataVariable(&item, &(*static_cast<std::vector<Rml::String>*>(ptr))[e.index]);
    }
    // Reads its pointer as a string object, unlike SlotDefinition above, which reads a packed
    // number.
    Rml::detail::ScalarDefinition<Rml::String> item;
};

TEST_F(DataBindingTest, DataForFollowsAChangingList) {
    std::vector<Rml::String> items{"a", "b"};
    StringListDefinition definition;
    std::vector<int> clicked;
    Rml::DataModelConstructor constructor = context->CreateDataModel("l");
    constructor.BindCustomDataVariable("items", Rml::DataVariable(&definition, &items));
    constructor.BindEventCallback("pick", [&](Rml::DataModelHandle, Rml::Event&, const Rml::VariantList& args) {
        clicked.push_back(args.at(0).Get<int>());
    });
    Rml::DataModelHandle handle = constructor.GetModelHandle();
    Rml::ElementDocument* doc = Document(R"rml(<ul id="list" data-model="l"><li>first</li>
        <li data-for="item, n : items" data-event-click="pick(n)" data-if="item != 'hidden'">{{n}}={{item}}</li>
        <li>last</li><p id="size">{{items.size}}</p></ul>)rml");
    ASSERT_NE(doc, nullptr);
    // Collects the visible items directly under the list. The tag test leaves out the size
    // paragraph and text between the tags, and the display test leaves out rows that data-if has
    // hidden.
    auto texts = [&] {
        std::vector<Rml::String> out;
        Rml::Element* list = doc->GetElementById("list");
        for (int i = 0; i < list->GetNumChildren(); ++i)
            if (list->GetChild(i)->GetTagName() == "li" && !IsDisplayNone(list->GetChild(i)))
                out.push_back(TextOf(list->GetChild(i)));
        return out;
    };
    context->Update();
    // The rows appear where the template stood, between the two fixed items, and keep the order of
    // the vector.
    EXPECT_EQ(texts(), (std::vector<Rml::String>{"first", "0=a", "1=b", "last"}));
    EXPECT_EQ(TextOf(doc->GetElementById("size")), "2");

    // Grows the list and replaces its values in one step. The hidden item still takes index 1, so
    // the last row reads "2=z" and the size is 3 although only two rows show.
    items = {"x", "hidden", "z"};
    handle.DirtyVariable("items");
    context->Update();
    EXPECT_EQ(texts(), (std::vector<Rml::String>{"first", "0=x", "2=z", "last"}));
    EXPECT_EQ(TextOf(doc->GetElementById("size")), "3");

    Rml::Element* list = doc->GetElementById("list");
    Rml::ElementList rows;
    list->GetElementsByTagName(rows, "li");
    // Two fixed items plus three rows, counting the hidden one. Position 3 is therefore the row of
    // index 2, and its click must pass that row's own n to pick.
    ASSERT_EQ(rows.size(), 5u);
    rows[3]->Click();
    EXPECT_EQ(clicked, (std::vector<int>{2}));

    items.clear();
    handle.DirtyVariable("items");
    context->Update();
    // An empty list removes all the rows but leaves the fixed items around them in place.
    EXPECT_EQ(texts(), (std::vector<Rml::String>{"first", "last"}));
}

TEST_F(DataBindingTest, BadBindingsAreLoggedAndIgnored) {
    int v = 1;
    Rml::DataModelConstructor constructor = context->CreateDataModel("b");
    constructor.Bind("v", &v);
    const struct {
        const char* body;
        const char* logged;
    } cases[] = {
        {R"rml(<div data-model="b"><p>{{ v + }}</p></div>)rml", "{{ }}"},
        {R"rml(<div data-model="b"><p>{{ v </p></div>)rml", "'{{' without"},
        {R"rml(<div data-model="b"><p data-if="(v">x</p></div>)rml", "data-if"},
        {R"rml(<div data-model="b"><p data-for="1 : v">x</p></div>)rml", "data-for"},
        {R"rml(<div data-model="b"><p data-for="it : v">x</p></div>)rml", "not an array"},
        {R"rml(<rml><body data-model="b" data-for="it : v"><p>x</p></body></rml>)rml", "data-for"},
        {R"rml(<div data-model="b"><p data-event-click="v(">x</p></div>)rml", "data-event-click"},
        {R"rml(<div data-model="b"><p data-if="missing">x</p></div>)rml", "missing"},
        {R"rml(<div data-model="b"><p>{{ v[0] }}</p></div>)rml", "no member"},
        {R"rml(<div data-model="nobody"><p>{{ v }}</p></div>)rml", "nobody"},
        {R"rml(<div data-model="b"><p data-class-x="v | no_such_transform">x</p></div>)rml", "no_such_transform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Without this, a message left by an earlier row could satisfy the check for the current
        // one.
        system.errors.clear();
        const Rml::String body = c.body;
        // rfind with position 0 tests for a prefix. The row that puts data-for on the body brings
        // a complete page and is loaded as it is; the others are fragments that need wrapping.
        Rml::ElementDocument* doc = body.rfind("<rml>", 0) == 0 ? Load(body) : Document(body);
        // A bad binding must not stop the page from loading, so the document is required in every
        // case.
        ASSERT_NE(doc, nullptr);
        context->Update();
        EXPECT_TRUE(ErrorMentions(c.logged));
        context->UnloadDocument(doc);
        context->Update();
    }
    // Clicking a callback the model lacks only logs.
    Rml::ElementDocument* doc =
        Document(R"rml(<div data-model="b"><p id="p" data-event-click="nothing(1)">x</p></div>)rml");
    // Cleared after loading, so the message has to come from the click.
    system.errors.clear();
    doc->GetElementById("p")->Click();
    EXPECT_TRUE(ErrorMentions("nothing"));
}

TEST_F(DataBindingTest, AttributeAndVisibilityViewsAndModelRemoval) {
    int n = 0;
    Rml::DataModelConstructor constructor = context->CreateDataModel("a");
    constructor.Bind("n", &n);
    Rml::DataModelHandle handle = constructor.GetModelHandle();
    // The views all read n, so one dirty mark has to refresh them together. Their conditions
    // differ so that no two rows of the table expect the same outcome.
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="a">
        <p id="p" data-attr-title="'n=' + n" data-attrif-disabled="n > 1" data-visible="n != 1"/>
        <input id="c" type="checkbox" data-checked="n"/></div>)rml");
    ASSERT_NE(doc, nullptr);
    Rml::Element* p = doc->GetElementById("p");
    Rml::Element* c = doc->GetElementById("c");
    const struct {
        int n;
        const char* title;
        bool disabled;
        bool hidden;
        bool checked;
    } cases[] = {{0, "n=0", false, false, false}, {1, "n=1", false, true, true}, {2, "n=2", true, false, true}};
    // For n = 2 the title is "n=2", disabled is set because 2 > 1, the paragraph shows because 2
    // is not 1, and the box is checked because any nonzero number counts as true.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.n);
        n = k.n;
        handle.DirtyVariable("n");
        context->Update();
        EXPECT_EQ(p->GetAttribute<Rml::String>("title", ""), k.title);
        EXPECT_EQ(p->HasAttribute("disabled"), k.disabled);
        const Rml::Property* visibility = p->GetLocalProperty("visibility");
        EXPECT_EQ(visibility && visibility->ToString() == "hidden", k.hidden);
        EXPECT_EQ(c->HasAttribute("checked"), k.checked);
    }
    // The loop leaves n at 2, so the 0 can only come from this event: with the attribute gone and
    // no value sent, the box writes its unchecked state.
    c->RemoveAttribute("checked");
    c->DispatchEvent("change", {});
    EXPECT_EQ(n, 0);

    // Removing the model detaches its controllers; the document stays usable.
    EXPECT_TRUE(context->RemoveDataModel("a"));
    // A controller still attached would store 1 here, so n staying 0 shows that it no longer
    // listens.
    c->DispatchEvent("change", {{"value", Rml::Variant(true)}});
    EXPECT_EQ(n, 0);
    context->Update();
}

TEST_F(DataBindingTest, DebuggerTogglesOnAContext) {
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    Rml::Debugger::SetVisible(true); // before Initialise: nothing happens
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    ASSERT_TRUE(Rml::Debugger::Initialise(context));
    // One debugger exists at a time; a second Initialise is refused until Shutdown has run.
    EXPECT_FALSE(Rml::Debugger::Initialise(context));
    Rml::ElementDocument* page = Load(R"rml(<rml><body><div id="x" class="k">hi</div></body></rml>)rml");
    ASSERT_NE(page, nullptr);
    page->Show();
    // The overlay describes the hovered element. The search for "<div> #x .k" near the end of the
    // test depends on this call.
    context->SetHoverElement(page->GetElementById("x"));
    // Updates and renders in both states, so drawing with the overlay hidden is covered too. The
    // last value is true, which the IsShown check after the loop needs.
    for (bool visible : {true, false, true}) {
        Rml::Debugger::SetVisible(visible);
        EXPECT_EQ(Rml::Debugger::IsVisible(), visible);
        context->Update();
        context->Render();
    }
    Rml::ElementDocument* overlay = context->GetDocument("rml-debugger");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->IsShown());
    // Tab from a menu never lands in the overlay, which is drawn on top of it.
    Rml::ElementDocument* menu = Load(R"rml(<rml><head><style>button{tab-index:auto}</style></head>
        <body><button id="one"/><button id="two"/></body></rml>)rml");
    ASSERT_NE(menu, nullptr);
    menu->Show();
    Rml::Debugger::SetVisible(true);
    context->Update();
    // Four presses for two buttons take the focus past the end of the menu, which is where it
    // could slip into another document.
    for (int i = 0; i < 4; ++i) {
        context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
        Rml::Element* focus = context->GetFocusElement();
        ASSERT_NE(focus, nullptr);
        EXPECT_FALSE(focus == overlay || focus->IsDescendantOf(overlay));
    }
    EXPECT_NE(TextOf(overlay).find("<div> #x .k"), Rml::String::npos);
    EXPECT_EQ(context->GetFocusElement() == nullptr || !context->GetFocusElement()->IsDescendantOf(overlay), true);
    Rml::Debugger::Shutdown();
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    context->Update();
    EXPECT_EQ(context->GetDocument("rml-debugger"), nullptr);
    // Initialise again, then let the engine's Shutdown destroy the context under it.
    EXPECT_TRUE(Rml::Debugger::Initialise(context));
    Rml::Debugger::SetVisible(true);
}

} // namespace

namespace {

// The condition holds raw "<" and "&&" inside an attribute, so the parser has to hand them to the
// expression unchanged and not take them for markup.
TEST_F(DataBindingTest, OperatorsInsideMarkupAndBubbledEvents) {
    int v = 1;
    std::vector<std::pair<Rml::String, Rml::String>> seen; // current, target
    std::vector<int> rows;
    Rml::DataModelConstructor constructor = context->CreateDataModel("o");
    constructor.Bind("v", &v);
    constructor.BindEventCallback("set_row", [&](Rml::DataModelHandle, Rml::Event& e, const Rml::VariantList& args) {
        // The current element is the one whose callback runs, while the target is where the event
        // was sent. Storing both ids lets the test tell a bubbled event from a direct one.
        seen.emplace_back(e.GetCurrentElement()->GetId(), e.GetTargetElement()->GetId());
        rows.push_back(args.at(0).Get<int>());
    });
    Rml::DataModelHandle handle = constructor.GetModelHandle();
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="o">
        <p id="p" data-if="v < 2 && v >= 0">x</p>
        <div id="row" data-event-mouseout="set_row(-1)"><span id="child">c</span></div></div>)rml");
    ASSERT_NE(doc, nullptr);
    Rml::Element* p = doc->GetElementById("p");
    // 2 fails only the first comparison and -1 only the second, so each side of the "&&" decides
    // the result once. Ending on 0 checks that the paragraph comes back after being hidden.
    for (int value : {1, 2, -1, 0}) {
        SCOPED_TRACE(value);
        v = value;
        handle.DirtyVariable("v");
        context->Update();
        EXPECT_EQ(IsDisplayNone(p), !(value < 2 && value >= 0));
    }
    // Leaving the child bubbles to the row (current differs from target); leaving the
    // row itself reaches it in the target phase.
    doc->GetElementById("child")->DispatchEvent("mouseout", {});
    doc->GetElementById("row")->DispatchEvent("mouseout", {});
    EXPECT_EQ(seen, (std::vector<std::pair<Rml::String, Rml::String>>{{"row", "child"}, {"row", "row"}}));
    EXPECT_EQ(rows, (std::vector<int>{-1, -1}));
}

} // namespace

namespace {

TEST_F(DataBindingTest, DocumentsComeAndGoUnderOneModel) {
    int v = 1;
    Rml::DataModelConstructor constructor = context->CreateDataModel("s");
    constructor.Bind("v", &v);
    Rml::DataModelHandle handle = constructor.GetModelHandle();
    // The second paragraph loops over a plain int, which is the case logged elsewhere as not an
    // array. Its failure must leave the text view beside it working.
    const Rml::String body = R"rml(<div data-model="s"><p id="p">{{v}}</p><p data-for="v">{{it}}</p></div>)rml";
    Rml::ElementDocument* first = Document(body);
    Rml::ElementDocument* second = Document(body);
    ASSERT_TRUE(first && second);
    context->UnloadDocument(first);
    context->Update();
    // Changed only after the first document is unloaded, so "2" in the second one proves a refresh
    // made without the first.
    v = 2;
    handle.DirtyAllVariables();
    context->Update(); // the first document's views are gone, the second's refresh
    EXPECT_EQ(TextOf(second->GetElementById("p")), "2");
    // A document loaded later binds as well.
    Rml::ElementDocument* third = Document(body);
    ASSERT_NE(third, nullptr);
    // No Update follows the third load, so the value must already be filled in when loading
    // returns.
    EXPECT_EQ(TextOf(third->GetElementById("p")), "2");
}

} // namespace

namespace {

// Unlike the tests that dispatch change events by hand, this one clicks and presses keys, so the
// controls themselves have to raise the events that carry values into the model.
TEST_F(DataBindingTest, RealControlsWriteThroughTheirChangeEvents) {
    Rml::String mode = "Switch";
    bool rumble = false;
    std::vector<Rml::String> set_calls;
    Rml::DataModelConstructor constructor = context->CreateDataModel("c");
    constructor.BindFunc(
        "mode", [&](Rml::Variant& v) { v = mode; },
        [&](const Rml::Variant& v) {
            mode = v.Get<Rml::String>();
            set_calls.push_back(mode);
        });
    constructor.Bind("rumble", &rumble);
    int level = 4;
    constructor.Bind("level", &level);
    Rml::ElementDocument* doc = Document(R"rml(<div data-model="c">
        <input id="sw" type="radio" name="m" value="Switch" data-checked="mode"/>
        <input id="hold" type="radio" name="m" value="Hold" data-checked="mode"/>
        <input id="rb" type="checkbox" data-checked="rumble"/>
        <input id="lv" type="range" min="0" max="10" step="2" data-value="level"/></div>)rml");
    ASSERT_NE(doc, nullptr);
    context->Update();
    // The pseudo class has to follow the attribute, since styles select on it.
    EXPECT_TRUE(doc->GetElementById("sw")->IsPseudoClassSet("checked"));
    doc->GetElementById("hold")->Click();
    // Only the newly chosen radio writes. If the one losing its check mark wrote as well, there
    // would be a second entry.
    EXPECT_EQ(set_calls, (std::vector<Rml::String>{"Hold"}));
    context->Update();
    EXPECT_FALSE(doc->GetElementById("sw")->HasAttribute("checked"));
    EXPECT_TRUE(doc->GetElementById("hold")->HasAttribute("checked"));
    doc->GetElementById("rb")->Click();
    EXPECT_TRUE(rumble);
    doc->GetElementById("rb")->Click();
    EXPECT_FALSE(rumble);
    // Keys reach the variables too: a radio group's arrows, a range's steps.
    doc->Show();
    context->Update();
    // Asserted because the key press goes to the focused element; without focus the checks after
    // it would say nothing about the control.
    ASSERT_TRUE(doc->GetElementById("hold")->Focus(true));
    context->ProcessKeyDown(Rml::Input::KI_LEFT, 0);
    // The arrow moves from "hold" to the radio before it in group "m", and that move alone selects
    // it and runs the setter.
    EXPECT_EQ(mode, "Switch");
    ASSERT_TRUE(doc->GetElementById("lv")->Focus(true));
    context->ProcessKeyDown(Rml::Input::KI_RIGHT, 0);
    // One key press moves the range by its step of 2, from 4 to 6.
    EXPECT_EQ(level, 6);
}

} // namespace
