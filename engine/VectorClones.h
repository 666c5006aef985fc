// Runtime selection of wider vector units where the platform supports it:
// a function marked ZIZOVEZ_VECTOR_CLONES is built for AVX-512, AVX2 and the
// baseline, and the loader picks the best the CPU has. Every clone computes
// exactly the same values.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(ZIZOVEZ_NO_VECTOR_CLONES)
#define ZIZOVEZ_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define ZIZOVEZ_HAVE_VECTOR_CLONES 1
#else
#define ZIZOVEZ_VECTOR_CLONES
#define ZIZOVEZ_HAVE_VECTOR_CLONES 0
#endif
