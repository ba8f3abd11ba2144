#pragma once

#include "platform/Sanitizers.h"

// How many times longer than alone on an idle machine a step of a test may
// take before the test calls it hung. A bound on time in a test only guards
// against a hang, so work that goes on, however slowly, stays within it: the
// suite runs beside other work, up to a load of three times the machine's
// cores, and the sanitized build is several times slower again. The suite's
// own time limits stretch by as much (tests/CMakeLists.txt, which sets it).
constexpr int slowdown = ORVANE_TEST_SLOWDOWN;
