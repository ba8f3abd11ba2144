#pragma once

// The session ends the program with a signal (at log-out, or a terminal's
// Ctrl-C): it then leaves its event loop as Quit makes it, and what it clears
// as it ends (its sockets) is cleared. Once the application object exists.
namespace Ending {
void onSignals();
}
