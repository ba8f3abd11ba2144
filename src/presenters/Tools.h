#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a command-line tool and gives its standard output; standard error is
// discarded, the exit status is not looked at. Empty when it will not start.
// Blocks until the tool has ended. With `maxBytes` given, a tool whose output
// grows past it is stopped and the answer is empty, so that a hostile input
// (a zip bomb) cannot fill the memory.
QByteArray runTool(const QString& path, const QStringList& arguments, qint64 maxBytes = -1);

// The item's modification date; the distant past when it is missing or unreadable.
Date modificationDate(const QString& path);
