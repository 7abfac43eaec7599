/* Loaded with LD_PRELOAD: a system whose getrandom never gives a byte (no
   such call, or a filter that refuses it), for the test that the window
   then fails with a report instead of waiting for one forever. */
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    (void)buffer;
    (void)length;
    (void)flags;
    errno = ENOSYS;
    return -1;
}
