/*
 * Keeps a document's elements in step with named application variables and sends element events
 * back to them. DataModels walks a document and hands a subtree marked data-model to the named
 * model, where BindElement turns data-* attributes and {{ }} text into views and controllers.
 * Views evaluate expressions through ModelEnv, which replaces data-for aliases and has the model
 * resolve addresses to variables. Controllers write along the same path, and a write marks the
 * variable's top-level name dirty. Views are refreshed when made; after that, the next Update
 * refreshes those that depend on a dirty name and then drops views whose element is gone.
 */
#include "DataModel.h"

#include "DataExpression.h"

#include "rml/Context.h"
#include "rml/ElementText.h"
#include "rml/Factory.h"
#include "rml/Log.h"

#include <algorithm>
#include <cctype>

namespace Rml {

// --- Variables ---

bool DataVariable::Get(Variant& variant) { return definition_ && definition_->Get(ptr_, variant); }
bool DataVariable::Set(const Variant& variant) { return definition_ && definition_->Set(ptr_, variant); }
int DataVariable::Size() { return definition_ ? definition_->Size(ptr_) : 0; }
// An empty variable yields another empty one instead of failing, so a caller can take a step first
// and test the result afterwards, as DataModel::Resolve does.
DataVariable DataVariable::Child(const DataAddressEntry& address) {
    return definition_ ? definition_->Child(ptr_, address) : DataVariable();
}
// An empty variable counts as a scalar, so Resolve refuses to step into it.
DataVariableType DataVariable::Type() { return definition_ ? definition_->Type() : DataVariableType::Scalar; }

// The defaults refuse: reads and writes return false, the size is 0 and a child is an empty
// variable. A definition overrides just what its type supports; FuncDefinition, for one, leaves
// Size and Child as they are here.
bool VariableDefinition::Get(void*, Variant&) { return false; }
bool VariableDefinition::Set(void*, const Variant&) { return false; }
int VariableDefinition::Size(void*) { return 0; }
DataVariable VariableDefinition::Child(void*, const DataAddressEntry&) { return {}; }

namespace {

// A scalar whose value comes from a getter and goes to a setter. It ignores the object pointer,
// which is why DataModel::BindFunc can pair it with a null one. Either function may be missing.
class FuncDefinition final : public VariableDefinition {
public:
    FuncDefinition(DataGetFunc get, DataSetFunc set)
        : VariableDefinition(DataVariableType::Scalar), get_(std::move(get)), set_(std::move(set)) {}
    bool Get(void*, Variant& variant) override {
        // Without a getter the read fails, and ModelEnv::Read turns that into a "cannot be read"
        // error.
        if (!get_)
            return false;
        get_(variant);
        return true;
    }
    bool Set(void*, const Variant& variant) override {
        // Without a setter the variable is read-only: ModelEnv::Write reports that it cannot be
        // set and marks nothing dirty.
        if (!set_)
            return false;
        set_(variant);
        return true;
    }

private:
    DataGetFunc get_;
    DataSetFunc set_;
};

String ToLowerAscii(String s) {
    // The cast matters: std::tolower is undefined for negative values other than EOF, and a plain
    // char can be negative for bytes above 127. The conversion goes byte by byte, so it does not
    // treat a multi-byte UTF-8 letter as one character.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
String ToUpperAscii(String s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Transforms are shared by every model of every context.
std::unordered_map<String, DataTransformFunc>& Transforms() {
    // Built on first use, so the table exists even if a transform is registered during static
    // initialization. The built-in transforms use an empty string when called without arguments,
    // because a[0] would not exist.
    static std::unordered_map<String, DataTransformFunc> transforms = {
        {"to_upper",
         [](const VariantList& a) { return Variant(ToUpperAscii(a.empty() ? String() : a[0].Get<String>())); }},
        {"to_lower",
         [](const VariantList& a) { return Variant(ToLowerAscii(a.empty() ? String() : a[0].Get<String>())); }},
    };
    return transforms;
}

// Cuts blanks from both ends. For " item " the first kept character is at 1 and the last at 4, so
// the result is substr(1, 4), "item". Text of blanks alone gives an empty string, which
// BindElement then rejects as a name.
String Trim(const String& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == String::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Searching backwards from position 0 can match at the very start or not at all, so the rest of
// the string is not scanned.
bool StartsWith(const String& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

// --- Constructor and handle ---

bool DataModelConstructor::BindScalar(const String& name, VariableDefinition* definition, void* ptr) {
    // A null pointer is refused here because a scalar's definition works on the object behind it.
    // Function bindings have no such object and do not pass through this check.
    if (!model_ || !ptr)
        return false;
    return model_->BindVariable(name, DataVariable(definition, ptr));
}
bool DataModelConstructor::BindFunc(const String& name, DataGetFunc get_func, DataSetFunc set_func) {
    return model_ && model_->BindFunc(name, std::move(get_func), std::move(set_func));
}
bool DataModelConstructor::BindEventCallback(const String& name, DataEventFunc event_func) {
    return model_ && model_->BindEventCallback(name, std::move(event_func));
}
// An empty variable is refused at binding time, so the caller learns of it here and not through a
// failed read later.
bool DataModelConstructor::BindCustomDataVariable(const String& name, DataVariable data_variable) {
    return model_ && data_variable && model_->BindVariable(name, data_variable);
}
// The table is shared, so a registration takes effect in all models, and a second one under the
// same name replaces the first, built-in transforms included. A null function is ignored, so
// ModelEnv::Transform can call what it finds without a test.
void DataModelConstructor::RegisterTransformFunc(const String& name, DataTransformFunc transform_func) {
    if (transform_func)
        Transforms()[name] = std::move(transform_func);
}

// A handle without a model answers false, and the two calls below then do nothing.
bool DataModelHandle::IsVariableDirty(const String& variable_name) {
    return model_ && model_->IsVariableDirty(variable_name);
}
void DataModelHandle::DirtyVariable(const String& variable_name) {
    if (model_)
        model_->DirtyVariable(variable_name);
}
void DataModelHandle::DirtyAllVariables() {
    if (model_)
        model_->DirtyAllVariables();
}

namespace detail {

// Names a data-for introduces: an item (an address into the array) or its index.
struct AliasScope {
    // Shared ownership keeps the outer scopes alive for as long as a view or controller of an
    // inner one needs them. ForView fills a scope before handing it out, and from then on it is
    // const.
    std::shared_ptr<const AliasScope> parent;
    String name;
    // Set for an item alias: the array's address with the entry's index at the end. An index alias
    // leaves it empty and uses `index` instead.
    DataAddress address;
    bool is_index = false;
    int index = 0;

    // Searches from the innermost scope outwards, so an inner data-for hides an outer alias of the
    // same name. A null result means the name belongs to the model's own variables.
    static const AliasScope* Find(const AliasScope* scope, const String& name) {
        for (; scope; scope = scope->parent.get())
            if (scope->name == name)
                return scope;
        return nullptr;
    }
};

// Evaluation against a model, through the aliases in scope.
class ModelEnv final : public ExprEnv {
public:
    // Views pass no event, which makes Call fail for them; a controller passes the event it is
    // handling. The environment holds a plain pointer to the scope, so it must not outlive the
    // view or controller that owns that scope.
    ModelEnv(DataModel& model, const AliasScope* scope, Event* event = nullptr)
        : model_(model), scope_(scope), event_(event) {}

    // Replaces a leading alias. False for an index alias with members.
    bool Expand(const DataAddress& address, DataAddress& out, Variant* index_value, String& error) {
        // Start with the address unchanged, which is already the answer when its first name is not
        // an alias. The address must have at least one entry, since front() is read next.
        out = address;
        const AliasScope* alias = AliasScope::Find(scope_, address.front().name);
        if (!alias)
            return true;
        if (alias->is_index) {
            // A caller that passes no place for the value cannot use an index alias. Write does
            // this, which makes indices read-only.
            if (address.size() != 1 || !index_value) {
                error = "'" + alias->name + "' is an index";
                return false;
            }
            *index_value = Variant(alias->index);
            // The empty address tells Read that the value has already been delivered and there is
            // nothing to resolve.
            out.clear();
            return true;
        }
        out = alias->address;
        // Replaces the first entry and keeps the rest. When Read gets `item.name` and `item`
        // stands for people[3], the result is people[3].name.
        out.insert(out.end(), address.begin() + 1, address.end());
        return true;
    }

    bool Read(const DataAddress& address, Variant& out, String& error) override {
        DataAddress full;
        // `out` doubles as the place for an index value, so an index alias ends up directly in the
        // result.
        if (!Expand(address, full, &out, error))
            return false;
        if (full.empty())
            return true; // an index alias
        DataVariable variable;
        // Resolving comes first, so a struct member that is really called "size" wins over the
        // array length below.
        if (model_.Resolve(full, variable, error)) {
            if (!variable.Get(out)) {
                error = "variable '" + full.front().name + "' cannot be read";
                return false;
            }
            return true;
        }
        // `array.size` gives an array's length.
        if (full.size() > 1 && full.back().index < 0 && full.back().name == "size") {
            // The second lookup gets its own error string. If the parent is not an array after
            // all, the caller still sees the error about the full address it asked for.
            String ignored;
            DataAddress parent(full.begin(), full.end() - 1);
            if (model_.Resolve(parent, variable, ignored) && variable.Type() == DataVariableType::Array) {
                // With three entries in `people`, resolving `people.size` fails at the array step,
                // the parent `people` resolves to an array, and the value is 3.
                out = Variant(variable.Size());
                return true;
            }
        }
        return false;
    }

    bool Write(const DataAddress& address, const Variant& value, String& error) override {
        DataAddress full;
        if (!Expand(address, full, nullptr, error))
            return false;
        DataVariable variable;
        if (!model_.Resolve(full, variable, error))
            return false;
        if (!variable.Set(value)) {
            error = "variable '" + full.front().name + "' cannot be set";
            return false;
        }
        // Dirtiness is kept per top-level name, matching what DependencyNames records. Writing
        // people[3].name marks `people`, so each view that uses any part of `people` refreshes at
        // the next Update.
        model_.DirtyVariable(full.front().name);
        return true;
    }

    bool Transform(const String& name, const VariantList& arguments, Variant& out, String& error) override {
        auto it = Transforms().find(name);
        if (it == Transforms().end()) {
            error = "unknown transform '" + name + "'";
            return false;
        }
        out = it->second(arguments);
        return true;
    }

    bool Call(const String& name, const VariantList& arguments, String& error) override {
        // Callbacks need the event as an argument, so they can be called from a controller but not
        // while a view is being evaluated.
        if (!event_) {
            error = "callback '" + name + "' outside an event";
            return false;
        }
        return model_.CallEvent(name, *event_, arguments, error);
    }

private:
    DataModel& model_;
    const AliasScope* scope_;
    Event* event_;
};

// The variable names an expression depends on, through the aliases in scope.
StringList DependencyNames(const StringList& roots, const AliasScope* scope) {
    StringList names;
    for (const String& root : roots) {
        const AliasScope* alias = AliasScope::Find(scope, root);
        // An item alias counts as its array's variable. An index alias counts as nothing, because
        // a copy's index is fixed when the copy is made. Roots `item`, `it_index` and `title`,
        // with `item` standing for people[3], give `people` and `title`.
        String name = alias ? (alias->is_index ? String() : alias->address.front().name) : root;
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// Base of what the model refreshes. It observes its element without owning it, so the element may
// vanish first; Refresh uses the element unchecked, and callers must test IsAlive before calling
// it.
class DataView {
public:
    DataView(DataModel& model, Element& element, std::shared_ptr<const AliasScope> scope)
        : model_(model), element_(element.GetObserverPtr()), scope_(std::move(scope)) {}
    virtual ~DataView() = default;
    bool IsAlive() const { return element_.get() != nullptr; }
    // Compares top-level names only. A request to refresh everything is handled by
    // DataModel::Update and does not come through here.
    bool DependsOn(const std::unordered_set<String>& dirty) const {
        for (const String& name : dependencies_)
            if (dirty.count(name))
                return true;
        return false;
    }
    virtual void Refresh() = 0;

protected:
    // Derived constructors call this for each expression they hold. A name left out here would
    // leave the view stale when that variable changes.
    void AddDependencies(const DataExpression& expression) {
        for (String& name : DependencyNames(expression.GetRootNames(), scope_.get()))
            if (std::find(dependencies_.begin(), dependencies_.end(), name) == dependencies_.end())
                dependencies_.push_back(std::move(name));
    }
    // Logs the first failure of this view only, so a broken binding does not flood
    // the log every frame.
    void Report(const String& what, const String& error) {
        // The flag is not reset, so a view that recovers and then fails for another reason stays
        // silent.
        if (reported_)
            return;
        reported_ = true;
        Log::Message(Log::LT_WARNING, "Data binding %s in model '%s' failed: %s.", what.c_str(),
                     model_.GetName().c_str(), error.c_str());
    }
    // On failure the error is reported and false returned; the caller decides what the element
    // shows then. TextView leaves out the piece, AttributeView leaves the element as it was.
    bool Evaluate(const DataExpression& expression, const String& what, Variant& out) {
        ModelEnv env(model_, scope_.get());
        String error;
        if (expression.Evaluate(env, out, error))
            return true;
        Report(what, error);
        return false;
    }

    // A plain reference is enough because the model owns its views.
    DataModel& model_;
    ObserverPtr<Element> element_;
    std::shared_ptr<const AliasScope> scope_;
    StringList dependencies_;
    bool reported_ = false;
};

// {{ }} interpolation in a text node.
class TextView final : public DataView {
public:
    // Either literal text or an expression; when `expression` is set, `literal` is empty.
    struct Piece {
        String literal;
        std::optional<DataExpression> expression;
    };
    TextView(DataModel& model, ElementText& element, std::shared_ptr<const AliasScope> scope, std::vector<Piece> pieces)
        : DataView(model, element, std::move(scope)), pieces_(std::move(pieces)) {
        // Reads the member and not the parameter, which has been moved from by now.
        for (const Piece& piece : pieces_)
            if (piece.expression)
                AddDependencies(*piece.expression);
    }
    // Splits the text; false with `error` when a {{ has no }} or an expression is
    // malformed.
    static bool Split(const String& text, std::vector<Piece>& pieces, String& error) {
        // For "Hi {{name}}!" the braces open at 3 and close at 9. That gives the literal "Hi ",
        // the expression text substr(5, 4), "name", and then, from position 11, the literal "!".
        // After a failure `pieces` may hold the parts found so far.
        size_t pos = 0;
        while (pos < text.size()) {
            size_t open = text.find("{{", pos);
            if (open == String::npos) {
                pieces.push_back({text.substr(pos), std::nullopt});
                break;
            }
            if (open > pos)
                pieces.push_back({text.substr(pos, open - pos), std::nullopt});
            // The search starts behind the opening braces, and the first "}}" found ends the
            // expression, so an expression cannot contain that pair itself.
            size_t close = text.find("}}", open + 2);
            if (close == String::npos) {
                error = "'{{' without '}}'";
                return false;
            }
            auto expression = DataExpression::Parse(text.substr(open + 2, close - open - 2), false, error);
            if (!expression)
                return false;
            pieces.push_back({String(), std::move(expression)});
            pos = close + 2;
        }
        return true;
    }
    void Refresh() override {
        // The cast holds because the constructor accepts nothing but an ElementText.
        auto* text = static_cast<ElementText*>(element_.get());
        String result;
        for (const Piece& piece : pieces_) {
            if (!piece.expression) {
                result += piece.literal;
                continue;
            }
            Variant value;
            // A piece that fails adds nothing, and the text around it still appears.
            if (Evaluate(*piece.expression, "'{{ }}'", value))
                result += value.Get<String>();
        }
        // Unchanged text is left alone, which spares the element needless work. Once the text is
        // set, the {{ }} source survives only in `pieces_`.
        if (result != text->GetText())
            text->SetText(result);
    }

private:
    std::vector<Piece> pieces_;
};

// data-if, data-visible, data-class-*, data-attr-*, data-attrif-*, data-value and
// data-checked.
class AttributeView final : public DataView {
public:
    enum class Kind { If, Visible, Class, Attr, AttrIf, Value, Checked };
    AttributeView(DataModel& model, Element& element, std::shared_ptr<const AliasScope> scope, Kind kind,
                  String modifier, String attribute, DataExpression expression)
        : DataView(model, element, std::move(scope)), kind_(kind), modifier_(std::move(modifier)),
          attribute_(std::move(attribute)), expression_(std::move(expression)) {
        AddDependencies(expression_);
    }
    void Refresh() override {
        Element* e = element_.get();
        Variant value;
        // When evaluation fails the element keeps the state of its last good refresh.
        if (!Evaluate(expression_, "'" + attribute_ + "'", value))
            return;
        switch (kind_) {
        case Kind::If:
            // A true value removes the property instead of setting one, because the view does not
            // know which display value the element would have without it.
            if (IsTruthy(value))
                e->RemoveProperty("display");
            else
                e->SetProperty("display", "none");
            return;
        case Kind::Visible:
            if (IsTruthy(value))
                e->RemoveProperty("visibility");
            else
                e->SetProperty("visibility", "hidden");
            return;
        case Kind::Class:
            // The class is touched only when its state differs from the wanted one.
            if (e->IsClassSet(modifier_) != IsTruthy(value))
                e->SetClass(modifier_, IsTruthy(value));
            return;
        case Kind::Attr:
            SetAttributeIfChanged(modifier_, value.Get<String>());
            return;
        case Kind::AttrIf:
            SetAttributePresence(modifier_, IsTruthy(value));
            return;
        case Kind::Value:
            SetAttributeIfChanged("value", value.Get<String>());
            return;
        case Kind::Checked:
            // A radio button is checked when the bound value equals its own value attribute,
            // compared as strings. Several buttons can therefore share one variable: with the
            // variable at "b", the button with value "b" gets the attribute and the others lose
            // it.
            if (e->GetAttribute<String>("type", "") == "radio")
                SetAttributePresence("checked", value.Get<String>() == e->GetAttribute<String>("value", ""));
            else
                SetAttributePresence("checked", IsTruthy(value));
            return;
        }
    }

private:
    void SetAttributeIfChanged(const String& name, const String& value) {
        Element* e = element_.get();
        const Variant* old = e->GetAttribute(name);
        // A missing attribute differs from an empty one, so an empty value still creates the
        // attribute the first time.
        if (!old || old->Get<String>() != value)
            e->SetAttribute(name, value);
    }
    void SetAttributePresence(const String& name, bool present) {
        Element* e = element_.get();
        // Presence alone counts here. An attribute that is already there keeps its value, and a
        // new one is added with an empty value.
        if (e->HasAttribute(name) == present)
            return;
        if (present)
            e->SetAttribute(name, String());
        else
            e->RemoveAttribute(name);
    }

    Kind kind_;
    // The class or attribute name taken from the end of the binding's name; empty for the kinds
    // that need none. `attribute_` is the full name and serves error messages.
    String modifier_;
    String attribute_;
    DataExpression expression_;
};

// data-for="item, index : array": the element is a template repeated once per
// entry, in its place (marked by a hidden placeholder).
class ForView final : public DataView {
public:
    ForView(DataModel& model, Element& placeholder, std::shared_ptr<const AliasScope> scope, String item_name,
            String index_name, DataExpression container, String tag, ElementAttributes attributes, String inner_rml)
        : DataView(model, placeholder, std::move(scope)), item_name_(std::move(item_name)),
          index_name_(std::move(index_name)), container_(std::move(container)), tag_(std::move(tag)),
          attributes_(std::move(attributes)), inner_rml_(std::move(inner_rml)) {
        AddDependencies(container_);
    }
    // Brings the number of copies in line with the array's size. Surplus copies go from the end
    // and missing ones are added, so going from 3 to 5 entries creates copies 3 and 4. Copies that
    // stay are not touched: their own views depend on the array's variable and refresh themselves.
    void Refresh() override {
        ModelEnv env(model_, scope_.get());
        String error;
        DataAddress address;
        DataVariable variable;
        if (!container_.EvaluateAddress(env, address, error) || !env.Expand(address, address, nullptr, error) ||
            !model_.Resolve(address, variable, error)) {
            Report("'data-for'", error);
            return;
        }
        // Resolving may succeed for a scalar or a struct too, and neither has entries to repeat.
        if (variable.Type() != DataVariableType::Array) {
            Report("'data-for'", "'" + address.front().name + "' is not an array");
            return;
        }
        const String key = AddressKey(address);
        if (key != address_key_) {
            // Another array (through an outer alias): every copy is stale.
            RemoveCopies(0);
            // The stored key starts out empty, so the first refresh also comes through here and
            // fills in `address_`, which the aliases below are built from.
            address_key_ = key;
            address_ = address;
        }
        // A negative size would turn into a huge count in the casts to size_t, so it is treated as
        // 0.
        const int size = std::max(0, variable.Size());
        RemoveCopies(static_cast<size_t>(size));
        Element* placeholder = element_.get();
        Element* parent = placeholder->GetParentNode();
        // A placeholder outside the tree has nowhere to put copies; a later refresh tries again.
        if (!parent)
            return;
        while (copies_.size() < static_cast<size_t>(size)) {
            // A copy's position in `copies_` is its array index. This holds because copies are
            // added and removed at the end only.
            const int index = static_cast<int>(copies_.size());
            ElementPtr copy = Factory::InstanceElement(parent, tag_, tag_, attributes_);
            // Leaving is necessary: `copies_` did not grow, so the loop would otherwise try the
            // same index forever.
            if (!copy)
                return;
            copy->SetInnerRML(inner_rml_);
            // Inserting before the placeholder puts each new copy behind the earlier ones, so the
            // document shows the entries in array order.
            Element* added = parent->InsertBefore(std::move(copy), placeholder);
            copies_.push_back(added->GetObserverPtr());
            // Two scopes are chained for each copy: the index alias points to the item alias,
            // which points to the scope around the data-for. Names of outer loops thus stay
            // visible inside inner ones.
            auto item = std::make_shared<AliasScope>();
            item->parent = scope_;
            item->name = item_name_;
            item->address = address_;
            item->address.emplace_back(index);
            auto index_alias = std::make_shared<AliasScope>();
            index_alias->parent = item;
            index_alias->name = index_name_;
            index_alias->is_index = true;
            index_alias->index = index;
            // Binding adds views to the model while DataModel::Update may be looping over them;
            // that loop goes by index for this reason. The copy has no data-for attribute any
            // more, so it is bound as an ordinary element.
            model_.BindSubtree(*added, index_alias);
        }
    }

private:
    // Writes the address as text so that two can be compared, for example ".groups[2].items". The
    // key is not parsed back.
    static String AddressKey(const DataAddress& address) {
        String key;
        for (const auto& entry : address)
            key += entry.index >= 0 ? "[" + std::to_string(entry.index) + "]" : "." + entry.name;
        return key;
    }
    void RemoveCopies(size_t keep) {
        while (copies_.size() > keep) {
            // A copy may already be gone or detached, and then just its entry is dropped.
            // Otherwise RemoveChild hands over ownership, and `removed` lets go of the element at
            // once. Its views and controllers are swept up by Update once they are no longer
            // alive.
            if (Element* copy = copies_.back().get())
                if (Element* parent = copy->GetParentNode())
                    ElementPtr removed = parent->RemoveChild(copy);
            copies_.pop_back();
        }
    }

    String item_name_;
    String index_name_;
    DataExpression container_;
    String tag_;
    ElementAttributes attributes_;
    String inner_rml_;
    DataAddress address_;
    String address_key_;
    std::vector<ObserverPtr<Element>> copies_;
};

// Listens on an element and writes to the model or calls its callbacks.
class DataController final : public EventListener {
public:
    enum class Kind { Value, Checked, Event };
    // Registers itself by address, so the object must stay where it is; the model holds
    // controllers through unique_ptr, and its vector can grow without moving them.
    DataController(DataModel& model, Element& element, std::shared_ptr<const AliasScope> scope, Kind kind,
                   EventId event, DataExpression expression)
        : model_(model), element_(element.GetObserverPtr()), scope_(std::move(scope)), kind_(kind), event_(event),
          expression_(std::move(expression)) {
        element.AddEventListener(event_, this);
    }
    ~DataController() override {
        // If the element is already gone there is nothing to unregister from.
        if (Element* e = element_.get())
            e->RemoveEventListener(event_, this);
    }
    bool IsAlive() const { return element_.get() != nullptr; }

    void ProcessEvent(Event& event) override {
        Element* e = element_.get();
        // A removed model lives on until the next DataModels::Update, and its listeners stay
        // attached until then. This test keeps their events from reaching it.
        if (!e || model_.IsRetired())
            return;
        ModelEnv env(model_, scope_.get(), &event);
        String error;
        bool ok = true;
        switch (kind_) {
        case Kind::Value: {
            // The value sent with the event takes precedence; the element's attribute is the
            // fallback for events that carry none.
            Variant value = event.GetParameters().count("value") ? event.GetParameters().at("value")
                                                                 : Variant(e->GetAttribute<String>("value", ""));
            ok = Write(env, value, error);
            break;
        }
        case Kind::Checked: {
            bool checked = e->HasAttribute("checked");
            auto it = event.GetParameters().find("value");
            // The event's own value overrides the attribute, which need not reflect the new state
            // yet.
            if (it != event.GetParameters().end())
                checked = IsTruthy(it->second);
            if (e->GetAttribute<String>("type", "") == "radio") {
                // A radio button that becomes unchecked writes nothing. Otherwise it could
                // overwrite the value that the newly checked button has just written to the shared
                // variable.
                if (checked)
                    ok = Write(env, Variant(e->GetAttribute<String>("value", "")), error);
            } else {
                ok = Write(env, Variant(checked), error);
            }
            break;
        }
        case Kind::Event:
            ok = expression_.Execute(env, error);
            break;
        }
        if (!ok)
            Log::Message(Log::LT_WARNING, "Data binding on '%s' in model '%s' failed: %s.", e->GetTagName().c_str(),
                         model_.GetName().c_str(), error.c_str());
    }

private:
    // The bound expression must be a single address; a literal or a computed value cannot be
    // assigned to. Indices are evaluated anew for each event, so `list[selected]` writes to the
    // entry selected at that moment.
    bool Write(ModelEnv& env, const Variant& value, String& error) {
        DataAddress address;
        return expression_.EvaluateAddress(env, address, error) && env.Write(address, value, error);
    }

    DataModel& model_;
    ObserverPtr<Element> element_;
    std::shared_ptr<const AliasScope> scope_;
    Kind kind_;
    EventId event_;
    DataExpression expression_;
};

} // namespace detail

// --- The model ---

DataModel::DataModel(Context& context, String name) : context_(context), name_(std::move(name)) {}
// Defined here because destroying the views and controllers needs their complete types, which
// exist only in this source file.
DataModel::~DataModel() = default;

bool DataModel::AddVariable(const String& name, DataVariable variable) {
    // Variables and callbacks share one set of names, so a name is refused if either kind uses it.
    // An empty name is refused with the same message.
    if (name.empty() || variables_.count(name) || events_.count(name)) {
        Log::Message(Log::LT_WARNING, "Data model '%s' already has a binding named '%s'.", name_.c_str(), name.c_str());
        return false;
    }
    variables_.emplace(name, variable);
    return true;
}

bool DataModel::BindVariable(const String& name, DataVariable variable) { return AddVariable(name, variable); }

bool DataModel::BindFunc(const String& name, DataGetFunc get_func, DataSetFunc set_func) {
    auto definition = std::make_unique<FuncDefinition>(std::move(get_func), std::move(set_func));
    // The variable holds a plain pointer to the definition. Ownership moves to the model only
    // after the name was accepted; on failure the definition is freed here and no variable refers
    // to it.
    if (!AddVariable(name, DataVariable(definition.get(), nullptr)))
        return false;
    owned_definitions_.push_back(std::move(definition));
    return true;
}

bool DataModel::BindEventCallback(const String& name, DataEventFunc event_func) {
    // Null callbacks are turned away here, so CallEvent can call what it finds without testing it.
    if (!event_func || name.empty() || variables_.count(name) || events_.count(name)) {
        Log::Message(Log::LT_WARNING, "Data model '%s' cannot bind the callback '%s'.", name_.c_str(), name.c_str());
        return false;
    }
    events_.emplace(name, std::move(event_func));
    return true;
}

bool DataModel::IsVariableDirty(const String& name) const { return all_dirty_ || dirty_.count(name) != 0; }
// Expects a top-level name such as `people`. Something like `people[3].name` would match no view,
// because views record top-level names. Views are refreshed later, by Update.
void DataModel::DirtyVariable(const String& name) { dirty_.insert(name); }
void DataModel::DirtyAllVariables() { all_dirty_ = true; }

// Walks the address from a top-level variable down, one entry at a time. For people[3].name the
// array step checks 3 against the size, and the struct step asks for the child `name`. `out` is
// written only on success.
bool DataModel::Resolve(const DataAddress& address, DataVariable& out, String& error) {
    // The first entry must be a name; an index has nothing to apply to yet.
    if (address.empty() || address.front().index >= 0) {
        error = "empty address";
        return false;
    }
    auto it = variables_.find(address.front().name);
    if (it == variables_.end()) {
        error = "unknown variable '" + address.front().name + "'";
        return false;
    }
    DataVariable variable = it->second;
    for (size_t i = 1; i < address.size(); ++i) {
        const DataAddressEntry& entry = address[i];
        const String step = entry.index >= 0 ? "[" + std::to_string(entry.index) + "]" : "." + entry.name;
        switch (variable.Type()) {
        case DataVariableType::Scalar:
            error = "'" + address.front().name + "' has no member " + step;
            return false;
        case DataVariableType::Array:
            // The bounds are checked here before Child is called, so a definition reached this way
            // is not asked for an entry outside its array. A name on an array also ends here,
            // which is what lets Read try `size`.
            if (entry.index < 0 || entry.index >= variable.Size()) {
                error = "'" + address.front().name + "' has no entry " + step;
                return false;
            }
            break;
        case DataVariableType::Struct:
            // A struct takes names only; whether it has that member shows in the empty variable
            // Child returns.
            if (entry.index >= 0) {
                error = "'" + address.front().name + "' is not an array at " + step;
                return false;
            }
            break;
        }
        variable = variable.Child(entry);
        if (!variable) {
            error = "'" + address.front().name + "' has no member " + step;
            return false;
        }
    }
    out = variable;
    return true;
}

bool DataModel::CallEvent(const String& name, Event& event, const VariantList& arguments, String& error) {
    auto it = events_.find(name);
    // Tested ahead of the lookup result, so a removed model gives this error even for a callback
    // it does not know.
    if (retired_) {
        error = "the model was removed";
        return false;
    }
    if (it == events_.end()) {
        error = "unknown callback '" + name + "'";
        return false;
    }
    // A copy: the callback may rebind or remove the model's callbacks.
    DataEventFunc callback = it->second;
    callback(DataModelHandle(this), event, arguments);
    return true;
}

void DataModel::BindSubtree(Element& root, const std::shared_ptr<const detail::AliasScope>& scope) {
    BindElement(root, scope);
}

// Handles three cases. Text becomes a TextView, a data-for element is taken out as a template, and
// any other element gets its attribute bindings before its children are visited. `scope` holds the
// aliases of the surrounding data-for copies and is null outside of them.
void DataModel::BindElement(Element& element, const std::shared_ptr<const detail::AliasScope>& scope) {
    using detail::AttributeView;
    using detail::DataController;
    auto fail = [&](const String& attribute, const String& error) {
        Log::Message(Log::LT_WARNING, "Ignored the data binding '%s' on '%s' in model '%s': %s.", attribute.c_str(),
                     element.GetTagName().c_str(), name_.c_str(), error.c_str());
    };
    if (element.IsText()) {
        auto& text = static_cast<ElementText&>(element);
        // Text without braces needs no view and costs nothing in later updates.
        if (text.GetText().find("{{") == String::npos)
            return;
        std::vector<detail::TextView::Piece> pieces;
        String error;
        if (!detail::TextView::Split(text.GetText(), pieces, error)) {
            fail("{{ }}", error);
            return;
        }
        views_.push_back(std::make_unique<detail::TextView>(*this, text, scope, std::move(pieces)));
        // Refreshing at once shows the value without waiting for an Update, which would skip this
        // view unless one of its variables were dirty.
        views_.back()->Refresh();
        return;
    }

    // Sorted, so that bindings are made in the same order every time.
    std::vector<std::pair<String, String>> attributes;
    // Names and values are copied because views refresh during the loops below and may add or
    // remove attributes on this very element.
    for (const auto& [name, value] : element.GetAttributes())
        if (StartsWith(name, "data-"))
            attributes.emplace_back(name, value.Get<String>());
    std::sort(attributes.begin(), attributes.end());

    // data-for goes first because it claims the whole element. Its other data-* attributes are not
    // bound here but travel to the copies, where the aliases are in scope; a data-if beside it can
    // therefore use the item.
    for (const auto& [name, value] : attributes) {
        if (name != "data-for")
            continue;
        // "item, index : container", "item : container" or just "container".
        String item = "it", index = "it_index", container = value;
        // The first colon separates names from container. "p, i : people" gives item "p", index
        // "i" and container " people"; "p : people" keeps the index name "it_index"; plain
        // "people" keeps both default names.
        if (size_t colon = value.find(':'); colon != String::npos) {
            String names = value.substr(0, colon);
            container = value.substr(colon + 1);
            size_t comma = names.find(',');
            item = Trim(names.substr(0, comma));
            if (comma != String::npos)
                index = Trim(names.substr(comma + 1));
        }
        String error;
        auto expression = detail::DataExpression::Parse(container, false, error);
        Element* parent = element.GetParentNode();
        auto valid_name = [](const String& s) {
            return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
                   std::all_of(s.begin(), s.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
        };
        // If the container parsed, `error` is empty and the general message stands in for the
        // other causes. A parent is required because the template is swapped for a placeholder in
        // it.
        if (!expression || !valid_name(item) || !valid_name(index) || !parent || element.IsDocument()) {
            fail(name, error.empty() ? "expected 'item, index : container'" : error);
            return;
        }
        ElementAttributes copy_attributes = element.GetAttributes();
        // Were data-for left in, binding a copy would make it a template again, without end.
        copy_attributes.erase("data-for");
        const String tag = element.GetTagName();
        // Taken before any child is bound, so the text still has its {{ }} and each copy can bind
        // it afresh.
        const String inner = element.GetInnerRML();
        // The placeholder keeps the template's place among its siblings even while the array is
        // empty.
        auto placeholder = ElementPtr(new Element("#data-for"));
        placeholder->SetProperty("display", "none");
        Element* placeholder_element = placeholder.get();
        // The template is destroyed here; `element` must not be used after this.
        ElementPtr template_element = parent->ReplaceChild(std::move(placeholder), &element);
        template_element.reset();
        views_.push_back(std::make_unique<detail::ForView>(*this, *placeholder_element, scope, item, index,
                                                           std::move(*expression), tag, std::move(copy_attributes),
                                                           inner));
        views_.back()->Refresh();
        // The element is gone and its copies are already bound by the refresh, so there are no
        // children left to visit.
        return;
    }

    for (const auto& [name, value] : attributes) {
        if (name == "data-model") {
            // The element that starts the model carries its own name and passes quietly. Another
            // name gives a warning, and the subtree still binds to this model.
            if (value != name_)
                fail(name, "data models do not nest");
            continue;
        }
        // Event attributes are parsed as statements, so calls and assignments are accepted there;
        // other bindings must be value expressions.
        const bool is_event = StartsWith(name, "data-event-");
        String error;
        auto expression = detail::DataExpression::Parse(value, is_event, error);
        // Moves the parsed expression into the view, so it can be used once per attribute.
        auto add_view = [&](AttributeView::Kind kind, String modifier) {
            if (!expression)
                return;
            views_.push_back(std::make_unique<AttributeView>(*this, element, scope, kind, std::move(modifier), name,
                                                             std::move(*expression)));
            views_.back()->Refresh();
        };
        // Parses the text a second time, since an expression can be moved but not copied and
        // data-value and data-checked need one for the controller and one for the view.
        auto add_controller = [&](DataController::Kind kind, const String& event_name) {
            String controller_error;
            auto controller_expression =
                detail::DataExpression::Parse(value, kind == DataController::Kind::Event, controller_error);
            if (!controller_expression)
                return;
            controllers_.push_back(std::make_unique<DataController>(
                *this, element, scope, kind, EventSpecificationInterface::GetIdOrInsert(event_name),
                std::move(*controller_expression)));
        };
        if (!expression) {
            fail(name, error);
            continue;
        }
        if (name == "data-if") {
            add_view(AttributeView::Kind::If, {});
        } else if (name == "data-visible") {
            add_view(AttributeView::Kind::Visible, {});
        } else if (name == "data-value") {
            // The pair makes the binding two-way: a change event writes to the variable and marks
            // it dirty, and the next Update brings the attribute in line.
            add_controller(DataController::Kind::Value, "change");
            add_view(AttributeView::Kind::Value, {});
        } else if (name == "data-checked") {
            add_controller(DataController::Kind::Checked, "change");
            add_view(AttributeView::Kind::Checked, {});
        } else if (StartsWith(name, "data-class-") && name.size() > 11) {
            // The prefix has 11 characters, so data-class-active yields "active". The size test
            // rejects a bare prefix, which would name no class; the branches below do the same
            // with their own lengths.
            add_view(AttributeView::Kind::Class, name.substr(11));
        } else if (StartsWith(name, "data-attrif-") && name.size() > 12) {
            add_view(AttributeView::Kind::AttrIf, name.substr(12));
        } else if (StartsWith(name, "data-attr-") && name.size() > 10) {
            add_view(AttributeView::Kind::Attr, name.substr(10));
        } else if (is_event && name.size() > 11) {
            add_controller(DataController::Kind::Event, name.substr(11));
        }
        // Other data-* attributes belong to the document.
    }

    // Copies of data-for templates replace children while we walk: walk a snapshot.
    std::vector<ObserverPtr<Element>> children;
    // Copies inserted by a data-for child are missing from the snapshot on purpose: ForView has
    // bound them with their aliases already. A child destroyed meanwhile, such as a template,
    // leaves an empty observer and is skipped.
    for (int i = 0; i < element.GetNumChildren(); ++i)
        children.push_back(element.GetChild(i)->GetObserverPtr());
    for (const auto& child : children)
        if (Element* c = child.get())
            BindElement(*c, scope);
}

void DataModel::Update() {
    // With nothing dirty the sweep at the end is skipped too, so views of vanished elements stay
    // in the list until an update that has work to do.
    if (!all_dirty_ && dirty_.empty())
        return;
    const bool all = all_dirty_;
    std::unordered_set<String> dirty;
    // The names are taken out before refreshing starts. Whatever a getter or transform marks dirty
    // during the loop lands in the emptied set and is handled by the next Update.
    dirty.swap(dirty_);
    all_dirty_ = false;
    // Views made during the loop (data-for copies) were refreshed when made, and the
    // loop may reach them too: harmless.
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->IsAlive() && (all || views_[i]->DependsOn(dirty)))
            views_[i]->Refresh();
    // Sweeping waits until the loop is over, since erasing inside it would shift the indices. A
    // ForView can end other views' elements during the loop, which is why each one is tested
    // before its refresh.
    std::erase_if(views_, [](const auto& view) { return !view->IsAlive(); });
    // A controller whose callback removed its own element is not destroyed at that moment but
    // here, so it is not deleted merely because the element went away.
    std::erase_if(controllers_, [](const auto& controller) { return !controller->IsAlive(); });
}

// --- The context's models ---

namespace detail {

// Names are unique among current models; one that was removed frees its name at once. The pointer
// returned stays owned by this list and is not disturbed when the list grows.
DataModel* DataModels::Create(Context& context, const String& name) {
    if (name.empty() || Get(name)) {
        Log::Message(Log::LT_ERROR, "Data model name '%s' is empty or already in use.", name.c_str());
        return nullptr;
    }
    models_.push_back(std::make_unique<DataModel>(context, name));
    return models_.back().get();
}

DataModel* DataModels::Get(const String& name) {
    for (const auto& model : models_)
        if (model->GetName() == name)
            return model.get();
    return nullptr;
}

bool DataModels::Remove(const String& name) {
    auto it = std::find_if(models_.begin(), models_.end(), [&](const auto& m) { return m->GetName() == name; });
    if (it == models_.end())
        return false;
    (*it)->Retire();
    // Keeps the object alive until the next Update; after that, handles to it must not be used.
    retired_.push_back(std::move(*it));
    models_.erase(it);
    return true;
}

// Searches the tree with an explicit stack, not recursion. Entries are observers because binding
// one element can destroy others that are still waiting.
void DataModels::BindDocument(Element& root) {
    std::vector<ObserverPtr<Element>> pending{root.GetObserverPtr()};
    while (!pending.empty()) {
        Element* element = pending.back().get();
        pending.pop_back();
        if (!element)
            continue;
        if (const Variant* attribute = element->GetAttribute("data-model")) {
            const String name = attribute->Get<String>();
            if (DataModel* model = Get(name)) {
                model->BindSubtree(*element, nullptr);
            } else {
                Log::Message(Log::LT_WARNING, "No data model named '%s'; its bindings are ignored.", name.c_str());
            }
            // The search does not go below a data-model element, whether or not the model exists:
            // its subtree belongs to that name alone.
            continue;
        }
        // Pushed in reverse, since the stack hands out the last one first: children a, b, c are
        // pushed as c, b, a and visited as a, b, c.
        for (int i = element->GetNumChildren() - 1; i >= 0; --i)
            pending.push_back(element->GetChild(i)->GetObserverPtr());
    }
}

void DataModels::Update() {
    // Models removed since the last update are destroyed here, along with their views and
    // controllers, so this must not run from within a callback of such a model.
    retired_.clear();
    for (const auto& model : models_)
        model->Update();
}

} // namespace detail
} // namespace Rml
