// Preloaded into a Wine process by run.sh: appends the path of every file the process flushes to the
// disk (fsync, fdatasync; Wine's FlushFileBuffers ends in one of them) to the file named by
// ZEMVO_FSYNC_LOG, one line each, before the flush itself. The Windows test reads the log to see that a
// download reached the disk before the program was swapped.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void logFlush(int fd) {
  const char* log = getenv("ZEMVO_FSYNC_LOG");
  if (log == NULL) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\n';
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  // One write per line: lines from several threads or processes never mix.
  (void)!write(out, path, (size_t)length + 1);
  close(out);
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  logFlush(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  logFlush(fd);
  return real(fd);
}
