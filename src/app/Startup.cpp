#include "app/Startup.h"

#include "watcher/Watcher.h"

void Startup::run() { Watcher::shared(); }
