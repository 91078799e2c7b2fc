#include "core/kernel_choice.hpp"

#include <cstdlib>
#include <cstring>

#if defined(ZELVIX_X86_64_KERNELS)
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace zelvix {

#if defined(ZELVIX_X86_64_KERNELS)
namespace {

// Whether this processor, and the operating system's saving of the wide registers, allow the
// AVX-512 (F and DQ) and AVX2 copies of the kernel.  The build defines ZELVIX_X86_64_KERNELS
// only where it compiles those copies: x86-64.  CPUID is asked directly rather than through
// __builtin_cpu_supports, whose answer comes from a support library that not every toolchain
// fills in (the Microsoft runtime has none; zig's answers "no" to everything).  Leaf 1 ECX bit 27
// says the OS uses XSAVE; XCR0 says which register states it saves (bits 1-2 SSE/AVX, 5-7 the
// AVX-512 mask and upper registers); leaf 7 EBX has AVX2 (bit 5), AVX512F (bit 16) and AVX512DQ
// (bit 17).
void cpuid(int leaf, int regs[4]) {
#if defined(_MSC_VER)
    __cpuidex(regs, leaf, 0);
#else
    unsigned int a, b, c, d;
    __cpuid_count(static_cast<unsigned int>(leaf), 0u, a, b, c, d);
    regs[0] = static_cast<int>(a);
    regs[1] = static_cast<int>(b);
    regs[2] = static_cast<int>(c);
    regs[3] = static_cast<int>(d);
#endif
}

__attribute__((target("xsave"))) unsigned long long saved_register_states() { return _xgetbv(0); }

bool cpu_has(int leaf7_ebx_bits, unsigned long long xcr0_bits) {
    int regs[4];
    cpuid(0, regs);
    if (regs[0] < 7) return false;
    cpuid(1, regs);
    if (!(regs[2] & (1 << 27))) return false;
    if ((saved_register_states() & xcr0_bits) != xcr0_bits) return false;
    cpuid(7, regs);
    return (regs[1] & leaf7_ebx_bits) == leaf7_ebx_bits;
}
bool cpu_has_avx512() { return cpu_has((1 << 16) | (1 << 17), 0xE6); }
bool cpu_has_avx2() { return cpu_has(1 << 5, 0x6); }

}  // namespace
#endif

batch_kernel select_batch_kernel() {
    const batch_kernel generic{batch_generic::run_batch, batch_generic::scratch_doubles,
                               batch_generic::run_batch_derivative, batch_generic::derivative_scratch_doubles, 2,
                               "generic"};
#if defined(ZELVIX_X86_64_KERNELS)
    const batch_kernel avx512{batch_avx512::run_batch, batch_avx512::scratch_doubles,
                              batch_avx512::run_batch_derivative, batch_avx512::derivative_scratch_doubles, 8,
                              "avx512"};
    const batch_kernel avx2{batch_avx2::run_batch, batch_avx2::scratch_doubles, batch_avx2::run_batch_derivative,
                            batch_avx2::derivative_scratch_doubles, 4, "avx2"};
    const char* cap = std::getenv("ZELVIX_BATCH_ISA");
    const bool allow_avx512 = !cap || std::strcmp(cap, "avx512") == 0;
    const bool allow_avx2 = allow_avx512 || std::strcmp(cap, "avx2") == 0;
    if (allow_avx512 && cpu_has_avx512()) return avx512;
    if (allow_avx2 && cpu_has_avx2()) return avx2;
#endif
    return generic;
}

const char* batch_instruction_set() { return select_batch_kernel().instruction_set; }

}  // namespace zelvix
