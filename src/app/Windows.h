#pragma once

// The program's own windows.
namespace Windows {
// True while any of the program's windows is visible.
bool anyOpen();
}  // namespace Windows

namespace SettingsWindow {
// Brings up the settings window.
void show();
}  // namespace SettingsWindow
