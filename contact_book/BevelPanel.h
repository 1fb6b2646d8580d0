#pragma once
// A panel framed by two one-pixel bevels: the outer one lowered, the inner
// one raised, as the About box's frame is drawn.
#include <QFrame>

class BevelPanel : public QFrame {
    Q_OBJECT
public:
    explicit BevelPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
