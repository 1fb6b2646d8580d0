/*
 * Builds random user steps from a seeded generator and turns a step into readable text. randomStep
 * chooses a kind by weight from the model's row count, then the search and dialog helpers fill it
 * in, often with pieces of stored text. The model is only read here: a step describes input, and
 * its effect has to be applied elsewhere. The order of the Rng draws matters, since adding,
 * dropping or swapping one changes the steps a seed gives from there on.
 */
#include "JourneySteps.h"

#include <QStringList>
#include <algorithm>
#include <Qt>

#include "JourneyModel.h"

namespace {

QString quoted(const QString& text) {
    // The number is filled in before the text, so a "%1" inside the text is not taken for a place
    // marker.
    if (text.size() > 40) return QStringLiteral("<%1 characters: \"%2...\">").arg(text.size()).arg(text.left(12));
    QString shown;
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            shown += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The switch has no default, so a compiler can warn when a new Ending lacks a name here.
const char* endingName(Step::Ending e) {
    switch (e) {
    case Step::Ending::Ok: return "OK";
    case Step::Ending::Cancel: return "Cancel";
    case Step::Ending::CloseBox: return "close box";
    }
    return "?";
}

// A dash is a box left alone, while a pair of quotes with nothing between them is a box that gets
// emptied.
QString boxesText(const Step& s) {
    QStringList parts;
    for (const auto& box : s.boxes) parts << (box ? quoted(*box) : QStringLiteral("-"));
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']') +
           (s.typedIntoBoxes ? QStringLiteral(" typed") : QString());
}

// Characters a user of this program types: Latin letters with accents in
// both cases, Greek with its final sigma, quotes and the characters a
// LIKE pattern might treat specially.
const QString kAlphabet = QStringLiteral("aeolnrsAEOLN äÄöÖüÜßéÉłŁåÅñσΣς'\"_[#?-.,1059");

// Gives 1 to maxLength characters. Each character of the alphabet is a single UTF-16 unit, so
// indexing by unit cannot split one; an emoji added there would break that.
QString randomWord(Rng& rng, int maxLength) {
    QString word;
    const int length = 1 + rng.below(maxLength);
    for (int i = 0; i < length; ++i) word += kAlphabet[rng.below(int(kAlphabet.size()))];
    return word;
}

// At most n UTF-16 units, never half of a surrogate pair.
QString cut(const QString& text, int n) {
    // With n = 20 and a high surrogate at index 19, the result has 19 units, because its other
    // half would fall outside. A text longer than n needs n to be at least 1.
    if (text.size() <= n) return text;
    return text.left(text[n - 1].isHighSurrogate() ? n - 1 : n);
}

// A piece of a stored text, so that searches find something.
QString pieceOfSomeRow(Rng& rng, const JourneyModel& model) {
    if (model.rows().isEmpty()) return randomWord(rng, 3);
    const ModelRow& row = model.rows()[rng.below(int(model.rows().size()))];
    const QString text = JourneyModel::shown(row.fields[rng.below(4)]);
    // A line edit takes no control characters from the clipboard.
    const bool typeable = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
    // These fallbacks keep the step possible to enter by hand: an empty field has no piece to
    // give, and a replacement character may stand for bytes that could not be decoded.
    if (text.isEmpty() || !typeable || text.contains(QChar::ReplacementCharacter)) return randomWord(rng, 3);
    const int length = 1 + rng.below(std::min<int>(8, int(text.size())));
    // For a text of 5 units and a length of 3, the start is 0, 1 or 2, so the piece never runs
    // past the end.
    QString piece = text.mid(rng.below(int(text.size()) - length + 1), length);
    // A piece may begin or end in the middle of a surrogate pair; such a piece is dropped, not
    // repaired.
    if (piece.front().isLowSurrogate() || piece.back().isHighSurrogate()) return randomWord(rng, 3);
    // The upper-case variant makes the search depend on how letter case is matched, accented and
    // Greek letters included.
    return rng.chance(30) ? piece.toUpper() : piece;
}

QString searchText(Rng& rng, const JourneyModel& model) {
    switch (rng.below(10)) {
    case 0: return {};
    case 1: {
        const char* const odd[] = {"'", "''", "O'N", "\"", " ", "_", "[", "#", "?", "zqxj", "ẞ", "Σ", "ς"};
        return QString::fromUtf8(rng.pick(odd));
    }
    case 2: {
        // Wildcards at the ends are allowed; inside they are refused.
        const QString word = pieceOfSomeRow(rng, model);
        // With the word "abc", "%%1" becomes "%abc" and "%1%x" becomes "abc%x", whose wildcard is
        // inside. Three shapes have no "%1" and stay as they are; replace() accepts that, where
        // arg() would warn about a missing marker.
        const char* const shapes[] = {"%%1", "%1%", "%%1%", "*%1", "%1*", "%", "*", "%%", "%1%x", "a*%1"};
        return QString::fromLatin1(rng.pick(shapes)).replace(QLatin1String("%1"), word);
    }
    case 3:
    case 4: return randomWord(rng, 3);
    case 5: return QStringLiteral("no such ") + randomWord(rng, 4);
    default: return pieceOfSomeRow(rng, model);
    }
}

Step searchStep(Rng& rng, const JourneyModel& model) {
    // One draw decides the manner: 0 and 1 press Backspace, 2 to 5 paste, 6 to 9 type. It is made
    // before the text is drawn, so the order of draws does not hang on how arguments are
    // evaluated.
    const int how = rng.below(10);
    if (how < 2) {
        Step s = Step::search({}, Step::Typing::Backspaces);
        s.count = 1 + rng.below(4);
        return s;
    }
    return Step::search(searchText(rng, model), how < 6 ? Step::Typing::Paste : Step::Typing::Keys);
}

QString boxText(Rng& rng, const JourneyModel& model) {
    switch (rng.below(12)) {
    case 0: return {};
    case 1: {
        const char* const odd[] = {"O'Neil",   "\"quoted\"", "50% off", "a_b",     "*",      "  padded  ",
                                   "Ångström", "Łukasz",     "straße",  "ΣΊΣΥΦΟΣ", "日本語", "emoji 😀"};
        return QString::fromUtf8(rng.pick(odd));
    }
    case 2:
        // Far past a line edit's default limit of 32767 characters.
        if (rng.chance(15)) return QString(33000 + rng.below(70000), QChar(u'é')) + QStringLiteral("end");
        return randomWord(rng, 40);
    case 3: return pieceOfSomeRow(rng, model);
    default: return randomWord(rng, 12);
    }
}

Step dialogStep(Rng& rng, const JourneyModel& model, Step::Kind kind) {
    Step s;
    s.kind = kind;
    s.viaMenu = rng.chance(30);
    const int ending = rng.below(10);
    // Six in ten dialogs end with OK, two with Cancel and two with the close box.
    s.ending = ending < 6 ? Step::Ending::Ok : ending < 8 ? Step::Ending::Cancel : Step::Ending::CloseBox;
    if (rng.chance(10)) {
        const int keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape};
        s.strayKey = rng.pick(keys);
    }
    if (kind != Step::Kind::Delete) {
        for (auto& box : s.boxes) {
            // Edits change fewer boxes than inserts, so an edit often leaves some fields to keep
            // their old text. A box that is not drawn stays nullopt.
            if (rng.chance(kind == Step::Kind::Edit ? 40 : 70)) box = boxText(rng, model);
        }
        s.typedIntoBoxes = rng.chance(20);
        if (s.typedIntoBoxes) {
            for (auto& box : s.boxes) {
                // Without this cut, the long text from boxText could mean over 100000 single key
                // presses.
                if (box) box = cut(*box, 20);
            }
        }
    }
    return s;
}

}  // namespace

Step Step::search(const QString& text, Typing typing) {
    Step s;
    s.kind = Kind::Search;
    s.typing = typing;
    s.text = text;
    return s;
}

Step Step::click(int row) {
    Step s;
    s.kind = Kind::ClickRow;
    s.count = row;
    return s;
}

Step Step::insert(const std::array<std::optional<QString>, 4>& boxes, Ending ending) {
    Step s;
    s.kind = Kind::Insert;
    s.boxes = boxes;
    s.ending = ending;
    return s;
}

Step Step::edit(const std::array<std::optional<QString>, 4>& boxes, Ending ending) {
    // Takes over the boxes and ending from insert(); the kind must be set afterwards to replace
    // Insert.
    Step s = insert(boxes, ending);
    s.kind = Kind::Edit;
    return s;
}

Step Step::remove(Ending ending) {
    Step s;
    s.kind = Kind::Delete;
    s.ending = ending;
    return s;
}

Step Step::report(bool all) {
    Step s;
    s.kind = all ? Kind::ReportAll : Kind::ReportCurrent;
    return s;
}

QString Step::describe() const {
    QString via = viaMenu ? QStringLiteral(" (menu)") : QString();
    // Return and the keypad's Enter both print as Enter, so the text alone does not tell which of
    // them was pressed.
    if (strayKey) via += strayKey == Qt::Key_Escape ? QStringLiteral(" Esc") : QStringLiteral(" Enter");
    switch (kind) {
    case Kind::Search:
        if (typing == Typing::Backspaces) return QStringLiteral("search box: %1 x Backspace").arg(count);
        // Both values go into one arg() call, which substitutes in a single pass, so a typed "%2"
        // is printed as it is.
        return QStringLiteral("search box: %1 %2").arg(typing == Typing::Paste ? "paste" : "type", quoted(text));
    case Kind::ClickRow: return QStringLiteral("click grid row %1").arg(count);
    case Kind::GridKey: {
        const char* name = count == Qt::Key_Up     ? "Up"
                           : count == Qt::Key_Down ? "Down"
                           : count == Qt::Key_Home ? "Home"
                                                   : "End";
        return QStringLiteral("grid key %1%2").arg(ctrl ? "Ctrl+" : "", name);
    }
    case Kind::Insert: return QStringLiteral("insert%1 %2 %3").arg(via, boxesText(*this), endingName(ending));
    case Kind::Edit: return QStringLiteral("edit%1 %2 %3").arg(via, boxesText(*this), endingName(ending));
    case Kind::Delete: return QStringLiteral("delete%1 %2").arg(via, endingName(ending));
    case Kind::ReportAll: return QStringLiteral("report All%1").arg(via);
    case Kind::ReportCurrent: return QStringLiteral("report Current%1").arg(via);
    }
    return {};
}

Step randomStep(Rng& rng, const JourneyModel& model) {
    // The weights follow all stored rows, while clicks follow the rows in view, which a search may
    // have reduced.
    const int rows = int(model.rows().size());
    const int visible = int(model.view().size());
    // Keep the table between a handful and a few dozen rows.
    const int insertWeight = rows < 5 ? 30 : rows > 40 ? 4 : 14;
    // Inserts outweigh deletes 30 to 4 below 3 rows, and deletes outweigh inserts 30 to 4 above
    // 40, which pulls the table back from both ends.
    const int deleteWeight = rows > 40 ? 30 : rows < 3 ? 4 : 12;
    const struct {
        Step::Kind kind;
        int weight;
    } table[] = {
        {Step::Kind::Search, 26},           {Step::Kind::ClickRow, 12},     {Step::Kind::GridKey, 8},
        {Step::Kind::Insert, insertWeight}, {Step::Kind::Edit, 14},         {Step::Kind::Delete, deleteWeight},
        {Step::Kind::ReportAll, 2},         {Step::Kind::ReportCurrent, 2},
    };
    int total = 0;
    for (const auto& entry : table) total += entry.weight;
    int roll = rng.below(total);
    Step::Kind kind = Step::Kind::Search;
    for (const auto& entry : table) {
        // With 20 rows the weights add up to 90. A roll of 50 drops to 24, 12 and 4 past Search,
        // ClickRow and GridKey, and 4 is below Insert's 14, so Insert is taken. A roll is below
        // the total, so some entry always matches.
        if (roll < entry.weight) {
            kind = entry.kind;
            break;
        }
        roll -= entry.weight;
    }
    switch (kind) {
    case Step::Kind::Search: return searchStep(rng, model);
    // With nothing in view this still gives a click on row 0, so the runner has to cope with a row
    // that is not there.
    case Step::Kind::ClickRow: return Step::click(rng.below(std::max(visible, 1)));
    case Step::Kind::GridKey: {
        Step s;
        s.kind = kind;
        const int keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Home, Qt::Key_End};
        s.count = rng.pick(keys);
        // In Qt's table views plain Home and End move within the row; Ctrl makes them go to the
        // first or last row.
        s.ctrl = s.count == Qt::Key_Home || s.count == Qt::Key_End;
        return s;
    }
    case Step::Kind::ReportAll:
    case Step::Kind::ReportCurrent: {
        Step s = Step::report(kind == Step::Kind::ReportAll);
        s.viaMenu = rng.chance(50);
        return s;
    }
    default: return dialogStep(rng, model, kind);
    }
}
