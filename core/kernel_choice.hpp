#pragma once
// Which copy of the batch kernel runs: the widest instruction set the processor has.

#include "core/batch_kernel.hpp"

namespace zelvix {

// The kernel for the widest instruction set this processor has (AVX-512, AVX2 or baseline
// x86-64); ZELVIX_BATCH_ISA=avx2 or generic in the environment caps it, for testing.
batch_kernel select_batch_kernel();

// Name of the instruction set the batches run on ("avx512", "avx2" or "generic").
const char* batch_instruction_set();

}  // namespace zelvix
