#include "Messages.h"

#include "DataError.h"
#include "TApplication.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

// Shows real modal boxes; replaced by tests through setMessageSink. Texts
// are plain: they hold names, searches and files the user typed, which must
// show as typed and never as markup.
struct BoxSink final : MessageSink {
    void show(MessageKind kind, const QString& caption, const QString& text) override {
        QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    bool ask(const QString& caption, const QString& text) override {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        return box.exec() == QMessageBox::Yes;
    }
};

BoxSink boxSink;
MessageSink* currentSink = &boxSink;

}  // namespace

QString MessageCaption() {
    // Messages can be needed before the application object exists or has a title.
    if (Application && !Application->Title().isEmpty()) return Application->Title();
    return QGuiApplication::applicationDisplayName();
}

MessageSink* setMessageSink(MessageSink* sink) {
    MessageSink* previous = currentSink == &boxSink ? nullptr : currentSink;
    currentSink = sink ? sink : &boxSink;
    // Null stands for the built-in boxes, so passing the result back later restores the earlier
    // state. The sink is not owned and must outlive its use here.
    return previous;
}

void ShowMessage(const QString& text) {
    currentSink->show(MessageKind::Information, MessageCaption(), elidedForBox(text));
}

bool AskQuestion(const QString& text) { return currentSink->ask(MessageCaption(), text); }

namespace {

// Moves a cut off the middle of a surrogate pair.
qsizetype cutBefore(const QString& text, qsizetype at) {
    // May return one less than asked, so that both halves of a character outside the basic plane
    // stay on the same side.
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

}  // namespace

QString elidedForBox(const QString& text) {
    constexpr qsizetype kLongestWord = 120;
    constexpr qsizetype kKept = 50;  // at each end of an overlong word
    constexpr qsizetype kLongestText = 4000;
    const QChar ellipsis(0x2026);
    QString out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace()) ++end;
        if (end - start > kLongestWord) {
            // A word of 200 characters keeps its first and last 50 around the ellipsis, 101 in
            // all; one of exactly 120 stays whole.
            out += text.mid(start, cutBefore(text, start + kKept) - start);
            out += ellipsis;
            const qsizetype tail = cutBefore(text, end - kKept);
            out += text.mid(tail, end - tail);
        } else {
            out += text.mid(start, end - start);
        }
        while (end < text.size() && text[end].isSpace()) out += text[end++];
        start = end;
        // Checked after each word, so a very long text is not walked to its end.
        if (out.size() > kLongestText) {
            out.truncate(cutBefore(out, kLongestText));
            out += ellipsis;
            break;
        }
    }
    return out;
}

QString errorBoxText(const QString& message) {
    const QString text = elidedForBox(message);
    // A question ends a sentence too (libpq's hints end in one).
    if (text.isEmpty() || text.back() <= QChar(u'.') || text.back() == QChar(u'?')) return text;
    return text + u'.';
}

void ShowErrorBox(const QString& message) {
    currentSink->show(MessageKind::Error, MessageCaption(), errorBoxText(message));
}

void Guard(const std::function<void()>& handler) {
    try {
        // Handlers are tried in order, so a database error is shown in its own words before the
        // general branch can take it.
        handler();
    } catch (const EDatabaseError& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        // Only the data layer's messages are written for the user; the
        // library's own text is kept for whoever reads the program's output.
        qWarning("Unexpected exception: %s", e.what());
        ShowErrorBox(QString::fromStdString(userMessage(e, "finish this action")));
    } catch (...) {
        ShowErrorBox(QString::fromStdString(userMessage("finish this action")));
    }
}
