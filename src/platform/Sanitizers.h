#pragma once

// Whether this build runs under AddressSanitizer, which maps terabytes of
// shadow memory up front and keeps freed memory a while: a limit on a
// process's data refuses it, and what the process holds is no measure of the
// program's own.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef ORVANE_ADDRESS_SANITIZER
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
