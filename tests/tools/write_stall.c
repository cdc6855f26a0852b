/*
 * write_stall.c -- preloaded into oix by its tests (LD_PRELOAD) to stop it
 * in the middle of writing a file, so that a test can kill it there
 * without racing it.  Once more than OI_STALL_AFTER bytes have gone
 * through fwrite to regular files, the fwrite that passed the count
 * writes one byte to the descriptor OI_STALL_FD and the process waits for
 * ever.  Without both variables it changes nothing.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static unsigned long long gWritten;

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream) {
  static size_t (*real)(const void *, size_t, size_t, FILE *);
  if (!real) *(void **)&real = dlsym(RTLD_NEXT, "fwrite");
  const size_t done = real(data, size, count, stream);
  const char *after = getenv("OI_STALL_AFTER");
  const char *notify = getenv("OI_STALL_FD");
  struct stat st;
  if (!after || !notify || done == 0 || fstat(fileno(stream), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return done;
  gWritten += (unsigned long long)done * size;
  if (gWritten <= strtoull(after, NULL, 10)) return done;
  const char byte = 's';
  syscall(SYS_write, atoi(notify), &byte, 1);
  for (;;) pause();
}
