#pragma once

#include "presenters/ScriptError.h"

#include <QString>
#include <QStringList>

// AppleScript through the command-line runner, for the long reads.
namespace OSA {
// Runs the script with the arguments and a time limit in seconds; blocks until
// the runner has ended. Any thread but the main one.
Result<QString> runNow(const QString& script, const QStringList& args, double timeout);
}  // namespace OSA
