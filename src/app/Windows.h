#pragma once

#include <QString>

#include <functional>

class QWidget;

// The program's own windows, one per key, kept for the life of the process and
// reused whenever their key is shown again.
namespace Windows {
// Shows the window of that key with freshly built content.
void show(const QString& key, const QString& title, const std::function<QWidget*()>& content);
// Closes the window of that key, which stays kept; nothing when there is none.
void close(const QString& key);
// True while any kept window is visible.
bool anyOpen();
// Back to a menu-bar-only program when no kept window is visible.
void lastClosed();
}  // namespace Windows

namespace SettingsWindow {
void show();
}

namespace RoomsWindow {
void show();
}
