#pragma once

// What the program does once its application object exists.
namespace Startup {
void run();
}
