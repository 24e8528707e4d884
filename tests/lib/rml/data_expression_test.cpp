// The binding expression language on its own: values, operators, pipes, statements,
// and the errors malformed text gives.
#include "DataExpression.h"

#include <gtest/gtest.h>

namespace {

using Rml::String;
using Rml::Variant;

// Index steps become "[n]" and name steps are joined with dots, without a leading one, so the
// steps a, b, 1 give "a.b[1]". A step counts as an index whenever its index is zero or more; its
// name is then ignored.
String Key(const Rml::DataAddress& address) {
    String key;
    for (const auto& e : address)
        key += e.index >= 0 ? "[" + std::to_string(e.index) + "]" : (key.empty() ? "" : ".") + e.name;
    return key;
}

// The evaluator reaches everything outside the expression text through these four callbacks, so a
// map and a call log can stand in for a real data model.
class MapEnv final : public Rml::detail::ExprEnv {
public:
    // The map is flat and must be keyed exactly as Key spells an address. "a.b[1]" is one entry,
    // and nothing exists for "a" or "a.b" on their own.
    std::map<String, Variant> values{{"x", Variant(5)},       {"y", Variant(String("b"))}, {"flag", Variant(false)},
                                     {"a.b[1]", Variant(42)}, {"list[2]", Variant(7)},     {"f", Variant(0.5)}};
    std::vector<std::pair<String, Rml::VariantList>> calls;
    bool Read(const Rml::DataAddress& address, Variant& out, String& error) override {
        auto it = values.find(Key(address));
        if (it == values.end()) {
            // The full address goes into the message because ReadFailuresAndRootNames searches the
            // error for the failing name.
            error = "unknown " + Key(address);
            return false;
        }
        out = it->second;
        return true;
    }
    bool Write(const Rml::DataAddress& address, const Variant& value, String&) override {
        values[Key(address)] = value;
        return true;
    }
    // The piped value arrives as the first argument, ahead of those in parentheses. "x | join(1,
    // 'z')" gives "5;1;z;", and a second join takes that as its single argument and adds one more
    // semicolon.
    bool Transform(const String& name, const Rml::VariantList& args, Variant& out, String& error) override {
        if (name != "join") {
            error = "no transform";
            return false;
        }
        String s;
        for (const Variant& a : args)
            s += a.Get<String>() + ";";
        out = Variant(s);
        return true;
    }
    bool Call(const String& name, const Rml::VariantList& args, String&) override {
        calls.emplace_back(name, args);
        return true;
    }
};

TEST(DataExpression, EvaluatesValues) {
    // Some rows pin less obvious rules: integer division gives a fraction (7 / 2 is 3.5), adding a
    // number to a string concatenates, a sum past the int range widens to 64 bits, and one past
    // the 64-bit range wraps to the minimum.
    const struct {
        const char* text;
        Variant expected;
    } cases[] = {
        {"1 + 2 * 3", Variant(7)},
        {"(1 + 2) * 3", Variant(9)},
        {"7 / 2", Variant(3.5)},
        {"10 - 4 - 3", Variant(3)},
        {"-x + 1", Variant(-4)},
        {"x - -1", Variant(6)},
        {"f * 2", Variant(1.0)},
        {"'a' + x", Variant(String("a5"))},
        {"\"q\" + y", Variant(String("qb"))},
        {"!flag", Variant(true)},
        {"x > 3 && y == 'b'", Variant(true)},
        {"x >= 6 || y != 'b'", Variant(false)},
        {"x <= 5", Variant(true)},
        {"x < 3 ? 'lo' : 'hi'", Variant(String("hi"))},
        {"flag ? 1 : x == 5 ? 2 : 3", Variant(3 - 1)},
        {"a.b[1]", Variant(42)},
        {"list[x - 3]", Variant(7)},
        {"x | join", Variant(String("5;"))},
        {"x | join(1, 'z') | join", Variant(String("5;1;z;;"))},
        {"true", Variant(true)},
        {"2147483647 + 1", Variant(std::int64_t{2147483648LL})},
        {"9223372036854775807 + 1", Variant(std::int64_t{INT64_MIN})},
        {"1.25", Variant(1.25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String error;
        auto expression = Rml::detail::DataExpression::Parse(c.text, false, error);
        ASSERT_TRUE(expression) << error;
        MapEnv env;
        Variant value;
        ASSERT_TRUE(expression->Evaluate(env, value, error)) << error;
        // Comparing as text lets one line serve every value type. The type check then catches what
        // text may hide, such as "f * 2" yielding an int 1 instead of a double.
        EXPECT_EQ(value.Get<String>(), c.expected.Get<String>());
        EXPECT_EQ(value.GetType(), c.expected.GetType());
    }
}

TEST(DataExpression, MalformedTextIsAnError) {
    // The false argument to Parse asks for a value expression, so "f(1, 2)" and "a = 1" are
    // refused here although the same forms are accepted as statements below.
    const char* cases[] = {"",   "1 +", "a[",      "a[1",   "'abc", "a ? b", "x | ", "1 2", "a..b", "a.",
                           "(1", "1)",  "f(1, 2)", "a = 1", "!",    "x ||",  "#",    "a[]", "1.2.3"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        String error;
        EXPECT_FALSE(Rml::detail::DataExpression::Parse(text, false, error));
        EXPECT_FALSE(error.empty());
    }
    String error;
    EXPECT_FALSE(Rml::detail::DataExpression::Parse(String(2000, '('), false, error));
    // The unclosed parentheses would be an error anyway. Looking for "deeply" proves that the
    // nesting limit stopped the parser; ten levels must still pass.
    EXPECT_NE(error.find("deeply"), String::npos);
    EXPECT_TRUE(Rml::detail::DataExpression::Parse("((((((((((1))))))))))", false, error));
}

TEST(DataExpression, StatementsCallAndAssign) {
    String error;
    auto expression = Rml::detail::DataExpression::Parse("inc(3, x + 1); x = x * 2; reset();", true, error);
    ASSERT_TRUE(expression) << error;
    MapEnv env;
    // Statements run in order against the same environment: inc sees x as 5 and receives 6, and
    // only then does the assignment store 5 * 2 = 10.
    ASSERT_TRUE(expression->Execute(env, error)) << error;
    ASSERT_EQ(env.calls.size(), 2u);
    EXPECT_EQ(env.calls[0].first, "inc");
    ASSERT_EQ(env.calls[0].second.size(), 2u);
    EXPECT_EQ(env.calls[0].second[0].Get<int>(), 3);
    EXPECT_EQ(env.calls[0].second[1].Get<int>(), 6);
    EXPECT_EQ(env.calls[1].first, "reset");
    EXPECT_TRUE(env.calls[1].second.empty());
    EXPECT_EQ(env.values["x"].Get<int>(), 10);

    // One trailing semicolon is accepted above, but "f(1);;" holds an empty statement and fails. A
    // bare comparison is not a statement either.
    for (const char* bad : {"inc(", "x == 1", "1 = 2", "inc(1) inc(2)", "f(1);;"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Rml::detail::DataExpression::Parse(bad, true, error));
    }
}

TEST(DataExpression, ReadFailuresAndRootNames) {
    String error;
    auto expression = Rml::detail::DataExpression::Parse("nope + a.b[x]", false, error);
    ASSERT_TRUE(expression);
    // Only the first step of each address is a root, listed in order of appearance. Names used
    // inside an index count too, so a.b[x] adds "a" and "x" but not "b".
    EXPECT_EQ(expression->GetRootNames(), (Rml::StringList{"nope", "a", "x"}));
    MapEnv env;
    Variant value;
    EXPECT_FALSE(expression->Evaluate(env, value, error));
    // With x at 5, a.b[5] is missing as well, so finding "nope" shows that the left operand's
    // failure is the one reported.
    EXPECT_NE(error.find("nope"), String::npos);
    // A negative index is refused before it reaches a definition.
    auto negative = Rml::detail::DataExpression::Parse("list[0 - 1]", false, error);
    // The index is computed, 0 - 1 = -1, so parsing has to succeed and the refusal can only come
    // from Evaluate.
    ASSERT_TRUE(negative);
    EXPECT_FALSE(negative->Evaluate(env, value, error));
}

} // namespace
