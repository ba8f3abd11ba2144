#pragma once

// What the program does once its application object exists.
namespace Startup {
void run();
// Another start of the program reached this one: it goes on as it was, and,
// as at its own start, shows its settings when it is not set up.
void again();
}  // namespace Startup
