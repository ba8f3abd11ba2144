#pragma once

#include "platform/Sanitizers.h"

// How much slower the sanitized build is on a loaded machine of two cores:
// bounds on time that only say "does not hang", and waits for what is bound to
// come, stretch by this much there.
constexpr int sanitizerSlowdown = addressSanitized ? 8 : 1;
