#pragma once
// Record-filter criteria: parsed into an expression tree by a small
// recursive-descent parser, then evaluated row by row. Never turned into SQL.
//
// Grammar: an OR-list of AND-lists of clauses `Field Op Value`, with optional
// parentheses around a clause or an AND-list. Op is = <> < > <= >= or LIKE.
// Value is a quoted string ('' inside doubles a quote, #...# also delimits),
// a number, or a #date#.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace filter {

struct Node;  // defined in FilterExpression.cpp

class Expression {
public:
    // fieldNames: the table's fields in order; names match ignoring case.
    // Throws EDatabaseError (clear message) when the text is rejected.
    static Expression parse(std::string_view text, const std::vector<std::string>& fieldNames);

    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    ~Expression();

    // A row's raw values by field index; isNull[i] marks Null fields.
    // Text comparisons fold case for all Unicode letters.
    bool matches(const std::vector<std::string_view>& values, const std::vector<bool>& isNull) const;

    // When the whole expression is "any of these fields contains this text"
    // (the shape the search box produces), returns the case-folded needle and
    // the field indexes so the table can run its fast scan instead.
    struct ContainsAny {
        std::string foldedNeedle;
        std::vector<int> fields;
    };
    const ContainsAny* containsAny() const;

private:
    Expression();
    std::unique_ptr<Node> root_;
    std::unique_ptr<ContainsAny> containsAny_;
};

// Unicode simple case folding of UTF-8 text; each invalid byte becomes U+FFFD.
std::string foldCase(std::string_view utf8);

}  // namespace filter
