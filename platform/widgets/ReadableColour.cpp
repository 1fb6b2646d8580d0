#include "ReadableColour.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kReadable = 4.5;

double luminance(const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto channel = [&](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(channel(from.redF(), to.redF())),
                            static_cast<float>(channel(from.greenF(), to.greenF())),
                            static_cast<float>(channel(from.blueF(), to.blueF())));
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableGray(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Halfway is gray; come back towards the text colour until it reads.
    for (double share = 0.5; share > 0; share -= 0.02) {
        const QColor gray = mixed(text, window, share);
        if (contrastRatio(gray, window) >= kReadable + 0.1) return gray;
    }
    return text;
}

QColor blackWhereReadable(const QPalette& palette) {
    const QColor black(Qt::black);
    return contrastRatio(black, palette.color(QPalette::Window)) >= kReadable ? black
                                                                              : palette.color(QPalette::WindowText);
}

void applyGrayText(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->property("grayText").toBool()) continue;
        QPalette palette = label->palette();
        const QWidget* under = label->parentWidget() ? label->parentWidget() : label;
        palette.setColor(QPalette::WindowText, readableGray(under->palette()));
        label->setPalette(palette);
    }
}
