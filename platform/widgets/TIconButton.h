#pragma once
// A push button with its icon at the left, placed by margins from the left
// and top edges, and the caption centred in the space right of the icon.
#include "TButton.h"

class TIconButton : public TButton {
    Q_OBJECT
public:
    explicit TIconButton(QWidget* parent = nullptr);
    TIconButton(const QString& text, QWidget* parent = nullptr);

    void setIconMargins(int left, int top);
    int iconLeftMargin() const { return left_; }
    int iconTopMargin() const { return top_; }
    // Where the icon is drawn, in widget coordinates.
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int left_ = 0;
    int top_ = 0;
};
