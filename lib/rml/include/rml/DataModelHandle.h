#pragma once
// Data binding: models of named variables that documents bind to with data-*
// attributes and {{ }} text, the variable definitions behind them, and the handle
// that marks variables dirty.
// A model belongs to one context and is bound by the documents of that context that
// load after it exists (elements under a data-model="name" attribute). Views
// re-evaluate at the next Context::Update after a variable they read was dirtied.
// Thread contract: engine thread only, like the context that owns the model.
#include "rml/Event.h"
#include "rml/Variant.h"

#include <type_traits>

namespace Rml {

class DataModel;
class VariableDefinition;

enum class DataVariableType { Scalar, Array, Struct };

// One step of an address: a member name, or an index (name empty).
struct DataAddressEntry {
    DataAddressEntry(String name_) : name(std::move(name_)), index(-1) {}
    DataAddressEntry(const char* name_) : name(name_ ? name_ : ""), index(-1) {}
    DataAddressEntry(int index_) : index(index_) {}
    String name;
    int index;
};
using DataAddress = std::vector<DataAddressEntry>;

// A definition and the opaque pointer it interprets. The engine never dereferences
// the pointer: a definition may carry a plain number in it.
class DataVariable {
public:
    DataVariable() = default;
    DataVariable(VariableDefinition* definition, void* ptr) : definition_(definition), ptr_(ptr) {}
    explicit operator bool() const { return definition_ != nullptr; }
    bool Get(Variant& variant);
    bool Set(const Variant& variant);
    int Size();
    DataVariable Child(const DataAddressEntry& address);
    DataVariableType Type();
    VariableDefinition* GetDefinition() const { return definition_; }
    void* GetPtr() const { return ptr_; }

private:
    VariableDefinition* definition_ = nullptr;
    void* ptr_ = nullptr;
};

// How a variable's value is read and written. The base rejects everything; subclasses
// override what their type supports.
class VariableDefinition {
public:
    virtual ~VariableDefinition() = default;
    DataVariableType Type() const { return type_; }
    virtual bool Get(void* ptr, Variant& variant);
    virtual bool Set(void* ptr, const Variant& variant);
    virtual int Size(void* ptr);
    virtual DataVariable Child(void* ptr, const DataAddressEntry& address);

protected:
    explicit VariableDefinition(DataVariableType type) : type_(type) {}

private:
    DataVariableType type_;
};

using DataGetFunc = Function<void(Variant&)>;
using DataSetFunc = Function<void(const Variant&)>;
using DataTransformFunc = Function<Variant(const VariantList&)>;
class DataModelHandle;
using DataEventFunc = Function<void(DataModelHandle, Event&, const VariantList&)>;

// Marks variables dirty. False when the model does not exist.
class DataModelHandle {
public:
    DataModelHandle() = default;
    explicit DataModelHandle(DataModel* model) : model_(model) {}
    bool IsVariableDirty(const String& variable_name);
    void DirtyVariable(const String& variable_name);
    void DirtyAllVariables();
    explicit operator bool() const { return model_ != nullptr; }

private:
    DataModel* model_ = nullptr;
};

// Fills a model with variables, functions and event callbacks. False when the model
// could not be made (a name already used in the context). Binding a name twice fails
// with a logged message and keeps the first binding.
class DataModelConstructor {
public:
    DataModelConstructor() = default;
    explicit DataModelConstructor(DataModel* model) : model_(model) {}
    explicit operator bool() const { return model_ != nullptr; }

    // Scalars read and written through the pointer (which must outlive the model). A
    // value that does not convert leaves the variable unchanged.
    template <typename T> bool Bind(const String& name, T* ptr) {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, String>, "Bind takes scalars only");
        return BindScalar(name, ScalarDefinitionFor<T>(), ptr);
    }
    // A variable made of a getter and an optional setter (read-only without one).
    bool BindFunc(const String& name, DataGetFunc get_func, DataSetFunc set_func = {});
    // A callback for data-event-* attributes, called with the event and the
    // arguments of the call in the attribute.
    bool BindEventCallback(const String& name, DataEventFunc event_func);
    // A variable with its own definition. The definition must outlive the model.
    bool BindCustomDataVariable(const String& name, DataVariable data_variable);
    // Transforms (`value | name(args)`) are shared by every model; argument 0 is the
    // piped value.
    void RegisterTransformFunc(const String& name, DataTransformFunc transform_func);

    DataModelHandle GetModelHandle() const { return DataModelHandle(model_); }

private:
    template <typename T> static VariableDefinition* ScalarDefinitionFor();
    bool BindScalar(const String& name, VariableDefinition* definition, void* ptr);
    DataModel* model_ = nullptr;
};

namespace detail {
template <typename T> class ScalarDefinition final : public VariableDefinition {
public:
    ScalarDefinition() : VariableDefinition(DataVariableType::Scalar) {}
    bool Get(void* ptr, Variant& variant) override {
        variant = Variant(*static_cast<T*>(ptr));
        return true;
    }
    bool Set(void* ptr, const Variant& variant) override { return variant.GetInto(*static_cast<T*>(ptr)); }
};
} // namespace detail

template <typename T> VariableDefinition* DataModelConstructor::ScalarDefinitionFor() {
    static detail::ScalarDefinition<T> definition;
    return &definition;
}

} // namespace Rml
