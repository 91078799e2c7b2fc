# Sourced by the scripts that run the C++ suites on other builds: expected_batch_isa prints the
# batch kernel an x86-64 build should choose on this processor, read from the features the
# operating system lists for it (AVX-512 F and DQ, AVX2), so that test_kernel_choice compares
# the build's own test of the processor with an independent one.
expected_batch_isa() {
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  if [[ $flags == *" avx512f "* && $flags == *" avx512dq "* ]]; then
    echo avx512
  elif [[ $flags == *" avx2 "* ]]; then
    echo avx2
  else
    echo generic
  fi
}
