#pragma once

#include <QJsonObject>
#include <QString>

class WebView;

// The web helper: the program started again as a process of its own, in which
// the web engine runs the program's web views. It starts with the first view
// and ends a turn after the last one is gone, and everything the engine took
// goes with it: its page processes, its caches, the code it ran. The program's
// own process never starts the engine, which cannot give all of that back
// while it runs. A helper that ends by itself (killed, crashed, out of memory)
// is replaced: what its views awaited is answered with nothing at once, and
// a new one shows their pages again. Several that end in a row are given up
// on, until a view is opened or shown again or makes a call; a call made while
// no helper runs is answered with nothing at once too. While a panel of the
// program's is up, the pages take no click or key. Main thread.
//
// The two speak in lines of JSON over a local connection of their own: a
// command names its view under "to" and what to do under "do"; an event names
// its view under "from".
namespace WebHost {
// Registers a view, starting the helper when none runs; answers the view's number.
int open(WebView* view);
// Sends a command about a view; false when no helper runs to take it.
bool send(int view, QJsonObject command);
// After the helpers gave up: a new one shows the views' pages again, as when a
// view is opened. Nothing otherwise.
void tryAgain();
// Forgets a view.
void close(int view);
// Removes the sockets that helpers of a program that ended left in the
// user's runtime folder; for the one program of the session, as it starts.
void clearLeftovers();

// The helper's process while it runs, else 0.
qint64 pid();
// The program that serves as the helper: this one, or the one a test handed in.
QString path();
// An empty path goes back to the default.
void setPathForTesting(const QString& path);
}  // namespace WebHost
