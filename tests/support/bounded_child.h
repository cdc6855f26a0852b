// bounded_child.h -- runs a piece of a test in a child process that may
// use only so much memory and so much time, so that a regression which
// would allocate gigabytes or loop for ever fails the test instead of
// taking the machine.
//
// The memory cap is RLIMIT_DATA set to what the child holds when it starts
// plus the bound: an absolute cap would be below what AddressSanitizer
// reserves for its shadow at start-up, which RLIMIT_DATA counts.  Beyond
// the cap an allocation fails (malloc returns null, new throws, or under
// AddressSanitizer the child aborts): the child's verdict says which.
#ifndef OIEXCHANGE_BOUNDED_CHILD_H
#define OIEXCHANGE_BOUNDED_CHILD_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace oitest {

// The bytes of private memory the process has mapped (VmData), or -1.
inline long long data_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 7, "VmData:") == 0) return std::atoll(line.c_str() + 7) * 1024;
  return -1;
}

// Runs body in a child limited to capMB more megabytes of data and to
// seconds of wall time.  body returns "" when all is well, else what went
// wrong; the result is that text, or what ended the child.
inline std::string in_bounded_child(const std::function<std::string()> &body, long capMB,
                                    unsigned seconds) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    const long long now = data_bytes();
    if (now < 0) _exit(3);
    const rlim_t cap = static_cast<rlim_t>(now + (static_cast<long long>(capMB) << 20));
    const rlimit r{cap, cap};
    if (setrlimit(RLIMIT_DATA, &r) != 0) _exit(3);
    alarm(seconds);
    std::string verdict;
    try {
      verdict = body();
    } catch (const std::bad_alloc &) {
      verdict = "an allocation failed: more than the cap was asked for";
    }
    const char *p = verdict.data();
    for (std::size_t left = verdict.size(); left > 0;) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(verdict.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "waitpid failed";
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGALRM) return "still running after " + std::to_string(seconds) + " s";
    return std::string("ended by signal ") + std::to_string(sig) + " (" + strsignal(sig) +
           "; under AddressSanitizer an allocation past the cap aborts)";
  }
  if (WEXITSTATUS(status) == 3) return "the cap could not be set";
  if (WEXITSTATUS(status) != 0 && text.empty()) return "failed without a word";
  return text;
}

}  // namespace oitest

#endif  // OIEXCHANGE_BOUNDED_CHILD_H
