/*
 * Turns a filter text into groups of clauses and tests rows against them. The parser pulls one
 * token at a time through advance() and descends from parseOr to parseAnd to parseTerm to
 * parseClause, so AND binds tighter than OR. The result is a list of AND groups, of which one must
 * hold for a row to match. Field names become indexes and values are folded or converted while
 * parsing, which leaves matches() to prepare the row's side alone. Expression::parse also
 * recognises the plain search shape and keeps it in containsAny_ beside the full groups.
 */
#include "FilterExpression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "DataError.h"
#include "TextFold.h"

namespace filter {

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like };
enum class LikeKind { Equal, Prefix, Suffix, Contains };

bool isWildcard(char c) { return c == '%' || c == '*'; }

// Strips outer spaces, one sign and a following $ before from_chars, which accepts neither '+' nor
// '$'. The rest must be consumed to its last byte: "-$2.50" gives -2.5, while "", "12 kg" and
// "1,000" give nullopt.
std::optional<double> toNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

// One comparison, prepared once so that testing a row needs no second look at the filter text. For
// operators other than LIKE, number picks the mode: set means a numeric comparison, unset means
// folded text.
struct Clause {
    int field = 0;
    Op op = Op::Eq;
    std::string folded;            // folded value; for LIKE the pattern without wildcards
    std::optional<double> number;  // set when the value was written as a number
    LikeKind like = LikeKind::Equal;
};

// An OR-list of AND-lists.
struct Node {
    // The parser puts at least one group here and at least one clause in each; Expression::parse
    // relies on that when it calls front().
    std::vector<std::vector<Clause>> groups;
};

namespace {

using Groups = std::vector<std::vector<Clause>>;

enum class Tok { LParen, RParen, Name, Op, Like, And, Or, String, Number, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // name, operator, string value or number source
    std::size_t pos = 0;
};

bool nameChar(char c) {
    // Bytes from 0x80 up count as name characters, so a UTF-8 field name with accented letters can
    // be written without brackets.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Works with one token of lookahead: current_ is the next token not yet used, and a parse method
// returns with it on the first token after what it read.
class Parser {
public:
    static constexpr int kMaxNesting = 200;

    // Loads the first token, so a bad first character already throws from here. The text and the
    // field list are not copied and must outlive the parser.
    Parser(std::string_view text, const std::vector<std::string>& fields) : text_(text), fields_(fields) { advance(); }

    Groups parse() {
        if (current_.kind == Tok::End) fail("it has no condition");
        Groups groups = parseOr();
        if (current_.kind != Tok::End) failAt("unexpected");
        return groups;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw EDatabaseError("Invalid filter \"" + quoted() + "\": " + why + ".");
    }
    // The text as the message shows it: a long one cut on a character boundary.
    std::string quoted() const {
        constexpr std::size_t kShown = 200;
        if (text_.size() <= kShown) return std::string(text_);
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If one starts at byte 199 and
        // runs on into byte 200, the cut moves back to 199 and drops it whole.
        std::size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) --cut;
        return std::string(text_.substr(0, cut)) + "...";
    }
    [[noreturn]] void failAt(const std::string& what) const {
        // At the end of the text there is nothing left to quote, so the message says that the text
        // stopped instead of showing an empty excerpt.
        if (current_.kind == Tok::End) fail(what == "unexpected" ? "it ends too early" : what + " at its end");
        fail(what + " at \"" + std::string(text_.substr(current_.pos, 20)) + "\"");
    }

    Groups parseOr() {
        Groups groups = parseAnd();
        while (current_.kind == Tok::Or) {
            advance();
            Groups more = parseAnd();
            for (auto& g : more) groups.push_back(std::move(g));
        }
        return groups;
    }

    // Joining appends clauses to a single group, which is right while both sides have one group:
    // A=1 AND (B=2 AND C=3) becomes one group of three. In (A=1 OR B=2) AND C=3 the left side has
    // two groups, and appending to groups[0] would tie C to A alone, so it is refused.
    Groups parseAnd() {
        Groups groups = parseTerm();
        while (current_.kind == Tok::And) {
            advance();
            Groups rhs = parseTerm();
            if (groups.size() > 1 || rhs.size() > 1)
                fail(
                    "conditions joined by OR inside parentheses cannot be joined to another "
                    "condition by AND; write (A AND C) OR (B AND C) instead of (A OR B) AND C");
            for (auto& c : rhs[0]) groups[0].push_back(std::move(c));
        }
        return groups;
    }

    Groups parseTerm() {
        if (current_.kind == Tok::LParen) {
            // Each level costs stack; a hostile text must not exhaust it.
            if (++depth_ > kMaxNesting) fail("parentheses nest deeper than " + std::to_string(kMaxNesting) + " levels");
            advance();
            Groups inner = parseOr();
            // Counts open levels, not parentheses seen: (A=1) OR (B=2) never goes above 1, so a
            // long flat filter does not reach the limit.
            --depth_;
            if (current_.kind != Tok::RParen) failAt("expected ')'");
            advance();
            return inner;
        }
        return Groups{{parseClause()}};
    }

    Clause parseClause() {
        if (current_.kind != Tok::Name) failAt("expected a field name");
        Clause clause;
        clause.field = fieldIndex(current_.text);
        advance();
        clause.op = parseOperator();
        if (current_.kind != Tok::String && current_.kind != Tok::Number) failAt("expected a value");
        // Copied before advance(), which overwrites current_ with the following token.
        const Token value = current_;
        advance();
        // Set for unquoted numbers alone, so quoting changes the comparison. For a row holding 10,
        // Price > 9 compares as numbers and matches; Price > '9' compares as text, where "10"
        // sorts before "9", and does not.
        if (value.kind == Tok::Number) clause.number = toNumber(value.text);
        if (clause.op == Op::Like)
            setPattern(clause, value.text);
        else
            clause.folded = foldCase(value.text);
        return clause;
    }

    Op parseOperator() {
        if (current_.kind == Tok::Like) {
            advance();
            return Op::Like;
        }
        if (current_.kind != Tok::Op) failAt("expected an operator (=, <>, <, >, <=, >= or LIKE)");
        static const std::pair<std::string_view, Op> kOps[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                               {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
        const std::string op = current_.text;
        advance();
        for (const auto& [text, value] : kOps)
            if (text == op) return value;
        // lexOperator yields just the six spellings in kOps; a new operator has to be added in
        // both places, or it ends here.
        fail("unknown operator '" + op + "'");
    }

    // One run of wildcards may open the pattern and one may close it.
    void setPattern(Clause& clause, const std::string& pattern) {
        std::size_t lead = 0;
        while (lead < pattern.size() && isWildcard(pattern[lead])) ++lead;
        std::size_t end = pattern.size();
        while (end > lead && isWildcard(pattern[end - 1])) --end;
        const std::string_view core = std::string_view(pattern).substr(lead, end - lead);
        if (std::any_of(core.begin(), core.end(), isWildcard))
            throw EDatabaseError("Invalid LIKE pattern '" + pattern +
                                 "': the wildcards % and * may stand only at the start and at the end "
                                 "of a pattern.");
        // In a pattern of wildcards alone the leading run takes everything, so end equals the
        // size. '%' gives lead 1 and an empty core; counting it as trailing too makes it Contains
        // with an empty needle, which matches any value that is not Null.
        const bool trail = end < pattern.size() || (lead > 0 && core.empty());
        clause.like = lead && trail ? LikeKind::Contains
                      : lead        ? LikeKind::Suffix
                      : trail       ? LikeKind::Prefix
                                    : LikeKind::Equal;
        // Folded like the row's text in clauseMatches; both sides must go through the same folding
        // for LIKE to ignore case.
        clause.folded = foldCase(core);
    }

    // An exact match is looked for first, so that of two fields differing only in case the one
    // spelled as in the filter wins. After that the first field equal when folded is taken.
    int fieldIndex(const std::string& name) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] == name) return static_cast<int>(i);
        }
        const std::string folded = foldCase(name);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (foldCase(fields_[i]) == folded) return static_cast<int>(i);
        }
        fail("field '" + name + "' not found");
    }

    void advance() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // Resetting first leaves kind at Tok::End when the text has run out, and further calls
        // stay there.
        current_ = Token{};
        current_.pos = pos_;
        if (pos_ >= text_.size()) return;
        const char c = text_[pos_];
        if (c == '(' || c == ')') {
            current_.kind = c == '(' ? Tok::LParen : Tok::RParen;
            ++pos_;
        } else if (c == '[') {
            lexBracketed();
        } else if (c == '\'' || c == '#') {
            lexQuoted(c);
        } else if (c == '=' || c == '<' || c == '>') {
            lexOperator();
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '$' || c == '-' || c == '+') {
            lexNumber();
        } else if (nameChar(c)) {
            lexWord();
        } else {
            fail("unexpected character '" + std::string(1, c) + "'");
        }
    }

    void lexBracketed() {
        const std::size_t close = text_.find(']', pos_ + 1);
        if (close == std::string_view::npos) fail("a '[' is not closed");
        // The content is taken as it stands, spaces included and with no keyword check, so [Order
        // No] and [Like] work as field names. A ']' cannot be part of the name, as the first one
        // closes it.
        current_.kind = Tok::Name;
        current_.text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
    }

    // 'text' with '' for a quote, or #text# (which may hold single quotes).
    void lexQuoted(char quote) {
        std::string value;
        std::size_t i = pos_ + 1;
        for (;; ++i) {
            if (i >= text_.size()) fail(quote == '#' ? "a '#' value is not closed" : "a quoted value is not closed");
            if (text_[i] != quote) {
                value.push_back(text_[i]);
                continue;
            }
            // In 'it''s' the first of the two inner quotes sees the second, stores one quote and
            // skips it, giving it's. A # has no such doubling: the next one ends the value.
            if (quote == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
                value.push_back('\'');
                ++i;
                continue;
            }
            break;
        }
        current_.kind = Tok::String;
        current_.text = std::move(value);
        pos_ = i + 1;
    }

    void lexOperator() {
        std::size_t len = 1;
        if (pos_ + 1 < text_.size()) {
            const std::string_view two = text_.substr(pos_, 2);
            // Two characters are tried before one, or "<=" would split into "<" and "=". In A<-5
            // the pair "<-" is no operator, so "<" stands alone and -5 is read as the number.
            if (two == "<>" || two == "<=" || two == ">=") len = 2;
        }
        current_.kind = Tok::Op;
        current_.text = std::string(text_.substr(pos_, len));
        pos_ += len;
    }

    // Scans with a local index and moves pos_ at the end, so the source text can be cut out whole.
    // A sign, a $, a decimal point and an exponent are optional: "-$1.5e3", "5." and ".5" pass,
    // while "." fails for want of a digit.
    void lexNumber() {
        std::size_t i = pos_;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i]))) ++i;
            return i > from;
        };
        if (text_[i] == '-' || text_[i] == '+') ++i;
        if (i < text_.size() && text_[i] == '$') ++i;
        bool any = digits();
        if (i < text_.size() && text_[i] == '.') {
            ++i;
            any = digits() || any;
        }
        if (any && i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
            ++i;
            if (i < text_.size() && (text_[i] == '-' || text_[i] == '+')) ++i;
            // An exponent without digits, as in "1e" or "2e+", makes the whole number invalid.
            if (!digits()) any = false;
        }
        // A name character right after the digits spoils the number, so "12abc" is refused whole
        // rather than read as 12 and a name. The loop below just widens the excerpt for the
        // message.
        if (!any || (i < text_.size() && nameChar(text_[i]))) {
            while (i < text_.size() && (nameChar(text_[i]) || text_[i] == '.')) ++i;
            std::string message = "'";
            message += text_.substr(pos_, std::max<std::size_t>(i - pos_, 1));
            fail(message + "' is not a number");
        }
        current_.kind = Tok::Number;
        current_.text = std::string(text_.substr(pos_, i - pos_));
        pos_ = i;
    }

    void lexWord() {
        std::size_t i = pos_;
        while (i < text_.size() && nameChar(text_[i])) ++i;
        const std::string_view word = text_.substr(pos_, i - pos_);
        // Whole words are compared, whatever their case: "Order" stays a name although it starts
        // with OR.
        current_.kind = equalNoCase(word, "AND")    ? Tok::And
                        : equalNoCase(word, "OR")   ? Tok::Or
                        : equalNoCase(word, "LIKE") ? Tok::Like
                                                    : Tok::Name;
        current_.text = std::string(word);
        pos_ = i;
    }

    std::string_view text_;
    const std::vector<std::string>& fields_;
    std::size_t pos_ = 0;
    Token current_;
    int depth_ = 0;
};

bool compareResult(Op op, int cmp) {
    switch (op) {
    case Op::Eq: return cmp == 0;
    case Op::Ne: return cmp != 0;
    case Op::Lt: return cmp < 0;
    case Op::Gt: return cmp > 0;
    case Op::Le: return cmp <= 0;
    case Op::Ge: return cmp >= 0;
    case Op::Like: break;
    }
    return false;
}

// The returned view points into buffer and holds until the buffer is next changed.
std::string_view foldInto(std::string& buffer, std::string_view text) {
    buffer.clear();
    appendFolded(buffer, text);
    return buffer;
}

bool likeMatches(const Clause& c, std::string_view value) {
    const std::string_view p = c.folded;
    switch (c.like) {
    case LikeKind::Equal: return value == p;
    // substr stops at the end of a shorter value, so the comparison fails by itself without a
    // length check.
    case LikeKind::Prefix: return value.substr(0, p.size()) == p;
    // The length must be checked first: with a value of 2 bytes and a pattern of 5, the unsigned
    // subtraction would wrap and substr would throw.
    case LikeKind::Suffix: return value.size() >= p.size() && value.substr(value.size() - p.size()) == p;
    case LikeKind::Contains: return value.find(p) != std::string_view::npos;
    }
    return false;
}

bool clauseMatches(const Clause& c, std::string_view raw, bool null) {
    if (null) return false;  // Null satisfies no comparison and no LIKE
    if (c.op != Op::Like && c.number) {
        const auto value = toNumber(raw);
        // Text that is no number fails a numeric clause whatever the operator, <> included.
        if (!value) return false;
        const int cmp = *value < *c.number ? -1 : *value > *c.number ? 1 : 0;
        return compareResult(c.op, cmp);
    }
    // Keeps its capacity between calls, which saves an allocation per text clause and row; one per
    // thread, so that parallel scans do not share it.
    thread_local std::string buffer;
    const std::string_view folded = foldInto(buffer, raw);
    if (c.op == Op::Like) return likeMatches(c, folded);
    // Compares the folded bytes, so order follows character codes and not a language's sorting
    // rules.
    const int cmp = folded.compare(c.folded);
    return compareResult(c.op, cmp);
}

}  // namespace

// These members are defined here, where Node is complete; unique_ptr<Node> cannot destroy its
// object where Node is only declared.
Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

Expression Expression::parse(std::string_view text, const std::vector<std::string>& fieldNames) {
    Expression e;
    e.root_ = std::make_unique<Node>();
    e.root_->groups = Parser(text, fieldNames).parse();

    // "Any of these fields contains the needle": every group one LIKE
    // '%needle%' clause, same needle, each field once.
    auto shape = std::make_unique<ContainsAny>();
    bool fits = true;
    for (const auto& group : e.root_->groups) {
        const Clause& c = group.front();
        // One odd clause keeps the filter out of this shape: a different needle, a second clause
        // in the group, a repeated field or a zero byte in the needle. A LIKE '%x%' OR B LIKE
        // '%x%' fits; with B LIKE 'x%' it does not, and matches() does the work.
        fits = fits && group.size() == 1 && c.op == Op::Like && c.like == LikeKind::Contains &&
               c.folded == e.root_->groups.front().front().folded && c.folded.find('\0') == std::string::npos &&
               std::find(shape->fields.begin(), shape->fields.end(), c.field) == shape->fields.end();
        if (!fits) break;
        shape->fields.push_back(c.field);
    }
    if (fits) {
        shape->foldedNeedle = e.root_->groups.front().front().folded;
        e.containsAny_ = std::move(shape);
    }
    return e;
}

// Stops at the first group whose clauses all hold.
bool Expression::matches(const std::vector<std::string_view>& values, const std::vector<bool>& isNull) const {
    for (const auto& group : root_->groups) {
        const bool all = std::all_of(group.begin(), group.end(), [&](const Clause& c) {
            const auto i = static_cast<std::size_t>(c.field);
            // A field index beyond the row's values makes the clause fail. An isNull shorter than
            // the values counts the remaining fields as not Null.
            return i < values.size() && clauseMatches(c, values[i], i < isNull.size() && isNull[i]);
        });
        if (all) return true;
    }
    return false;
}

const Expression::ContainsAny* Expression::containsAny() const { return containsAny_.get(); }

}  // namespace filter
