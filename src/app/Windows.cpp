#include "app/Windows.h"

#include "platform/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHash>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// Watches every kept window close. The closing window still counts as visible
// while its close event runs, so the decision waits one turn of the loop.
class WindowCloser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) QTimer::singleShot(0, qApp, [] { Windows::lastClosed(); });
        return QObject::eventFilter(watched, event);
    }
};

// A kept window: titled and closable only, as large as its content asks.
// Closed, it holds no content: the next showing builds its own, and what the
// last one held (web pages among it) is let go meanwhile.
class HostWindow : public QWidget {
public:
    HostWindow()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void setContent(QWidget* fresh) {
        dropContent();
        content = fresh;
        layout()->addWidget(fresh);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) dropContent();
    }

    // Content that grows (the settings window's map) grows down from where the
    // window stood at its smaller size; content built larger for a showing
    // again takes the place of a smaller one while the window is hidden. Either
    // way the window moves up and in so that all of it, frame and title bar
    // included, stays on its screen.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        keepOnScreen();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (isVisible()) keepOnScreen();
    }
    // A window manager tells the size of its frame only once it has framed the
    // window, which may be after the window grew.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        if (isVisible() && learnFrame()) keepOnScreen();
    }

private:
    void dropContent() {
        if (!content) return;
        // Later: the content may be the sender of the call that got here.
        layout()->removeWidget(content);
        content->hide();
        content->deleteLater();
        content = nullptr;
    }

    // Takes the frame's margins when the window system knows them; true when
    // they are new.
    bool learnFrame() {
        const QRect outer = frameGeometry(), inner = geometry();
        const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                               outer.bottom() - inner.bottom());
        if (margins.isNull() || margins == frame) return false;
        frame = margins;
        return true;
    }

    void keepOnScreen() {
        if (!screen()) return;
        learnFrame();
        const QRect room = screen()->availableGeometry();
        const QRect outer = geometry().marginsAdded(frame);
        QRect placed = outer;
        placed.moveRight(std::min(placed.right(), room.right()));
        placed.moveBottom(std::min(placed.bottom(), room.bottom()));
        placed.moveLeft(std::max(placed.left(), room.left()));
        placed.moveTop(std::max(placed.top(), room.top()));
        if (placed.topLeft() != outer.topLeft()) move(pos() + (placed.topLeft() - outer.topLeft()));
    }

    QPointer<QWidget> content;
    QMargins frame;  // the window manager's frame around the window, once known
};

// Never destroyed, like the windows it keeps: nothing at exit finds them gone.
QHash<QString, QPointer<HostWindow>>& kept() {
    static auto* windows = new QHash<QString, QPointer<HostWindow>>;
    return *windows;
}

WindowCloser* closer() {
    static WindowCloser* one = new WindowCloser(qApp);
    return one;
}

void centre(QWidget* window) {
    window->adjustSize();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace

void Windows::show(const QString& key, const QString& title, const std::function<QWidget*()>& content) {
    HostWindow* window = kept().value(key);
    if (window) {
        // The kept window keeps its title, size and place.
        window->setContent(content());
    } else {
        window = new HostWindow;
        window->setContent(content());
        window->setWindowTitle(title);
        window->installEventFilter(closer());
        kept().insert(key, window);
        centre(window);  // only when made, so that it opens again where the user left it
    }
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    Application::activate(false);
    window->show();
    window->raise();
    window->activateWindow();
}

void Windows::close(const QString& key) {
    if (HostWindow* window = kept().value(key)) window->close();
}

bool Windows::anyOpen() {
    const auto& windows = kept();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QPointer<HostWindow>& window) { return window && window->isVisible(); });
}

void Windows::lastClosed() {
    if (!anyOpen()) Application::setActivationPolicy(Application::ActivationPolicy::accessory);
}
