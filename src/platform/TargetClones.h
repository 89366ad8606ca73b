#pragma once
// MELVORA_TARGET_CLONES("avx2", ..., "default"): a function built once per listed
// instruction set, the version the machine has picked at load time.
//
// One plain version where the picking cannot work: other compilers, other
// machines, and the sanitizer builds, whose instrumented resolver would run
// during relocation, before the sanitizer's runtime is up.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define MELVORA_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define MELVORA_TARGET_CLONES(...)
#endif
