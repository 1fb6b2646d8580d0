#pragma once
// Records the boxes that would have been shown, while installed.
#include "Messages.h"

#include <vector>

struct ShownBox {
    MessageKind kind;
    QString caption;
    QString text;
};

class RecordingSink final : public MessageSink {
public:
    RecordingSink() { previous_ = setMessageSink(this); }
    ~RecordingSink() override { setMessageSink(previous_); }
    void show(MessageKind kind, const QString& caption, const QString& text) override {
        boxes.push_back({kind, caption, text});
    }
    // Questions are recorded like the other boxes and answered with answer.
    bool ask(const QString& caption, const QString& text) override {
        boxes.push_back({MessageKind::Question, caption, text});
        return answer;
    }
    std::vector<ShownBox> boxes;
    bool answer = false;

private:
    MessageSink* previous_;
};
