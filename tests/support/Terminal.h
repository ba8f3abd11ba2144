#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

// Runs one test of this test program in a child process whose controlling
// terminal and standard input are a fresh pseudo-terminal that nobody types
// into: a child of it that asks at the terminal waits there for good. The test
// is named in full ("Suite.DISABLED_Name": disabled, so that it runs only here)
// and gets the variables given. Answers the child's exit status (0 when the test
// passed), or nothing when it had not ended within the time; it is then killed.
namespace Terminal {
std::optional<int> runTest(const QString& test, const QList<QPair<QByteArray, QByteArray>>& environment,
                           std::chrono::milliseconds within);

// Whether this process has a controlling terminal.
bool isControlling();

// A program killed while a child of its runs: the test named (disabled, as
// above) starts a child process that writes its own id to leftBehindFile(),
// then calls endLeavingItBehind(). Succeeds when that child is gone within 10 s.
testing::AssertionResult nothingLeftBehindBy(const QString& test);
// In that test: the file the child writes its id to; empty when run alone.
QString leftBehindFile();
// Waits until the child has written its id, then ends this process at once,
// as a killed program does, without stopping anything.
[[noreturn]] void endLeavingItBehind();
}  // namespace Terminal
