/* What GCC's C++ runtime, linked statically into the Linux wheels' modules, asks of a C library
 * newer than glibc 2.28, defined here so that the modules load on 2.28 (see
 * cmake/manylinux_2_28.cmake).  Hidden: they answer the module's own references and never stand
 * in for the C library's in the rest of the process. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/single_threaded.h>
#include <time.h>

#define ZELVIX_HIDDEN __attribute__((visibility("hidden")))

/* glibc 2.32: whether the process runs a single thread, so that reference counts may skip their
 * atomic instructions.  0 ("perhaps several") is always right; it costs only that shortcut. */
ZELVIX_HIDDEN char __libc_single_threaded = 0;

/* glibc 2.30: a wait on a condition variable until a deadline on the given clock (the steady
 * clock, for std::condition_variable::wait_for).  The condition variable measures the real-time
 * clock, so the time left is moved onto it, as the C++ runtime does where the call is missing; a
 * wait that ends early is a spurious wakeup, which every caller loops over. */
ZELVIX_HIDDEN int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                                         const struct timespec* deadline) {
    if (clock == CLOCK_REALTIME) return pthread_cond_timedwait(cond, mutex, deadline);
    const long long second = 1000000000LL;
    struct timespec now, real;
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &real);
    const long long left = (long long)(deadline->tv_sec - now.tv_sec) * second + (deadline->tv_nsec - now.tv_nsec);
    const long long at = real.tv_nsec + left;
    long long seconds = at / second, nanoseconds = at % second;
    if (nanoseconds < 0) {
        nanoseconds += second;
        seconds -= 1;
    }
    real.tv_sec += (time_t)seconds;
    real.tv_nsec = (long)nanoseconds;
    return pthread_cond_timedwait(cond, mutex, &real);
}

/* glibc 2.36: the source of std::random_device("default"), which the runtime carries and the
 * modules never call: the kernel's random numbers. */
ZELVIX_HIDDEN uint32_t arc4random(void) {
    uint32_t value;
    while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value) {
    }
    return value;
}
