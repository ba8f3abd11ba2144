#pragma once

#include <QString>

// Where the program keeps things on this platform. Read from the environment at
// every call, so that a test's temporary home takes effect at once.
namespace Paths {
QString home();
// The folder under which support folders lie: on Linux $XDG_DATA_HOME
// (default ~/.local/share); on macOS ~/Library/Application Support.
QString supportRoot();
// The folder of the user-defaults files: $XDG_CONFIG_HOME (default ~/.config).
QString configRoot();
// `name` inside `folder`, with one slash between them whatever the folder ends in.
QString join(QString folder, const QString& name);
}  // namespace Paths
