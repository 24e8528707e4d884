// Fuzz entry point for the data-binding expression language: value expressions and
// event statements, parsed and run against an environment that accepts every name.
#include "DataExpression.h"

#include <cstddef>
#include <cstdint>

namespace {

// Each override returns true and leaves the error string alone, so this environment never makes a
// run fail.
class AnyEnv final : public Rml::detail::ExprEnv {
public:
    bool Read(const Rml::DataAddress& address, Rml::Variant& out, Rml::String&) override {
        // The value follows the address length: one entry gives -2, three give 0 and four give 1,
        // so operands of either sign and zero can occur.
        out = Rml::Variant(static_cast<int>(address.size()) - 3);
        return true;
    }
    bool Write(const Rml::DataAddress&, const Rml::Variant&, Rml::String&) override { return true; }
    bool Transform(const Rml::String&, const Rml::VariantList& arguments, Rml::Variant& out, Rml::String&) override {
        // Indexing needs at least one argument, so a call without any yields an empty Variant.
        out = arguments.empty() ? Rml::Variant() : arguments[0];
        return true;
    }
    bool Call(const Rml::String&, const Rml::VariantList&, Rml::String&) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Rml::String text(reinterpret_cast<const char*>(data), size);
    AnyEnv env;
    for (bool statements : {false, true}) {
        Rml::String error;
        auto expression = Rml::detail::DataExpression::Parse(text, statements, error);
        // Text refused in one mode still gets its turn in the other.
        if (!expression)
            continue;
        Rml::Variant value;
        if (statements)
            (void)expression->Execute(env, error);
        else
            (void)expression->Evaluate(env, value, error);
        // Address evaluation runs in both modes, also after Execute on statements.
        Rml::DataAddress address;
        (void)expression->EvaluateAddress(env, address, error);
    }
    return 0;
}
