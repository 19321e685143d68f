// The fuzz build traces every comparison for the fuzzer's coverage. A loop whose comparisons
// are only its own bound and stride, the same for every input of a length, tells the fuzzer
// nothing, and tracing them can cost more than the rest of an input's work. Such loops are
// built without the tracing; the address and undefined-behaviour checks stay.
#pragma once

#if defined(__clang__)
#define VORLEX_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define VORLEX_UNTRACED
#endif
