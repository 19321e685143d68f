// Loops built without the sanitizers' per-access checks, and the one check of their whole
// range that stands in for them. Only loops whose every access lies in a range given by the
// caller may go without: the range is checked before the loop, and an access outside it is
// reported as the address sanitizer reports any other.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEX_ADDRESS_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLEX_ADDRESS_CHECKS 1
#endif

#ifdef VORLEX_ADDRESS_CHECKS
// The address sanitizer's runtime: the first byte of the range that may not be accessed, or
// null when every byte may.
extern "C" void* __asan_region_is_poisoned(void* begin, std::size_t size);
#endif

#define VORLEX_UNCHECKED_LOOP __attribute__((no_sanitize("address", "undefined")))

namespace vorlex::oprom {

// Under the address sanitizer: the first byte of [bytes, bytes + count) that may not be read
// is read here, where the sanitizer checks it and reports the fault. Otherwise nothing.
inline void checkReadableRange(const std::uint8_t* bytes, std::size_t count) {
#ifdef VORLEX_ADDRESS_CHECKS
    if (count == 0) return;
    if (const void* bad = __asan_region_is_poisoned(const_cast<std::uint8_t*>(bytes), count)) {
        const volatile std::uint8_t* at = static_cast<const volatile std::uint8_t*>(bad);
        (void)*at;
    }
#else
    (void)bytes;
    (void)count;
#endif
}

}  // namespace vorlex::oprom
