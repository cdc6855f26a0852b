// bounds_stdin.cpp -- what a file read from standard input may cost
// (oix info -): a stream is judged as it arrives and held to the bounds of
// a compressed file, so that one without end, or one that inflates
// without end, ends the command soon, in little memory; and a stream that
// is a file costs about what the file does, not twice as much.
//
// The endless streams are written into a FIFO by a child of the bench,
// which ends when oix stops reading.  (A child's peak counts the pages it
// shares with the bench when forked, some tens of MB after other cases:
// the bounds leave room for them.)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bounds.h"

namespace {

constexpr std::size_t kBlock = 2880;

std::string card(const std::string &key, const std::string &value) {
  std::string c = key;
  c.resize(8, ' ');
  c += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
  c.resize(80, ' ');
  return c;
}

std::string header(const std::vector<std::string> &cards) {
  std::string h;
  for (const std::string &c : cards) h += c;
  h += std::string("END").append(77, ' ');
  h.resize((h.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return h;
}

std::string primary() {
  return header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")});
}

// Starts a child that opens the FIFO at path and writes first, then more()
// again and again, until nobody reads.  Returns its pid.
pid_t start_writer(const std::string &path, std::string first,
                   std::function<std::string()> more) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGPIPE, SIG_DFL);
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) _exit(1);
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  for (std::string bytes = std::move(first);; bytes = more())
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) _exit(0);
      done += static_cast<std::size_t>(put);
    }
}

// Zeros for ever, after first, as one gzip member.
std::function<std::string()> endless_gzip(const std::string &first, std::string *pHead) {
  static z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  auto pack = [](const std::string &in) {
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    return out;
  };
  *pHead = pack(first);
  return [pack] { return pack(std::string(1 << 20, '\0')); };
}

bounds::Line stdin_line(const bounds::Context &ctx, const std::string &what,
                        const std::string &input, double maxSeconds, double maxMB,
                        bool success, const std::string &note, pid_t writer) {
  bounds::Line l;
  l.what = what;
  l.maxSeconds = maxSeconds;
  l.maxMB = maxMB;
  l.expectSuccess = success;
  l.note = note;
  l.run = bounds::run_program({ctx.oix, "info", "-"}, input, bounds::Limits{60, 8192});
  if (writer > 0) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
  if (!success && l.run.exitStatus != 2)
    l.note += " (but exit " + std::to_string(l.run.exitStatus) + ")";
  return l;
}

std::vector<bounds::Line> standard_input(const bounds::Context &ctx) {
  std::vector<bounds::Line> lines;
  if (ctx.oix.empty()) return lines;
  const std::string fifo = ctx.scratch + "/stdin.fifo";
  mkfifo(fifo.c_str(), 0600);

  lines.push_back(stdin_line(ctx, "/dev/zero", "/dev/zero", 0.5, 64, false,
                             "refused: not a FITS file", 0));

  // A primary HDU, then zeros for ever: read to the stream's bound of
  // 4 GB, a block at a time, and refused there.
  pid_t w = start_writer(fifo, primary(), [] { return std::string(1 << 20, '\0'); });
  lines.push_back(stdin_line(ctx, "a primary HDU, then zeros without end", fifo, 10, 64, false,
                             "refused at 4 GB", w));

  std::string head;
  auto more = endless_gzip(primary(), &head);
  w = start_writer(fifo, head, more);
  lines.push_back(stdin_line(ctx, "the same, compressed", fifo, 0.5, 64, false,
                             "refused: inflates beyond its bound", w));

  // A file of 100 tables of 2 MB (200 MB) through a pipe: the stream's
  // bytes are let go HDU by HDU, so the peak is the file's columns and one
  // table, where holding the stream whole took twice the file.
  const std::size_t rows = 2 * 1024 * 1024 / 8;
  const std::string table =
      header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"), card("NAXIS", "2"),
              card("NAXIS1", "8"), card("NAXIS2", std::to_string(rows)), card("PCOUNT", "0"),
              card("GCOUNT", "1"), card("TFIELDS", "1"), card("TTYPE1", "'X'"),
              card("TFORM1", "'D'")});
  std::string data(rows * 8, '\x3f');
  data.resize((data.size() + kBlock - 1) / kBlock * kBlock, '\0');
  int table_count = 0;
  w = start_writer(fifo, primary(), [&]() -> std::string {
    if (table_count++ == 100) _exit(0);
    return table + data;
  });
  lines.push_back(stdin_line(ctx, "a file of 200 MB", fifo, 3, 300, true, "read", w));
  unlink(fifo.c_str());
  return lines;
}

OI_BOUND_CASE("stdin", standard_input);

}  // namespace
