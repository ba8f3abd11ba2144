#pragma once

#include <QString>

#include <functional>

// One program per user session: the program that runs answers every later
// start through a local socket in the user's own runtime folder, and a later
// start that reaches it ends without doing anything of its own. A socket left
// by a program that died answers nothing and stops no start; one that some
// program listens on is never taken over. A start that cannot make its socket
// runs holding the start lock, which later starts wait on and end.
namespace OneProgram {
enum class Claim {
    ours,        // no other program runs in the session: this one does
    told,        // another runs and took this start, which is to end
    unanswered,  // another runs, or starts, and did not answer in time: this start is to end
};
// Claims the session; when it is this program's, `again` is called each time a
// later start reaches it. A start waits on another program at most 2 s in all.
// Main thread, once the application object exists.
Claim claim(std::function<void()> again);
// What a start that found another running says on its way out: it was told,
// or it did not answer.
QString endingWords();
QString unansweredWords();
}  // namespace OneProgram
