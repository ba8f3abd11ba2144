#pragma once

// Whether this build runs under AddressSanitizer, and how much slower that makes
// it on a loaded machine of two cores: bounds on time that only say "does not
// hang", and waits for what is bound to come, stretch by this much there.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ORVANE_ADDRESS_SANITIZER
constexpr int sanitizerSlowdown = 8;
#else
constexpr int sanitizerSlowdown = 1;
#endif
