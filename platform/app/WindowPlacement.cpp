#include "WindowPlacement.h"

#include "FrameExtents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// How long after showing a window its frame may still arrive.
constexpr int kSettleMs = 2000;
constexpr int kPollMs = 50;
// A window manager that keeps its own placement is not fought for long.
constexpr int kMaxMoves = 3;

QMargins frameOf(QWidget* window) {
    QWindow* handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// The frame another visible window of the program has: the best guess for a
// window the window manager has not framed yet.
QMargins borrowedFrame(QWidget* window) {
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !other->isMinimized())
            if (const QMargins m = frameOf(other); !m.isNull()) return m;
    return {};
}

QScreen* screenOf(QWidget* window) { return window->screen() ? window->screen() : QGuiApplication::primaryScreen(); }

// Where the frame's top-left corner goes for the window to sit centred; a
// window larger than the free area keeps its top-left corner on the screen.
QPoint centredFramePosition(QWidget* window, const QMargins& frame) {
    QScreen* screen = screenOf(window);
    if (!screen) return window->pos();
    const QRect free = screen->availableGeometry();
    QRect outer = QRect(QPoint(0, 0), window->size()).marginsAdded(frame);
    outer.moveCenter(free.center());
    outer.moveTopLeft(QPoint(std::max(outer.left(), free.left()), std::max(outer.top(), free.top())));
    return outer.topLeft();
}

const QString kFitAreaName = QStringLiteral("screenFitArea");

// Moves the window's controls, at their places, onto a page of the window's
// size inside a scroll area that fills the window. The tab order stays: the
// controls never leave the window.
QScrollArea* wrapInScrollArea(QWidget* window) {
    const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    auto* area = new QScrollArea(window);
    area->setObjectName(kFitAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setFixedSize(window->size());
    area->setWidget(page);
    for (QWidget* control : controls) {
        if (control->isWindow()) continue;
        const QRect place = control->geometry();
        const bool shown = !control->isHidden();
        control->setParent(page);
        control->setGeometry(place);
        control->setVisible(shown);
    }
    area->show();
    return area;
}

// A window of fixed size laid out by hand that is larger than its screen's
// free area (a small screen at a large scale) is made to fit, its controls
// scrolled; one that fits is left as it is.
void fitToScreen(QWidget* window, const QMargins& frame) {
    QScreen* screen = screenOf(window);
    auto* area = window->findChild<QScrollArea*>(kFitAreaName, Qt::FindDirectChildrenOnly);
    const bool fixed = window->minimumSize() == window->maximumSize() && !window->layout();
    if (!screen || (!area && !fixed)) return;
    const QSize content = area ? area->widget()->size() : window->size();
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    if (!area && content.width() <= room.width() && content.height() <= room.height()) return;
    if (!area) area = wrapInScrollArea(window);
    // A scroll bar along one side takes room from the other.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    QSize wanted = content;
    if (content.width() > room.width()) wanted.rheight() += bar;
    if (content.height() > room.height()) wanted.rwidth() += bar;
    window->setFixedSize(wanted.boundedTo(room));
    area->setGeometry(window->rect());
}

// Watches a freshly shown window until the window manager has framed it and
// moves it, if need be, so that its real frame is centred.
class FrameWatch final : public QObject {
public:
    explicit FrameWatch(QWidget* window) : QObject(window), window_(window) {
        clock_.start();
        timer_.setInterval(kPollMs);
        connect(&timer_, &QTimer::timeout, this, &FrameWatch::check);
        timer_.start();
    }

private:
    void check() {
        if (!window_ || !window_->isVisible() || clock_.elapsed() > kSettleMs || moves_ >= kMaxMoves) {
            deleteLater();
            return;
        }
        QWindow* handle = window_->windowHandle();
        const QMargins frame = frameOf(window_);
        if (!handle || frame.isNull()) return;  // not framed yet
        fitToScreen(window_, frame);
        const QPoint wanted = centredFramePosition(window_, frame);
        if (handle->framePosition() == wanted) {
            deleteLater();
            return;
        }
        window_->setGeometry(QRect(wanted + QPoint(frame.left(), frame.top()), window_->size()));
        ++moves_;
    }

    QPointer<QWidget> window_;
    QTimer timer_;
    QElapsedTimer clock_;
    int moves_ = 0;
};

void centreOnScreen(QWidget* window) {
    QMargins frame = frameOf(window);
    // Asked for before the window is mapped, so that it opens where it stays.
    if (frame.isNull()) frame = requestFrameExtents(window);
    if (frame.isNull()) frame = borrowedFrame(window);
    fitToScreen(window, frame);
    // The client area's place: Qt cannot place a frame it does not know yet.
    const QPoint client = centredFramePosition(window, frame) + QPoint(frame.left(), frame.top());
    window->setGeometry(QRect(client, window->size()));
    new FrameWatch(window);
}

// Sees the window's first show the program asks for; a spontaneous one (the
// window manager restoring it) does not count.
class FirstShow final : public QObject {
public:
    FirstShow(QWidget* window, std::function<void()> andThen)
        : QObject(window), window_(window), andThen_(std::move(andThen)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            window_->removeEventFilter(this);
            centreOnScreen(window_);
            if (andThen_) andThen_();
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    std::function<void()> andThen_;
};

}  // namespace

void centreOnFirstShow(QWidget* window, std::function<void()> andThen) { new FirstShow(window, std::move(andThen)); }
