#include <gtest/gtest.h>

#include <cstdlib>

#include "core/kernel_choice.hpp"

namespace zelvix {
namespace {

// The run-time choice of the batch kernel against the processor's features as the caller read
// them elsewhere (the scripts that run the suites on other builds read the operating system's
// list of them, /proc/cpuinfo): a build whose own test of the processor fails runs the generic
// kernel everywhere, which every other test would pass.
TEST(KernelChoice, IsTheWidestTheProcessorHas) {
    const char* expected = std::getenv("ZELVIX_EXPECTED_BATCH_ISA");
    if (!expected) GTEST_SKIP() << "ZELVIX_EXPECTED_BATCH_ISA names no instruction set";
    EXPECT_STREQ(batch_instruction_set(), expected);
}

}  // namespace
}  // namespace zelvix
