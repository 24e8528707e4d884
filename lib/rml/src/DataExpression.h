#pragma once
// The expression language of data bindings: literals, variable addresses, operators,
// the conditional, transform pipes, and (for event attributes) calls and assignments.
// Expressions come from documents, which are outside input: parsing never trusts its
// text, and a failure is an error string, never a crash.

#include "rml/DataModelHandle.h"

#include <memory>
#include <optional>

namespace Rml::detail {

struct ExprNode;

// What an expression reads, writes and calls.
class ExprEnv {
public:
    virtual ~ExprEnv() = default;
    // The value at an address; false (with `error` set) when there is none.
    virtual bool Read(const DataAddress& address, Variant& out, String& error) = 0;
    virtual bool Write(const DataAddress& address, const Variant& value, String& error) = 0;
    virtual bool Transform(const String& name, const VariantList& arguments, Variant& out, String& error) = 0;
    virtual bool Call(const String& name, const VariantList& arguments, String& error) = 0;
};

class DataExpression {
public:
    DataExpression();
    ~DataExpression();
    DataExpression(DataExpression&&) noexcept;
    DataExpression& operator=(DataExpression&&) noexcept;

    // A value expression, or with `statements` a ';'-separated list of calls
    // `name(args)` and assignments `address = value`. Empty with `error` set when the
    // text is malformed.
    static std::optional<DataExpression> Parse(const String& text, bool statements, String& error);

    bool Evaluate(ExprEnv& env, Variant& out, String& error) const;
    bool Execute(ExprEnv& env, String& error) const;
    // The address of an expression that is a single address (indices evaluated).
    bool EvaluateAddress(ExprEnv& env, DataAddress& out, String& error) const;

    // The first name of every address in the expression (variables or aliases).
    const StringList& GetRootNames() const { return root_names_; }

private:
    std::vector<std::unique_ptr<ExprNode>> nodes_;
    StringList root_names_;
};

// Truth of a value: numbers non-zero, strings non-empty and not "false".
bool IsTruthy(const Variant& value);

} // namespace Rml::detail
