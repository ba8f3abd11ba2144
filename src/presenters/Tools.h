#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The longest a tool may run; past it the tool is killed. Reading the largest
// picture member of a deck takes a few seconds.
constexpr std::chrono::milliseconds toolLimit = std::chrono::seconds(60);

// Runs a command-line tool and gives its standard output; standard error is
// discarded, the exit status is not looked at. The tool reads an empty standard
// input and has no controlling terminal. Empty when it will not start, or when
// it runs past `limit` (it is then killed). Blocks until the tool has ended.
// With `maxBytes` given, a tool whose output grows past it is stopped and the
// answer is empty, so that a hostile input (a zip bomb) cannot fill the memory.
QByteArray runTool(const QString& path, const QStringList& arguments, qint64 maxBytes = -1,
                   std::chrono::milliseconds limit = toolLimit);

// The item's modification date; the distant past when it is missing or unreadable.
Date modificationDate(const QString& path);
