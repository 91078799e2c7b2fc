#pragma once

#include <cstdlib>

// The tests that run once per instruction set force the batch kernel's choice through
// ZELVIX_BATCH_ISA.  setenv is POSIX; the Windows C runtime has _putenv_s, where an empty value
// removes the variable.
namespace zelvix {

inline void force_batch_isa(const char* isa) {
#if defined(_WIN32)
    _putenv_s("ZELVIX_BATCH_ISA", isa);
#else
    setenv("ZELVIX_BATCH_ISA", isa, 1);
#endif
}

inline void release_batch_isa() {
#if defined(_WIN32)
    _putenv_s("ZELVIX_BATCH_ISA", "");
#else
    unsetenv("ZELVIX_BATCH_ISA");
#endif
}

}  // namespace zelvix
