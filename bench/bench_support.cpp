// bench_support.cpp -- what the sections of oi_bench share
// (bench_support.h): timing, formatting, child processes.
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace oibench {

// Seconds on the monotonic clock, so a change of the system time can't bend a measurement. The
// origin is arbitrary: only the difference of two calls means anything.
double now() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes its copy by value because it sorts it. An empty input gives NaN, which ms prints as "n/a"
// and verdict counts as a FAIL.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Empty items are dropped, so "read,,write," gives two names and an empty string none.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, sep))
    if (!item.empty()) out.push_back(item);
  return out;
}

bool contains(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

bool executable(const std::string &path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

void progress(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

std::string load_text() {
  double load[3] = {0, 0, 0};
  // A negative return means no load average could be had.
  if (::getloadavg(load, 3) < 0) return "unknown";
  return fmt("%.2f %.2f %.2f", load[0], load[1], load[2]);
}

// ---- Child processes ----

int run_process(const std::vector<std::string> &args, const std::string &outPath,
                bool quietErr, double *pSeconds) {
  std::vector<char *> argv;
  // The pointers borrow the strings of args, which must stay unchanged until the spawn has
  // returned.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = outPath.empty() ? "/dev/null" : outPath;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (quietErr)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double start = now();
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] must be a path. On failure *pSeconds is left as
  // it was.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                             environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pSeconds) *pSeconds = now() - start;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text beyond 511 characters is cut off.
std::string fmt(const char *f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string ms(double seconds) {
  if (!std::isfinite(seconds)) return "n/a";
  return fmt("%.1f", seconds * 1e3);
}

// The result goes straight into Line::verdict. With atMost, 0.8 against a limit of 1.0 gives 1;
// without it, 0.
int verdict(double value, double limit, bool atMost) {
  if (!std::isfinite(value)) return 0;
  return atMost ? value <= limit : value >= limit;
}

std::string temp_dir(const Options &opt) {
  const std::string dir = opt.data + "/tmp";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// Every column's data and every image of a model, reached as a caller
// would: a byte of each, so that nothing can be left unread.
unsigned reach_every_column(const oi_file *f) {
  // Unsigned, so that the sum may wrap. Returning it gives the caller a value to use, which keeps
  // the reads from being optimised away.
  unsigned sum = 0;
  for (int i = 0; i < oi_file_hdu_count(f); ++i) {
    const oi_hdu *h = oi_file_hdu(f, i);
    if (const void *raw = oi_hdu_raw_data(h))
      if (oi_hdu_data_size(h) > 0) sum += *static_cast<const unsigned char *>(raw);
    for (int c = 0; c < oi_table_ncols(h); ++c) {
      const oi_column *col = oi_table_column(h, c);
      const void *data = oi_column_data(col);
      // The pointer is fetched even for a table without rows, but dereferenced only when there is
      // at least one byte behind it.
      if (data && oi_table_nrows(h) > 0 && oi_column_row_bytes(col) > 0)
        sum += *static_cast<const unsigned char *>(data);
    }
  }
  return sum;
}

// ---- The long-lived helpers ----

bool LineServer::start(const std::vector<std::string> &args) {
  // Index 0 of each pair is the reading end, index 1 the writing end.
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  // The child makes the pipes its standard input and output. If execv fails, _exit leaves without
  // flushing stdio buffers copied from the parent; the parent then reads end of file and start
  // returns false.
  if (pid_ == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = ::fdopen(toChild[1], "w");
  out_ = ::fdopen(fromChild[0], "r");
  std::string hello;
  // The empty line sends nothing: this only waits for the greeting.
  return ask("", &hello) && hello.rfind("ready", 0) == 0;
}

bool LineServer::ask(const std::string &line, std::string *pAnswer) {
  if (!in_ || !out_) return false;
  if (!line.empty()) {
    std::fprintf(in_, "%s\n", line.c_str());
    // Without the flush the request could sit in the buffer while both sides wait for each other.
    std::fflush(in_);
  }
  // An answer must fit in 4095 characters with its newline, or the remainder would be read as the
  // next answer.
  char buf[4096];
  if (!std::fgets(buf, sizeof buf, out_)) return false;
  *pAnswer = buf;
  while (!pAnswer->empty() && (pAnswer->back() == '\n')) pAnswer->pop_back();
  return true;
}

LineServer::~LineServer() {
  // Closed before the wait: end of input is what tells a helper reading requests to finish.
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace oibench
