#include "Messages.h"

#include "TApplication.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

// Shows real modal boxes; replaced by tests through setMessageSink.
struct BoxSink final : MessageSink {
    void show(MessageKind kind, const QString& caption, const QString& text) override {
        QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                        caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
    bool ask(const QString& caption, const QString& text) override {
        return QMessageBox::question(QApplication::activeWindow(), caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
};

BoxSink boxSink;
MessageSink* currentSink = &boxSink;

}  // namespace

QString MessageCaption() {
    if (Application && !Application->Title().isEmpty())
        return Application->Title();
    return QGuiApplication::applicationDisplayName();
}

MessageSink* setMessageSink(MessageSink* sink) {
    MessageSink* previous = currentSink == &boxSink ? nullptr : currentSink;
    currentSink = sink ? sink : &boxSink;
    return previous;
}

void ShowMessage(const QString& text) {
    currentSink->show(MessageKind::Information, MessageCaption(), text);
}

bool AskQuestion(const QString& text) {
    return currentSink->ask(MessageCaption(), text);
}

QString errorBoxText(const QString& message) {
    if (message.isEmpty() || message.back() <= QChar(u'.'))
        return message;
    return message + u'.';
}

void ShowErrorBox(const QString& message) {
    currentSink->show(MessageKind::Error, MessageCaption(), errorBoxText(message));
}

void Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}
