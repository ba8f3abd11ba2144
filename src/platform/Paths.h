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
// The user's own runtime folder, which only the user owns and reaches, for
// the program's sockets and passing files: $XDG_RUNTIME_DIR when it is that,
// else one the program makes for the user in the temporary folder, or in the
// user's cache folder when another user holds that name; one of these found
// open to others is closed again, and what others put in it goes, or is set
// aside under a hidden name. Empty when none can be made.
QString runtime();
// `name` inside `folder`, with one slash between them whatever the folder ends in.
QString join(QString folder, const QString& name);
}  // namespace Paths
