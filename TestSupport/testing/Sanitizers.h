#pragma once

namespace lanternfig::testing {

// Whether this test program was built under a sanitizer, whichever compiler
// built it: g++ says so with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__,
// clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool underAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool underThreadSanitizer = __has_feature(thread_sanitizer);
#else
inline constexpr bool underThreadSanitizer = false;
#endif

}  // namespace lanternfig::testing
