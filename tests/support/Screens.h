#pragma once

#include <QList>
#include <QRect>

// The offscreen platform lists its screens from a file given at start, so a
// test that needs screens of its own runs again in a process that has them:
//
//   if (!Screens::here({QRect(0, 0, 1024, 600)})) return;  // the first run ends here
//   ... the test, on those screens ...
//
// The first run passes or fails with the child's outcome.
namespace Screens {
// True in the process that has these screens; otherwise runs the current test
// there and answers false.
bool here(const QList<QRect>& screens);
}  // namespace Screens
