#include "app/Windows.h"

#include <QApplication>
#include <QWidget>

// The window management is being built; until then no window is kept.
void Windows::show(const QString&, const QString&, const std::function<QWidget*()>&) {}
void Windows::close(const QString&) {}
void Windows::lastClosed() {}

bool Windows::anyOpen() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* window) { return window->isVisible() && window->isWindow(); });
}

void RoomsWindow::show() {}
