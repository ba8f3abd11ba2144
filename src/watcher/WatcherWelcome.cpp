#include "watcher/Watcher.h"

// The welcome slide is not built yet.
void Watcher::askWelcome() {}
