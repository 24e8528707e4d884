#pragma once
// A context's data models and the views and controllers documents bind to them.

#include "rml/DataModelHandle.h"
#include "rml/Element.h"

#include <memory>
#include <unordered_set>

namespace Rml {

namespace detail {
class DataView;
class DataController;
struct AliasScope;
} // namespace detail

class DataModel {
public:
    DataModel(Context& context, String name);
    ~DataModel();
    DataModel(const DataModel&) = delete;
    DataModel& operator=(const DataModel&) = delete;

    const String& GetName() const { return name_; }
    // A removed model is kept until the next Update (a callback may remove the model
    // it runs in), binding and calling nothing.
    void Retire() { retired_ = true; }
    bool IsRetired() const { return retired_; }

    bool BindVariable(const String& name, DataVariable variable);
    bool BindFunc(const String& name, DataGetFunc get_func, DataSetFunc set_func);
    bool BindEventCallback(const String& name, DataEventFunc event_func);

    bool IsVariableDirty(const String& name) const;
    void DirtyVariable(const String& name);
    void DirtyAllVariables();

    // The variable at an address; false (with `error`) when there is none.
    bool Resolve(const DataAddress& address, DataVariable& out, String& error);
    bool HasVariable(const String& name) const { return variables_.count(name) != 0; }
    bool CallEvent(const String& name, Event& event, const VariantList& arguments, String& error);

    // Binds the views and controllers of an element's subtree (the element included).
    void BindSubtree(Element& root, const std::shared_ptr<const detail::AliasScope>& scope);
    // Re-evaluates the views that read a dirty variable.
    void Update();

private:
    bool AddVariable(const String& name, DataVariable variable);
    void BindElement(Element& element, const std::shared_ptr<const detail::AliasScope>& scope);

    Context& context_;
    String name_;
    std::unordered_map<String, DataVariable> variables_;
    std::vector<std::unique_ptr<VariableDefinition>> owned_definitions_;
    std::unordered_map<String, DataEventFunc> events_;
    std::unordered_set<String> dirty_;
    bool all_dirty_ = false;
    bool retired_ = false;
    std::vector<std::unique_ptr<detail::DataView>> views_;
    std::vector<std::unique_ptr<detail::DataController>> controllers_;
};

namespace detail {

// The models of one context.
class DataModels {
public:
    DataModel* Create(Context& context, const String& name);
    DataModel* Get(const String& name);
    bool Remove(const String& name);
    // Binds every element of the document under a data-model attribute.
    void BindDocument(Element& document);
    void Update();

private:
    std::vector<std::unique_ptr<DataModel>> models_;
    std::vector<std::unique_ptr<DataModel>> retired_;
};

// Called by the context at each Update, for the debugger overlay.
void DebuggerUpdate(Context& context);
// Called for every log line (any thread), for the overlay's log view.
void DebuggerLog(const String& line);

} // namespace detail
} // namespace Rml
