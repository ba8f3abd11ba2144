#pragma once

#include "platform/Date.h"

#include <optional>

// The one source of "now". Tests pin it and move it instead of sleeping.
namespace Clock {
Date now();

void setForTesting(Date at);
void advanceForTesting(double seconds);
void useSystem();
}  // namespace Clock
