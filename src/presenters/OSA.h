#pragma once

#include "service/ScriptError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// AppleScript through the command-line runner, for the long reads.
namespace OSA {

// How one run of the runner ended.
struct Ended {
    std::optional<QString> wouldNotStart;  // the start error's description
    bool timedOut = false;                 // ended by the time limit
    bool exitedNonZero = false;            // a non-zero status, or a signal other than the time limit's
    int status = 0;                        // the exit status, or the signal's number
    QByteArray output;                     // empty when the output was not kept
    QByteArray error;
};

// Runs the script, read from standard input, with the arguments after "-"; the
// runner is ended once the steady clock has passed the time limit in seconds.
// Blocks until it has ended: any thread but the main one.
Ended run(const QString& script, const QStringList& args, double timeout, bool keepOutput = true);

// The run as its text, or as an error with the number that ends the runner's
// error text. Any thread but the main one.
Result<QString> runNow(const QString& script, const QStringList& args, double timeout);
}  // namespace OSA
