#include "app/Windows.h"

#include <QApplication>
#include <QWidget>

bool Windows::anyOpen() {
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* window) { return window->isVisible() && window->isWindow(); });
}

// The settings window is not built yet; until it is, there is nothing to show.
void SettingsWindow::show() {}
