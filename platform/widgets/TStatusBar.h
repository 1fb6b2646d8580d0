#pragma once
// Status bar of fixed-width panels drawn by the owner: every paint raises
// DrawPanel for each panel with its index and rectangle.
#include <QRect>
#include <QWidget>
#include <vector>

class TStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    void setPanelWidths(const std::vector<int>& widths);
    QRect panelRect(int index) const;
    int panelCount() const;
signals:
    void DrawPanel(int index, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> widths_;
};
