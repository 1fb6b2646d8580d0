#include "WindowPlacement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
            if (const QMargins m = frameOf(other); !m.isNull())
                return m;
    return {};
}

// Where the frame's top-left corner goes for the window to sit centred.
QPoint centredFramePosition(QWidget* window, const QMargins& frame) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return window->pos();
    QRect outer = QRect(QPoint(0, 0), window->size()).marginsAdded(frame);
    outer.moveCenter(screen->availableGeometry().center());
    return outer.topLeft();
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
        if (!handle || frame.isNull())
            return;  // not framed yet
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

}  // namespace

void centreOnScreen(QWidget* window) {
    QMargins frame = frameOf(window);
    if (frame.isNull())
        frame = borrowedFrame(window);
    // The client area's place: Qt cannot place a frame it does not know yet.
    const QPoint client = centredFramePosition(window, frame) + QPoint(frame.left(), frame.top());
    window->setGeometry(QRect(client, window->size()));
    new FrameWatch(window);
}
