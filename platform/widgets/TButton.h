#pragma once
// The platform's push button: Enter pressed while it has the focus presses
// it, in any window (Qt's buttons do that only inside dialogs, and only
// through the dialog's default button). Space works as usual.
#include <QPushButton>

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);
    explicit TButton(const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
