// Preloaded into the program by the window tests: a kernel whose random generator gives
// nothing. Every getrandom call fails with ENOSYS.
#include <sys/random.h>

#include <cerrno>

extern "C" ssize_t getrandom(void*, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}
