#pragma once

#include <QString>

#include <functional>

// One program per user session: the program that runs answers every later
// start through a local socket in the user's own runtime folder, and a later
// start that reaches it ends without doing anything of its own. A socket left
// by a program that died answers nothing and stops no start.
namespace OneProgram {
// Claims the session: true when no other program runs in it, and `again` is
// then called each time a later start reaches this one. False when another
// runs; it has been told, and this start is to end. Main thread, once the
// application object exists.
bool claim(std::function<void()> again);
// What a start that found another running says on its way out.
QString endingWords();
}  // namespace OneProgram
