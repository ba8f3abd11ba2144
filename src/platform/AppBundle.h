#pragma once

#include <QString>

// The running program as a thing that can be copied, and where this user's
// programs are installed.
namespace AppBundle {
// The running program: the application bundle on macOS, the executable on Linux.
QString path();
// The folder of installed programs: /Applications on macOS, ~/.local/bin on Linux.
QString appsFolder();
// Where the installed copy of the product lies: "/Applications/Orvane.app" on
// macOS, "~/.local/bin/orvane" on Linux.
QString appsPath(const QString& product);

// Tests: the path of the running program; empty restores the real one.
void setPathForTesting(const QString& path);
}  // namespace AppBundle
