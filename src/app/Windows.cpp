#include "app/Windows.h"

#include "platform/Application.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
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
class HostWindow : public QWidget {
public:
    HostWindow()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void setContent(QWidget* fresh) {
        if (content) {
            // Later: the old content may be the sender of the call that got here.
            layout()->removeWidget(content);
            content->hide();
            content->deleteLater();
        }
        content = fresh;
        layout()->addWidget(fresh);
    }

protected:
    // Content that grows (the settings window's map) grows down from where the
    // window was centred at its smaller size: the window moves up and in so
    // that all of it stays on its screen, its title bar first.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (!isVisible() || !screen()) return;
        const QRect room = screen()->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveRight(std::min(frame.right(), room.right()));
        frame.moveBottom(std::min(frame.bottom(), room.bottom()));
        frame.moveLeft(std::max(frame.left(), room.left()));
        frame.moveTop(std::max(frame.top(), room.top()));
        if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
    }

private:
    QPointer<QWidget> content;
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
