#include "watcher/Watcher.h"

// The problem report is not built yet.
void Watcher::reportProblem() {}
