/*
 * Parses the small expression language of data bindings and runs it. A recursive-descent Parser
 * turns the text into trees of ExprNode and notes the root name of each variable it meets;
 * DataExpression keeps both. Evaluate, Execute and EvaluateAddress then walk the trees against an
 * ExprEnv, which does the actual reads, writes, transforms and calls. Failure travels upwards as a
 * null node while parsing and as false while evaluating, with the message in an error string.
 */
#include "DataExpression.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Rml::detail {

// Call and Assign are made only by Parser::Statement, so they occur only at the root of a tree,
// not as operands.
enum class NodeKind { Literal, Address, Not, Negate, Binary, Conditional, Transform, Call, Assign };

enum class BinaryOp {
    Add,
    Subtract,
    Multiply,
    Divide,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    And,
    Or
};

// One step after the root name: `a.b[2]` has the root `a`, a member step `b` and an index step
// holding the literal 2.
struct AddressStep {
    String name;                     // a member, when `index` is null
    std::unique_ptr<ExprNode> index; // an index expression
};

// A node of the parsed tree; `kind` decides which of the other fields mean anything.
struct ExprNode {
    NodeKind kind = NodeKind::Literal;
    Variant literal;
    String name;                    // root of an address; transform or callback name
    std::vector<AddressStep> steps; // the rest of an address
    BinaryOp op = BinaryOp::Add;
    // The order matters to EvaluateNode. Conditional holds condition, yes, no; Transform holds the
    // piped value, then its arguments; Assign holds the new value, with the target in `name` and
    // `steps`.
    std::vector<std::unique_ptr<ExprNode>> operands;
};

namespace {

using NodePtr = std::unique_ptr<ExprNode>;

// Nesting deeper than this is refused, so that hostile documents can't exhaust the
// stack.
constexpr int kMaxDepth = 256;

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Each method consumes its piece of text and leaves pos_ just behind it. From loosest to tightest
// binding the chain is Expression, Pipe, Binary, Unary, Primary. The text and the name list are
// held by reference and must outlive the parser.
class Parser {
public:
    Parser(const String& text, StringList& root_names) : text_(text), root_names_(root_names) {}

    String error;

    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }
    // Compares characters, not whole tokens: Accept("<") also matches the start of "<=", so
    // callers must try the longer token first. Blanks are skipped even when the result is false.
    bool Accept(const char* token) {
        SkipBlanks();
        size_t n = std::char_traits<char>::length(token);
        if (text_.compare(pos_, n, token) != 0)
            return false;
        pos_ += n;
        return true;
    }
    char Peek() {
        SkipBlanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Counts from pos_ and skips no blanks, so call Peek() first to move pos_ onto the next
    // character.
    char PeekAt(size_t offset) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }

    NodePtr Fail(const String& message) {
        // Keep the first message, which comes from the innermost failure; callers passing the null
        // upwards can't replace it. Positions are counted from 1.
        if (error.empty())
            error = message + " at character " + std::to_string(pos_ + 1);
        return nullptr;
    }

    // Parses `condition ? yes : no`, or just the condition when no '?' follows. The last branch is
    // again a full Expression, so `a ? b : c ? d : e` groups as `a ? b : (c ? d : e)`. The depth
    // counts calls, not brackets: one pair of parentheses costs 11 steps on the way back here, so
    // a value expression can nest 22 pairs before the limit of 256 stops it.
    NodePtr Expression(int depth) {
        if (depth > kMaxDepth)
            return Fail("expression nested too deeply");
        NodePtr condition = Pipe(depth + 1);
        if (!condition)
            return nullptr;
        if (!Accept("?"))
            return condition;
        NodePtr yes = Expression(depth + 1);
        if (!yes)
            return nullptr;
        if (!Accept(":"))
            return Fail("expected ':'");
        NodePtr no = Expression(depth + 1);
        if (!no)
            return nullptr;
        auto node = std::make_unique<ExprNode>();
        node->kind = NodeKind::Conditional;
        node->operands.push_back(std::move(condition));
        node->operands.push_back(std::move(yes));
        node->operands.push_back(std::move(no));
        return node;
    }

    // Parses one call or assignment. A name followed by '(' is a call, and that name is not added
    // to the root names, as it isn't a variable.
    NodePtr Statement() {
        SkipBlanks();
        const size_t start = pos_;
        String name = Identifier();
        if (!name.empty() && Peek() == '(') {
            auto node = std::make_unique<ExprNode>();
            node->kind = NodeKind::Call;
            node->name = std::move(name);
            if (!Arguments(*node, 1))
                return nullptr;
            return node;
        }
        // Not a call, so go back and read the name again as an address, with its members and
        // indices.
        pos_ = start;
        NodePtr target = Primary(1);
        if (!target)
            return nullptr;
        // A second '=' means a comparison, which isn't a statement.
        if (target->kind != NodeKind::Address || Peek() != '=' || PeekAt(1) == '=')
            return Fail("expected a call or an assignment");
        ++pos_;
        NodePtr value = Expression(1);
        if (!value)
            return nullptr;
        // The address node itself becomes the assignment: it keeps its name and steps as the
        // target and gains the value as its operand.
        target->kind = NodeKind::Assign;
        target->operands.push_back(std::move(value));
        return target;
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Returns an empty string, with only blanks consumed, when no name starts here.
    String Identifier() {
        SkipBlanks();
        if (pos_ >= text_.size() || !IsIdentStart(text_[pos_]))
            return {};
        size_t start = pos_;
        while (pos_ < text_.size() && IsIdentChar(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // '(' [expr {',' expr}] ')' appended to node.operands.
    bool Arguments(ExprNode& node, int depth) {
        if (!Accept("(")) {
            Fail("expected '('");
            return false;
        }
        // The empty list is taken here only, so `f()` is accepted while `f(a,)` fails on the
        // missing argument.
        if (Accept(")"))
            return true;
        for (;;) {
            NodePtr argument = Expression(depth + 1);
            if (!argument)
                return false;
            node.operands.push_back(std::move(argument));
            if (Accept(")"))
                return true;
            if (!Accept(",")) {
                Fail("expected ',' or ')'");
                return false;
            }
        }
    }

    // Chains to the left: `x | a | b(2)` becomes transform `b` with the operands `x | a` and 2.
    NodePtr Pipe(int depth) {
        NodePtr value = Binary(depth + 1, 0);
        while (value) {
            // '|' but not '||'.
            if (Peek() != '|' || PeekAt(1) == '|')
                break;
            ++pos_;
            String name = Identifier();
            if (name.empty())
                return Fail("expected a transform name after '|'");
            auto node = std::make_unique<ExprNode>();
            node->kind = NodeKind::Transform;
            node->name = std::move(name);
            // The piped value goes in before the arguments are parsed, so it is the transform's
            // first argument.
            node->operands.push_back(std::move(value));
            if (Peek() == '(' && !Arguments(*node, depth + 1))
                return nullptr;
            value = std::move(node);
        }
        return value;
    }

    // Precedence climbing over the binary operators, lowest level first.
    NodePtr Binary(int depth, int level) {
        if (depth > kMaxDepth)
            return Fail("expression nested too deeply");
        struct OpToken {
            const char* token;
            BinaryOp op;
            int level;
        };
        // Within a level the longer tokens come first, otherwise "<" would match the start of "<="
        // and leave the '=' behind. A higher level binds tighter.
        static const OpToken kOps[] = {
            {"||", BinaryOp::Or, 0},       {"&&", BinaryOp::And, 1},       {"==", BinaryOp::Equal, 2},
            {"!=", BinaryOp::NotEqual, 2}, {"<=", BinaryOp::LessEqual, 3}, {">=", BinaryOp::GreaterEqual, 3},
            {"<", BinaryOp::Less, 3},      {">", BinaryOp::Greater, 3},    {"+", BinaryOp::Add, 4},
            {"-", BinaryOp::Subtract, 4},  {"*", BinaryOp::Multiply, 5},   {"/", BinaryOp::Divide, 5},
        };
        constexpr int kLevels = 6;
        // Past the tightest level there are no operators left, only operands.
        if (level == kLevels)
            return Unary(depth + 1);
        NodePtr left = Binary(depth + 1, level + 1);
        // Looping here makes operators of one level group to the left: `8 - 3 - 2` is (8 - 3) - 2
        // = 3. The right side is parsed one level tighter, so in `2 + 3 * 4` the '+' receives the
        // whole product and gives 14.
        while (left) {
            const OpToken* found = nullptr;
            for (const auto& op : kOps)
                if (op.level == level && Accept(op.token)) {
                    found = &op;
                    break;
                }
            if (!found)
                break;
            NodePtr right = Binary(depth + 1, level + 1);
            if (!right)
                return nullptr;
            auto node = std::make_unique<ExprNode>();
            node->kind = NodeKind::Binary;
            node->op = found->op;
            node->operands.push_back(std::move(left));
            node->operands.push_back(std::move(right));
            left = std::move(node);
        }
        return left;
    }

    // Handles prefix '!' and '-', which may be stacked as in `!!a`.
    NodePtr Unary(int depth) {
        if (depth > kMaxDepth)
            return Fail("expression nested too deeply");
        if (Peek() == '!' && PeekAt(1) != '=') {
            ++pos_;
            NodePtr operand = Unary(depth + 1);
            if (!operand)
                return nullptr;
            auto node = std::make_unique<ExprNode>();
            node->kind = NodeKind::Not;
            node->operands.push_back(std::move(operand));
            return node;
        }
        // A '-' directly before a digit is left to Number, so `-5` is a literal while `- 5` is a
        // negation. In `a -1` the '-' has already been taken by Binary as a subtraction.
        if (Peek() == '-' && !IsDigit(PeekAt(1))) {
            ++pos_;
            NodePtr operand = Unary(depth + 1);
            if (!operand)
                return nullptr;
            auto node = std::make_unique<ExprNode>();
            node->kind = NodeKind::Negate;
            node->operands.push_back(std::move(operand));
            return node;
        }
        return Primary(depth + 1);
    }

    // Expects pos_ on a digit, or on a '-' followed by one. Digits and one optional fraction are
    // read; there is no exponent form.
    NodePtr Number() {
        size_t start = pos_;
        if (text_[pos_] == '-')
            ++pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_]))
            ++pos_;
        bool is_float = false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            is_float = true;
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_]))
                ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        auto node = std::make_unique<ExprNode>();
        if (!is_float) {
            std::int64_t value = 0;
            auto [end, ec] = std::from_chars(first, last, value);
            // An integer too large for 64 bits fails here and is read again below as a double.
            if (ec == std::errc() && end == last) {
                // Use the narrowest type that holds the value: 2147483647 stays an int, 2147483648
                // becomes a 64-bit integer.
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    node->literal = Variant(static_cast<int>(value));
                else
                    node->literal = Variant(value);
                return node;
            }
        }
        double value = 0;
        auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end != last)
            return Fail("malformed number");
        node->literal = Variant(value);
        return node;
    }

    // Parses the operands proper: parentheses, numbers, strings, true and false, and variable
    // addresses.
    NodePtr Primary(int depth) {
        if (depth > kMaxDepth)
            return Fail("expression nested too deeply");
        char c = Peek();
        if (c == '\0')
            return Fail("unexpected end of expression");
        if (c == '(') {
            ++pos_;
            NodePtr inner = Expression(depth + 1);
            if (!inner)
                return nullptr;
            if (!Accept(")"))
                return Fail("expected ')'");
            return inner;
        }
        if (IsDigit(c) || (c == '-' && IsDigit(PeekAt(1))))
            return Number();
        if (c == '\'' || c == '"') {
            // The string runs to the next quote of the same kind. There are no escapes, but the
            // other kind of quote may appear inside.
            size_t end = text_.find(c, pos_ + 1);
            if (end == String::npos)
                return Fail("unterminated string");
            auto node = std::make_unique<ExprNode>();
            node->literal = Variant(text_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
            return node;
        }
        String name = Identifier();
        if (name.empty())
            return Fail(String("unexpected '") + c + "'");
        auto node = std::make_unique<ExprNode>();
        // These two words are literals, so they can't name a root variable.
        if (name == "true" || name == "false") {
            node->literal = Variant(name == "true");
            return node;
        }
        node->kind = NodeKind::Address;
        node->name = name;
        // Only the root is recorded, not its members. Variables inside an index add themselves
        // when that index is parsed, so `items[i].name` records `items` and `i`. Repeated names
        // are recorded again.
        root_names_.push_back(name);
        for (;;) {
            if (Accept(".")) {
                String member = Identifier();
                if (member.empty())
                    return Fail("expected a name after '.'");
                node->steps.push_back({std::move(member), nullptr});
            } else if (Peek() == '[') {
                ++pos_;
                NodePtr index = Expression(depth + 1);
                if (!index)
                    return nullptr;
                if (!Accept("]"))
                    return Fail("expected ']'");
                node->steps.push_back({String(), std::move(index)});
            } else {
                break;
            }
        }
        return node;
    }

    const String& text_;
    StringList& root_names_;
    // Stays at or below text_.size(), which the compare() in Accept relies on, as it throws for a
    // start beyond the end.
    size_t pos_ = 0;
};

// Goes by the stored type, not by content: a bool counts as a number, a string of digits doesn't.
bool IsNumeric(const Variant& v) {
    switch (v.GetType()) {
    case Variant::BOOL:
    case Variant::INT:
    case Variant::INT64:
    case Variant::UINT:
    case Variant::UINT64:
    case Variant::FLOAT:
    case Variant::DOUBLE:
        return true;
    case Variant::NONE:
    case Variant::STRING:
    case Variant::COLOURB:
    case Variant::VOIDPTR:
        return false;
    }
    return false;
}

bool IsIntegral(const Variant& v) {
    return IsNumeric(v) && v.GetType() != Variant::FLOAT && v.GetType() != Variant::DOUBLE;
}

// Reads wrapped unsigned bits as a signed result and narrows it to int when it fits. For 2 - 5 the
// subtraction wraps to 2^64 - 3, which comes back as -3.
Variant IntResult(std::uint64_t bits) {
    auto value = static_cast<std::int64_t>(bits);
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(value));
    return Variant(value);
}

// Both operands arrive already evaluated. Numbers give an integer result only when both sides are
// integral; otherwise the arithmetic is done in double.
Variant ApplyBinary(BinaryOp op, const Variant& a, const Variant& b) {
    const bool numeric = IsNumeric(a) && IsNumeric(b);
    const bool integral = IsIntegral(a) && IsIntegral(b);
    const double x = a.Get<double>(0.0);
    const double y = b.Get<double>(0.0);
    // Integer arithmetic wraps instead of overflowing.
    const auto ix = static_cast<std::uint64_t>(a.Get<std::int64_t>(0));
    const auto iy = static_cast<std::uint64_t>(b.Get<std::int64_t>(0));
    // Three-way comparison. Unless both sides are numeric they are compared as strings, character
    // by character, so the string '10' sorts before '9'.
    auto compare = [&]() -> int {
        if (numeric)
            return x < y ? -1 : (x > y ? 1 : 0);
        const String s = a.Get<String>(), t = b.Get<String>();
        return s.compare(t) < 0 ? -1 : (s == t ? 0 : 1);
    };
    switch (op) {
    case BinaryOp::Add:
        // One non-numeric side is enough to make '+' join the two as text.
        if (!numeric)
            return Variant(a.Get<String>() + b.Get<String>());
        return integral ? IntResult(ix + iy) : Variant(x + y);
    case BinaryOp::Subtract:
        return integral ? IntResult(ix - iy) : Variant(x - y);
    case BinaryOp::Multiply:
        return integral ? IntResult(ix * iy) : Variant(x * y);
    case BinaryOp::Divide:
        // Division is done in double even for integers: 7 / 2 is 3.5. A zero divisor therefore
        // gives an infinity or NaN rather than an integer division trap.
        return Variant(x / y);
    case BinaryOp::Less:
        return Variant(compare() < 0);
    case BinaryOp::Greater:
        return Variant(compare() > 0);
    case BinaryOp::LessEqual:
        return Variant(compare() <= 0);
    case BinaryOp::GreaterEqual:
        return Variant(compare() >= 0);
    case BinaryOp::Equal:
        return Variant(compare() == 0);
    case BinaryOp::NotEqual:
        return Variant(compare() != 0);
    case BinaryOp::And:
        // Yields a bool, not one of the operands. Both sides were evaluated before this point, so
        // a failing right side fails the expression even when the left side already decides it.
        return Variant(IsTruthy(a) && IsTruthy(b));
    case BinaryOp::Or:
        return Variant(IsTruthy(a) || IsTruthy(b));
    }
    return Variant();
}

// Declared ahead because an address can contain index expressions, and those can contain
// addresses.
bool EvaluateNode(const ExprNode& node, ExprEnv& env, Variant& out, String& error);

// Flattens a root name and its steps into a DataAddress, evaluating each index on the way. With i
// = 2, `items[i + 1].name` becomes items, 3, name.
bool BuildAddress(const ExprNode& node, ExprEnv& env, DataAddress& address, String& error) {
    address.clear();
    address.emplace_back(node.name);
    for (const AddressStep& step : node.steps) {
        if (!step.index) {
            address.emplace_back(step.name);
            continue;
        }
        Variant index;
        if (!EvaluateNode(*step.index, env, index, error))
            return false;
        std::int64_t i = -1;
        // The upper bound keeps the cast to int below from changing the value.
        if (!index.GetInto(i) || i < 0 || i > std::numeric_limits<int>::max()) {
            error = "index of '" + node.name + "' is not a valid number";
            return false;
        }
        address.emplace_back(static_cast<int>(i));
    }
    return true;
}

// Evaluates operands from left to right and appends them. On failure `out` may already hold the
// earlier values.
bool EvaluateArguments(const ExprNode& node, size_t first, ExprEnv& env, VariantList& out, String& error) {
    for (size_t i = first; i < node.operands.size(); ++i) {
        Variant v;
        if (!EvaluateNode(*node.operands[i], env, v, error))
            return false;
        out.push_back(std::move(v));
    }
    return true;
}

// Recursive walk over the tree. Rely on `out` only when this returns true.
bool EvaluateNode(const ExprNode& node, ExprEnv& env, Variant& out, String& error) {
    switch (node.kind) {
    case NodeKind::Literal:
        out = node.literal;
        return true;
    case NodeKind::Address: {
        DataAddress address;
        return BuildAddress(node, env, address, error) && env.Read(address, out, error);
    }
    case NodeKind::Not: {
        Variant v;
        if (!EvaluateNode(*node.operands[0], env, v, error))
            return false;
        out = Variant(!IsTruthy(v));
        return true;
    }
    case NodeKind::Negate: {
        Variant v;
        if (!EvaluateNode(*node.operands[0], env, v, error))
            return false;
        // Subtracting in unsigned arithmetic keeps the smallest 64-bit integer from overflowing;
        // it wraps round to itself.
        if (IsIntegral(v))
            out = IntResult(0 - static_cast<std::uint64_t>(v.Get<std::int64_t>(0)));
        else
            out = Variant(-v.Get<double>(0.0));
        return true;
    }
    case NodeKind::Binary: {
        Variant a, b;
        if (!EvaluateNode(*node.operands[0], env, a, error) || !EvaluateNode(*node.operands[1], env, b, error))
            return false;
        out = ApplyBinary(node.op, a, b);
        return true;
    }
    case NodeKind::Conditional: {
        Variant condition;
        if (!EvaluateNode(*node.operands[0], env, condition, error))
            return false;
        // Only the chosen branch is evaluated, so the condition can guard a read that would fail
        // in the other one.
        return EvaluateNode(*node.operands[IsTruthy(condition) ? 1 : 2], env, out, error);
    }
    case NodeKind::Transform: {
        VariantList arguments;
        return EvaluateArguments(node, 0, env, arguments, error) && env.Transform(node.name, arguments, out, error);
    }
    // Reached when Evaluate is given an expression that was parsed as a single statement.
    case NodeKind::Call:
    case NodeKind::Assign:
        error = "a call or an assignment is not a value";
        return false;
    }
    return false;
}

} // namespace

// The strings "", "false" and "0" are false and other strings true, including "0.0".
// Floating-point values are compared with zero directly, so 0.5 is true.
bool IsTruthy(const Variant& value) {
    if (value.GetType() == Variant::STRING) {
        const String s = value.Get<String>();
        return !s.empty() && s != "false" && s != "0";
    }
    if (value.GetType() == Variant::FLOAT || value.GetType() == Variant::DOUBLE)
        return value.Get<double>(0.0) != 0.0;
    return value.Get<bool>(false);
}

// Defaulted here rather than where the class is declared, because destroying the owned nodes needs
// the complete ExprNode.
DataExpression::DataExpression() = default;
DataExpression::~DataExpression() = default;
DataExpression::DataExpression(DataExpression&&) noexcept = default;
DataExpression& DataExpression::operator=(DataExpression&&) noexcept = default;

// With `statements` set, reads calls and assignments separated by ';', where a last ';' is
// optional; otherwise reads exactly one value. The parser writes the root names straight into the
// expression being built, which is returned only on success.
std::optional<DataExpression> DataExpression::Parse(const String& text, bool statements, String& error) {
    DataExpression expression;
    Parser parser(text, expression.root_names_);
    if (statements) {
        do {
            if (parser.AtEnd())
                break; // a trailing ';'
            NodePtr statement = parser.Statement();
            if (!statement) {
                error = parser.error;
                return std::nullopt;
            }
            expression.nodes_.push_back(std::move(statement));
        } while (parser.Accept(";"));
    } else {
        NodePtr node = parser.Expression(0);
        if (!node) {
            error = parser.error;
            return std::nullopt;
        }
        expression.nodes_.push_back(std::move(node));
    }
    // Catches leftovers after a valid start, such as the second name in `a b` or the '=' of an
    // assignment where a value was expected.
    if (!parser.AtEnd()) {
        parser.Fail("unexpected text");
        error = parser.error;
        return std::nullopt;
    }
    // Only statement mode can get here, when the text is blank; value mode has already failed in
    // Expression.
    if (expression.nodes_.empty()) {
        error = "empty expression";
        return std::nullopt;
    }
    return expression;
}

bool DataExpression::Evaluate(ExprEnv& env, Variant& out, String& error) const {
    if (nodes_.size() != 1) {
        error = "not a single value";
        return false;
    }
    return EvaluateNode(*nodes_[0], env, out, error);
}

// Runs the statements in order and stops at the first failure. Those that ran before it are not
// undone.
bool DataExpression::Execute(ExprEnv& env, String& error) const {
    for (const auto& node : nodes_) {
        if (node->kind == NodeKind::Call) {
            VariantList arguments;
            if (!EvaluateArguments(*node, 0, env, arguments, error) || !env.Call(node->name, arguments, error))
                return false;
        } else if (node->kind == NodeKind::Assign) {
            DataAddress address;
            Variant value;
            // The target's indices are evaluated before the value, and the write happens only once
            // both have succeeded.
            if (!BuildAddress(*node, env, address, error) || !EvaluateNode(*node->operands[0], env, value, error) ||
                !env.Write(address, value, error))
                return false;
        } else {
            error = "not a call or an assignment";
            return false;
        }
    }
    return true;
}

// Resolves a plain variable to its address without reading it, though variables used in its
// indices are read.
bool DataExpression::EvaluateAddress(ExprEnv& env, DataAddress& out, String& error) const {
    if (nodes_.size() != 1 || nodes_[0]->kind != NodeKind::Address) {
        error = "not a variable address";
        return false;
    }
    return BuildAddress(*nodes_[0], env, out, error);
}

} // namespace Rml::detail
