#include "app/Startup.h"

void Startup::run() {}
