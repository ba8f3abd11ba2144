#pragma once

#include <QString>

// Where the AppleScript command-line runner lies. Any thread.
namespace Runner {
// /usr/bin/osascript; the stage's runner beside this program while the stage is on;
// or the one a test handed in.
QString osascript();
// An empty path goes back to the default.
void setOsascriptForTesting(const QString& path);
}  // namespace Runner
