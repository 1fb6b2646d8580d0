#include "CsvReader.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "CsvColumns.h"
#include "TextLines.h"

using namespace exchange;

namespace {

// Splits the text into records, one per call of next(). Position and line number carry over
// between calls, and the text is only viewed, so it must outlive the reader.
class RecordReader {
public:
    RecordReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

    // The next record's fields; false at the end. `line` is where it starts.
    bool next(std::vector<std::string>& fields, std::size_t& line) {
        // A line break at the very end leaves nothing to read, so "a,b" with or without one is a
        // single record.
        if (pos_ >= text_.size()) return false;
        line = line_;
        // Starting with one empty field makes n separators give n + 1 fields: "a,,b" gives three,
        // "a," gives two, and a blank line gives one empty field.
        fields.assign(1, std::string());
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // A quote opens a quoted field only as its first character; in 5"x it is ordinary
            // text.
            if (c == '"' && fields.back().empty() && !quotedBefore_) {
                readQuoted(fields.back());
            } else if (c == separator_) {
                ++pos_;
                fields.emplace_back();
                quotedBefore_ = false;
            } else if (c == '\r' || c == '\n') {
                endLine();
                break;
            } else if (quotedBefore_) {
                // Even a space between the closing quote and the separator ends up here.
                failAt(line_, "text after a closing quote; a quote inside a quoted field is written twice (\"\").");
            } else {
                fields.back() += c;
                ++pos_;
            }
        }
        // Without this, a record ending in a quoted field would make the next one fail at its
        // first character.
        quotedBefore_ = false;
        return true;
    }

private:
    void endLine() {
        // CR LF, a lone CR and a lone LF each count as one line end.
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }

    // Expects pos_ on the opening quote and leaves it just behind the closing one. A doubled quote
    // yields one: "a ""b""" is read as a "b".
    void readQuoted(std::string& field) {
        // A missing closing quote is noticed only at the end of the text, so the message names the
        // line where the field began.
        const std::size_t openedOn = line_;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) failAt(openedOn, "a quoted field begun on this line never ends.");
            const char c = text_[pos_];
            if (c == '"') {
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                    field += '"';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                quotedBefore_ = true;
                return;
            }
            // Line breaks stay in the field. The CR of a CR LF pair is not counted, because its LF
            // will be.
            if (c == '\n' || (c == '\r' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n'))) ++line_;
            field += c;
            ++pos_;
        }
    }

    std::string_view text_;
    char separator_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    bool quotedBefore_ = false;
};

// The separator the header row uses more: ',' unless it has more ';'.
char separatorOf(std::string_view text) {
    // Separators within quotes do not count, and a doubled quote flips the state twice, leaving it
    // unchanged. A tie, as in a header with one column, gives ','.
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            commas += c == ',', semicolons += c == ';';
    }
    return semicolons > commas ? ';' : ',';
}

struct Layout {
    std::vector<CsvColumn> columns;
    std::vector<std::size_t> inOrder;  // the known columns in the table's order
};

// A counting sort, stable and linear: the orders are the few rows of the
// table of names.
std::vector<std::size_t> knownInOrder(const std::vector<CsvColumn>& columns) {
    std::vector<std::size_t> starts;
    for (const CsvColumn& column : columns) {
        if (column.target == CsvTarget::None) continue;
        if (starts.size() < std::size_t(column.order) + 2) starts.resize(std::size_t(column.order) + 2);
        ++starts[std::size_t(column.order) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    std::vector<std::size_t> order(starts.empty() ? 0 : starts.back());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].target != CsvTarget::None) order[starts[std::size_t(columns[i].order)]++] = i;
    }
    return order;
}

Layout layoutOf(const std::vector<std::string>& header) {
    Layout layout;
    bool any = false;
    for (const std::string& name : header) {
        layout.columns.push_back(csvColumnOf(trimmed(name)));
        any |= layout.columns.back().target != CsvTarget::None;
    }
    if (!any)
        failAt(1,
               "the header row names none of the columns firstname, lastname, address and phone "
               "(nor First Name, Last Name, Phone, Address and the like); is this a CSV file of contacts?");
    layout.inOrder = knownInOrder(layout.columns);
    return layout;
}

// Cells of one field in the table's order; a lone one is moved out.
using Cells = std::vector<std::pair<const CsvColumn*, std::string*>>;

Cells cellsOf(const Layout& layout, std::vector<std::string>& fields, CsvTarget target) {
    Cells cells;
    for (const std::size_t i : layout.inOrder) {
        if (layout.columns[i].target == target) cells.emplace_back(&layout.columns[i], &fields[i]);
    }
    return cells;
}

// A lone column of ours keeps its text exactly; parts are trimmed and joined.
std::string joined(const Cells& cells, std::string_view separator, bool skipRepeats = false) {
    if (cells.size() == 1) return std::move(*cells.front().second);
    std::string out;
    std::unordered_set<std::string_view> seen;
    for (const auto& [column, text] : cells) {
        const std::string_view part = trimmed(*text);
        if (skipRepeats && !seen.insert(part).second) continue;
        appendPart(out, part, separator);
    }
    return out;
}

std::string addressOf(const Layout& layout, std::vector<std::string>& fields) {
    std::map<int, Cells> groups;
    for (const auto& cell : cellsOf(layout, fields, CsvTarget::Address)) groups[cell.first->group].push_back(cell);
    for (const auto& [group, cells] : groups) {
        std::string address = joined(cells, ", ");
        if (!trimmed(address).empty() || groups.size() == 1) return address;
    }
    return {};
}

// Takes the fields' texts: a big field is moved, not copied.
ContactRecord contactOf(const Layout& layout, std::vector<std::string>& fields) {
    ContactRecord contact;
    contact.firstname = joined(cellsOf(layout, fields, CsvTarget::FirstName), " ");
    contact.lastname = joined(cellsOf(layout, fields, CsvTarget::LastName), " ");
    if (contact.firstname.empty() && contact.lastname.empty()) {
        const std::string full = joined(cellsOf(layout, fields, CsvTarget::FullName), " ");
        std::string organisation = joined(cellsOf(layout, fields, CsvTarget::Organisation), " ");
        // A company's row: its name whole, also where the full name repeats it.
        if (!trimmed(organisation).empty() && (trimmed(full).empty() || trimmed(full) == trimmed(organisation)))
            contact.lastname = trimmed(organisation);
        else
            splitFullName(full, contact.firstname, contact.lastname);
    }
    contact.address = addressOf(layout, fields);
    contact.phone = joined(cellsOf(layout, fields, CsvTarget::Phone), ", ", true);
    if (contact.phone.find(":::") != std::string::npos) {
        std::string listed;
        appendPhones(listed, contact.phone);
        contact.phone = std::move(listed);
    }
    return contact;
}

// Nothing is trimmed here, so a space kept from a lone column counts as content.
bool blank(const ContactRecord& c) {
    return c.firstname.empty() && c.lastname.empty() && c.address.empty() && c.phone.empty();
}

// Takes off the apostrophe our writer puts before a text a spreadsheet would
// take for a formula; any other apostrophe is the text's own.
void removeFormulaGuard(std::string& field) {
    if (field.starts_with('\'') && needsFormulaGuard(std::string_view(field).substr(1))) field.erase(0, 1);
}

}  // namespace

ReadSummary readCsv(std::string_view text, const ContactSink& sink) {
    text = withoutBom(text);
    ReadSummary summary;
    RecordReader records(text, separatorOf(text));
    std::vector<std::string> fields;
    std::size_t line = 0;
    if (!records.next(fields, line)) return summary;
    const Layout layout = layoutOf(fields);
    while (records.next(fields, line)) {
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        while (fields.size() > layout.columns.size() && fields.back().empty())
            fields.pop_back();  // a separator at the end of each row, as some programs write
        if (fields.size() > layout.columns.size())
            failAt(line, std::to_string(fields.size()) + " fields where the header row has " +
                             std::to_string(layout.columns.size()) + ".");
        for (std::string& field : fields) {
            if (!isUtf8(field)) failAt(line, "the text is not UTF-8.");
            removeFormulaGuard(field);
        }
        fields.resize(layout.columns.size());
        ContactRecord contact = contactOf(layout, fields);
        if (blank(contact)) {
            ++summary.skipped;
            continue;
        }
        sink(std::move(contact));
        ++summary.contacts;
    }
    return summary;
}
