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
    std::vector<ShownBox> boxes;

private:
    MessageSink* previous_;
};
