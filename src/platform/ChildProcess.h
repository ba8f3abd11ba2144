#pragma once

class QProcess;

// What every child process of the program runs without.
namespace ChildProcess {
// Set before start(): the child starts a session of its own, so it has no
// controlling terminal and no tool can stop to ask there (unzip asks for the
// password of an encrypted member on the terminal).
void leaveTerminal(QProcess& process);
}  // namespace ChildProcess
