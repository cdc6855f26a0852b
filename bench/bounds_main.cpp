// bounds_main.cpp -- runs the cases of bounds.h and prints their table.
//
//   oi_bench_bounds [--oix PATH] [--data DIR] [--only NAME,...] [--list]
//
// Exit status 0 when every line is within its bounds, 1 otherwise, 2 for a
// bad command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bounds.h"

#ifndef OI_BENCH_OIX
#define OI_BENCH_OIX ""
#endif
#ifndef OI_BENCH_DATA_DIR
// Both defaults apply only when the build defines nothing, and --oix and --data replace them at
// run time. An empty oix path makes the fix and rowless cases leave out their command-line runs.
#define OI_BENCH_DATA_DIR "bench-data"
#endif

namespace bounds {
namespace {

// Held inside a function so that the map exists at the first call: Registrar objects in other
// source files add to it during static initialization, whose order across files is not fixed.
// Being a map, it also yields the cases sorted by name.
std::map<std::string, Case> &cases() {
  static std::map<std::string, Case> all;
  return all;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Called in the child only, after fork, so the bench itself stays unlimited. Zero or less sets no
// cap; 2048 MB becomes 2147483648 bytes. The limit survives execv.
void apply_limits(const Limits &limits) {
  if (limits.addressSpaceMB > 0) {
    const rlim_t bytes = static_cast<rlim_t>(limits.addressSpaceMB * 1048576.0);
    rlimit r{bytes, bytes};
    setrlimit(RLIMIT_AS, &r);
  }
}

// Waits for pid, killing it once the time limit has passed.
Run wait_child(pid_t pid, const Limits &limits, double start) {
  Run run;
  int status = 0;
  rusage usage{};
  for (;;) {
    // With WNOHANG a zero means the child still runs, so the loop sleeps 2 ms and asks again; a
    // short run can thus read a few milliseconds long.
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return run;
    if (now() - start > limits.seconds) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      // This second wait blocks until the killed child is reaped, which also fills in its usage.
      wait4(pid, &status, 0, &usage);
      break;
    }
    usleep(2000);
  }
  run.seconds = now() - start;
  // Linux gives ru_maxrss in kilobytes, hence 1024: 307200 becomes 300 MB.
  run.peakMB = usage.ru_maxrss / 1024.0;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace

Registrar::Registrar(const char *name, Case c) { cases()[name] = std::move(c); }

// The body works on the child's copy of memory, so what it changes is lost to the caller: it can
// answer only by its exit status, of which 8 bits survive, or through a file.
Run run_function(const std::function<int()> &body, const Limits &limits) {
  // Pending output is written before the fork, or the child would inherit it and could print it
  // again.
  std::fflush(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    apply_limits(limits);
    // _exit skips the exit handlers and static destructors inherited from the parent.
    _exit(body());
  }
  if (pid < 0) return Run{};
  return wait_child(pid, limits, start);
}

Run run_program(const std::vector<std::string> &argv, const std::string &stdinPath,
                const Limits &limits) {
  std::fflush(nullptr);
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    apply_limits(limits);
    const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails.
    _exit(127);
  }
  if (pid < 0) return Run{};
  return wait_child(pid, limits, start);
}

}  // namespace bounds

namespace {

// Empty items are dropped: "fix,,gaps" gives two names.
std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// A bound of zero is not checked, and a value equal to its bound passes. Without expectSuccess any
// exit status is accepted, but a signal or timeout still fails.
bool within(const bounds::Line &l) {
  const bounds::Run &r = l.run;
  if (r.timedOut || r.signal) return false;
  if (l.expectSuccess && r.exitStatus != 0) return false;
  if (l.maxSeconds > 0 && r.seconds > l.maxSeconds) return false;
  if (l.maxMB > 0 && r.peakMB > l.maxMB) return false;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bounds::Context ctx;
  ctx.oix = OI_BENCH_OIX;
  ctx.data = OI_BENCH_DATA_DIR;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value, so the loop does not read it as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "oi_bench_bounds: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--oix") ctx.oix = value();
    else if (arg == "--data") ctx.data = value();
    else if (arg == "--only") only = split(value());
    else if (arg == "--list") {
      for (const auto &c : bounds::cases()) std::printf("%s\n", c.first.c_str());
      return 0;
    } else {
      std::fprintf(stderr, "usage: oi_bench_bounds [--oix PATH] [--data DIR] [--only NAME,...] [--list]\n");
      return 2;
    }
  }
  // A writable array, because mkdtemp replaces the X's in place.
  char scratch[] = "/tmp/oi-bounds-XXXXXX";
  if (!mkdtemp(scratch)) {
    std::perror("oi_bench_bounds: mkdtemp");
    return 1;
  }
  ctx.scratch = scratch;

  int failed = 0;
  std::printf("%-58s %9s %9s %9s %9s  %s\n", "case", "seconds", "bound", "peak MB", "bound",
              "verdict");
  for (const auto &c : bounds::cases()) {
    if (!only.empty()) {
      bool wanted = false;
      for (const std::string &o : only) wanted = wanted || o == c.first;
      if (!wanted) continue;
    }
    // A case finishes all its runs before its first line is printed.
    for (const bounds::Line &l : c.second(ctx)) {
      const bool ok = within(l);
      failed += !ok;
      std::printf("%-58s %9.3f %9.3g %9.1f %9.3g  %s", (c.first + ": " + l.what).c_str(),
                  l.run.seconds, l.maxSeconds, l.run.peakMB, l.maxMB, ok ? "PASS" : "FAIL");
      // Timeout is tested first, since a child killed for it also carries a signal.
      if (l.run.timedOut) std::printf(" (killed after its time)");
      else if (l.run.signal) std::printf(" (signal %d)", l.run.signal);
      else if (l.expectSuccess && l.run.exitStatus) std::printf(" (exit %d)", l.run.exitStatus);
      if (!l.note.empty()) std::printf("  %s", l.note.c_str());
      std::printf("\n");
    }
  }
  std::string cmd = std::string("rm -rf '") + scratch + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "oi_bench_bounds: could not remove %s\n", scratch);
  return failed ? 1 : 0;
}
