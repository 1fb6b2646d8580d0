#pragma once
// The message boxes of the application and the one sink they go through, so
// tests can record what would be shown instead of blocking on a modal box.
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

enum class MessageKind { Information, Error, Question };

struct MessageSink {
    virtual ~MessageSink() = default;
    virtual void show(MessageKind kind, const QString& caption, const QString& text) = 0;
    // A yes/no question; true for yes. Sinks that cannot answer say no.
    virtual bool ask(const QString& caption, const QString& text) {
        show(MessageKind::Question, caption, text);
        return false;
    }
};

// Replaces the sink; returns the previous one. nullptr restores the boxes.
MessageSink* setMessageSink(MessageSink* sink);

// The caption every box of the program carries: the application title.
QString MessageCaption();

// Plain information box: application title as caption, one OK button.
void ShowMessage(const QString& text);

// Standard question box: application title as caption, Yes and No, No
// the default. True for Yes.
bool AskQuestion(const QString& text);

// Standard error box: application title as caption, critical icon, OK.
// A full stop is added unless the text ends in a character not greater than '.'
// or in a question mark.
void ShowErrorBox(const QString& message);
QString errorBoxText(const QString& message);

// The text with each overlong word (a host name or value of any length)
// cut in its middle, and the whole cut at a length a screen can show: a
// box wider than the screen shows nothing at all.
QString elidedForBox(const QString& text);

// Runs a handler; any exception that escapes is shown in the standard error
// box: the data layer's message as written, anything else as a plain
// sentence (out of memory, or a fault of the program).
void Guard(const std::function<void()>& handler);

// The handler guard every event binding goes through: a slot that runs its
// body through Guard. The body takes the signal's leading arguments or none
// (Qt drops the arguments a slot cannot take), so any body fits any signal.
template <class F>
auto guarded(F body) {
    return [body = std::move(body)](auto&&... args) requires std::is_invocable_v<const F&, decltype(args)...> {
        Guard([&] { body(std::forward<decltype(args)>(args)...); });
    };
}
