// model_hostile_test.cpp -- files made to break the model reader: cut
// anywhere, counts beyond their bytes, headers FITS forbids, heaps and
// variable-length arrays pointing outside the file, compressed files that
// inflate without end, streams that never end, thousands of HDUs.  Each
// must end in the expected
// status and a report, never a crash, a hang or an allocation beyond the
// file (the sanitizer build and model_alloc_tests watch for those); what
// reads must write back as it was.
//
// The files are laid out byte by byte (tests/support/fits_builder.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "hostile_cases.h"
#include "model_support.h"

namespace {

using oifx::str;
using oifx::Table;
using oimt::Case;
using oimt::File;
using oimt::heap_table;
using oimt::padded_rows;

File read_bytes(const std::string &bytes, STATUS *pStatus) {
  return File(oi_file_read_memory(bytes.data(), bytes.size(), 0, pStatus));
}

// The same bytes as a stream, read as they arrive.
File read_streamed(const std::string &bytes, STATUS *pStatus) {
  std::FILE *in = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
  if (!in) in = std::fopen("/dev/null", "rb");  // fmemopen refuses no bytes at all
  File f(oi_file_read_stream(in, 0, pStatus));
  std::fclose(in);
  return f;
}

std::string written(const oi_file *f) {
  STATUS status = 0;
  const std::string bytes = oimt::serialise(f, &status);
  EXPECT_EQ(status, 0);
  return bytes;
}

TEST(ModelHostile, RefusedWithAStatusAndAReport) {
  for (const Case &c : oimt::cases()) {
    SCOPED_TRACE(c.name);
    STATUS status = 0;
    oitest::Capture err(2);
    File f = read_bytes(c.bytes, &status);
    const std::string report = err.text();
    EXPECT_EQ(status, c.expected);
    EXPECT_FALSE(f);
    // One line, naming the entry point.
    EXPECT_EQ(report.rfind("oi_file_read_memory: memory: ", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    // A stream, judged as it arrives, is refused alike.
    status = 0;
    oitest::Capture streamErr(2);
    f = read_streamed(c.bytes, &status);
    const std::string streamReport = streamErr.text();
    EXPECT_EQ(status, c.streamed ? c.streamed : c.expected);
    EXPECT_FALSE(f);
    EXPECT_EQ(streamReport.rfind("oi_file_read_stream: the stream: ", 0), 0u) << streamReport;
    EXPECT_EQ(std::count(streamReport.begin(), streamReport.end(), '\n'), 1) << streamReport;
  }
}

// A control character in a header says where it is: the card, its
// keyword, the part of the card, the byte.
TEST(ModelHostile, AControlCharacterIsNamedWithItsKeyword) {
  using oifx::card;
  struct Where {
    const char *name;
    std::string card;
    const char *said;
  };
  const Where cases[] = {
      {"in a value", card("OBJECT", "'Ve\x01ga'"),
       "HDU 1, card 5, keyword OBJECT: its value holds the control character 0x01, "
       "which a header cannot hold"},
      {"in a value after a '/'", card("OBJECT", "'a/b\tc'", "the star"),
       "keyword OBJECT: its value holds the control character 0x09"},
      {"in a comment", card("OBJECT", "'Vega'", "the\x1b star"),
       "keyword OBJECT: its comment holds the control character 0x1B"},
      {"in a number's comment", card("EQUINOX", "2000.0", "yr\x7f"),
       "keyword EQUINOX: its comment holds the control character 0x7F"},
      {"in a HISTORY card", card("HISTORY", "made\x02 here"),
       "keyword HISTORY: its text holds the control character 0x02"},
      {"in a CONTINUE card", card("CONTINUE", "'rest\x03'"),
       "keyword CONTINUE: its value holds the control character 0x03"},
  };
  for (const Where &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes =
        oifx::header_bytes({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"),
                            card("EXTEND", "T"), c.card});
    STATUS status = 0;
    oitest::Capture err(2);
    File f = read_bytes(bytes, &status);
    EXPECT_EQ(status, BAD_KEYCHAR);
    EXPECT_NE(err.text().find(c.said), std::string::npos) << err.text();
  }
}

TEST(ModelHostile, ACutAnywhereFailsUnlessItFallsBetweenHdus) {
  const std::vector<Table> tables = {oifx::target_table(4), oifx::wavelength_table("INS", 5),
                                     oifx::vis2_table(40, 5), heap_table({{2, 0}, {1, 8}}, 24)};
  const std::string whole = oifx::file_bytes(tables);
  std::vector<std::size_t> boundaries = {oifx::primary_hdu().size()};
  for (const Table &t : tables) boundaries.push_back(boundaries.back() + t.bytes().size());
  ASSERT_EQ(boundaries.back(), whole.size());
  oimt::Hushed hush;
  for (std::size_t cut = 1; cut < whole.size(); cut += cut < 3000 ? 79 : 997) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    STATUS status = 0;
    File f = read_bytes(whole.substr(0, cut), &status);
    const auto at = std::find(boundaries.begin(), boundaries.end(), cut);
    if (at == boundaries.end()) {
      EXPECT_EQ(status, READ_ERROR);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(oi_file_hdu_count(f.get()), 1 + (at - boundaries.begin()));
    }
  }
  // The last block itself: inside the rows (24 bytes), the heap (24 more)
  // and the fill.
  const std::size_t data = whole.size() - oifx::kBlock;
  for (std::size_t cut : {data + 10, data + 30, data + 80, whole.size() - 1}) {
    STATUS status = 0;
    read_bytes(whole.substr(0, cut), &status);
    EXPECT_EQ(status, READ_ERROR) << "cut " << cut - data << " bytes into the last block";
  }
}

TEST(ModelHostile, ToleratedOddities) {
  // What reads, with a note, and writes back as it was.
  Table tdim = oifx::vis2_table(2, 4);
  tdim.set_key("TDIM5", str("(3,2)"));
  tdim.set_key("TDIM6", str("(0,4)"));
  Table zero;
  zero.extname = "EMPTY";
  zero.override_card("NAXIS2", "1099511627776");  // 2^40 rows of no bytes
  struct Tolerated {
    const char *name;
    std::string bytes;
    std::vector<std::string> notes;
  };
  Table emptyQ;  // an empty array whose offset is no offset at all
  emptyQ.extname = "EMPTYQ";
  emptyQ.cols = {{"VAR", "1QD(0)", ""}};
  emptyQ.nrows = 1;
  emptyQ.customRows = true;
  oifx::put64(&emptyQ.rows, 0);
  oifx::put64(&emptyQ.rows, ~0ull - 4);
  Table lower = oifx::wavelength_table("I", 2);
  lower.override_card("TFORM1", str("1e"));
  std::string trailing = oifx::file_bytes({oifx::target_table(1)}) + std::string(100, 'z');
  std::string wide = oifx::file_bytes({padded_rows(oifx::target_table(2), 3)});
  const Tolerated tolerated[] = {
      {"TDIMs that disagree or are malformed", oifx::file_bytes({tdim}),
       {"TDIM_MISMATCH", "TDIM_MISMATCH"}},
      {"bytes after the last HDU", trailing, {"TRAILING_BYTES"}},
      {"rows wider than their columns", wide, {"ROW_PADDING"}},
      {"2^40 rows of no bytes", oifx::file_bytes({zero}), {}},
      {"a TFORM in lower case", oifx::file_bytes({lower}), {"TFORM_CASE"}},
      {"an empty array pointing nowhere", oifx::file_bytes({emptyQ}), {}},
  };
  for (const Tolerated &t : tolerated) {
    SCOPED_TRACE(t.name);
    STATUS status = 0;
    File f = read_bytes(t.bytes, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> notes;
    for (int i = 0; i < oi_file_note_count(f.get()); ++i)
      if (std::string(oi_file_note_id(f.get(), i)) != "OIFITS2_REVN1")
        notes.push_back(oi_file_note_id(f.get(), i));
    EXPECT_EQ(notes, t.notes);
    const std::string out = written(f.get());
    if (t.notes == std::vector<std::string>{"TRAILING_BYTES"})
      EXPECT_TRUE(out == t.bytes.substr(0, t.bytes.size() - 100));
    else
      EXPECT_TRUE(out == t.bytes);
  }
}

// Bytes between two HDUs that are no HDU are skipped, up to the next block
// that begins an extension's header, with a note on the HDU found there;
// a block in such a gap that only begins like a header is more of the gap.
// With no header after them they are bytes after the last HDU, as ever.
TEST(ModelHostile, HdusAfterBytesThatAreNoHdu) {
  const std::string p = oifx::primary_hdu();
  const std::string a = oifx::target_table(2).bytes();
  const std::string b = oifx::wavelength_table("I", 3).bytes();
  const std::string c = oifx::vis2_table(2, 3).bytes();
  const std::string garbage(oifx::kBlock, 'g');
  const std::string zeros(oifx::kBlock, '\0');
  // A whole table, but off the block boundary.
  std::string offBoundary = std::string(80, 'g') + b;
  oifx::pad_to_block(&offBoundary, 'g');
  // Blocks that begin as a header does and are none: a control character
  // in the first block, data that pass the end of the file, a header that
  // the file ends inside.
  std::string badCard = oifx::card("XTENSION", str("BINTABLE")) + "\x01";
  badCard.resize(oifx::kBlock, ' ');
  const std::string pastTheEnd =
      oifx::header_bytes({oifx::card("XTENSION", str("IMAGE")), oifx::card("BITPIX", "8"),
                          oifx::card("NAXIS", "1"), oifx::card("NAXIS1", "1000000000"),
                          oifx::card("PCOUNT", "0"), oifx::card("GCOUNT", "1")});
  const std::string cutHeader = oifx::card("XTENSION", str("IMAGE"));
  struct Note {
    const char *id;
    int hdu;
    std::string text;
  };
  const auto skipped = [](int hdu, std::size_t bytes, std::size_t from) {
    return Note{"SKIPPED_BYTES", hdu,
                "the " + std::to_string(bytes) + " bytes from byte " + std::to_string(from) +
                    " up to it are no HDU (skipped)"};
  };
  const auto trailing = [](std::size_t bytes) {
    return Note{"TRAILING_BYTES", -1,
                std::to_string(bytes) + " bytes after the last HDU are no HDU (left out)"};
  };
  const std::size_t at = p.size() + a.size();
  struct Gap {
    const char *name;
    std::string bytes;
    std::vector<Note> notes;
    std::string written;
  } gaps[] = {
      {"a block of garbage", p + a + garbage + b, {skipped(2, 2880, at)}, p + a + b},
      {"two blocks of zeros", p + a + zeros + zeros + b, {skipped(2, 5760, at)}, p + a + b},
      {"two gaps", p + a + garbage + b + zeros + c,
       {skipped(2, 2880, at), skipped(3, 2880, at + 2880 + b.size())}, p + a + b + c},
      {"a header with a control character in a gap", p + a + garbage + badCard + b,
       {skipped(2, 5760, at)}, p + a + b},
      {"a header whose data pass the end, in a gap", p + a + garbage + pastTheEnd + b,
       {skipped(2, 5760, at)}, p + a + b},
      {"a header the file ends inside, after a gap", p + a + garbage + cutHeader,
       {trailing(2880 + 80)}, p + a},
      {"a table off the block boundary", p + a + offBoundary,
       {trailing(offBoundary.size())}, p + a},
      {"garbage to the end", p + a + garbage + zeros, {trailing(5760)}, p + a},
  };
  oimt::Hushed hush;
  for (const Gap &g : gaps)
    for (File (*read)(const std::string &, STATUS *) : {read_bytes, read_streamed}) {
    SCOPED_TRACE(std::string(g.name) + (read == read_bytes ? "" : ", as a stream"));
    STATUS status = 0;
    File f = read(g.bytes, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> got, expected;
    for (int i = 0; i < oi_file_note_count(f.get()); ++i)
      got.push_back(std::string(oi_file_note_id(f.get(), i)) + " " +
                    std::to_string(oi_file_note_hdu(f.get(), i)) + " " +
                    oi_file_note_text(f.get(), i));
    for (const Note &n : g.notes)
      expected.push_back(std::string(n.id) + " " + std::to_string(n.hdu) + " " + n.text);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(written(f.get()) == g.written);
  }
  // A header that breaks right after an HDU is no gap: the file is broken.
  STATUS status = 0;
  EXPECT_FALSE(read_bytes(p + a + badCard + b, &status));
  EXPECT_EQ(status, BAD_KEYCHAR);
}

// ---- Streams without an end ----

// Writes bytes to fd: first, then what more() gives, for ever (until the
// reader goes away).
void feed(int fd, const std::string &first, const std::function<const std::string &()> &more) {
  signal(SIGPIPE, SIG_DFL);
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer, larger writes
  for (const std::string *bytes = &first;; bytes = &more())
    for (std::size_t done = 0; done < bytes->size();) {
      const ssize_t put = write(fd, bytes->data() + done, bytes->size() - done);
      if (put <= 0) _exit(0);
      done += static_cast<std::size_t>(put);
    }
}

// first, then zeros for ever, compressed as one endless gzip member.
std::function<const std::string &()> endless_gzip(const std::string &first) {
  auto zs = std::make_shared<z_stream>();
  std::memset(zs.get(), 0, sizeof *zs);
  deflateInit2(zs.get(), 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  auto pending = std::make_shared<std::string>(first);
  auto out = std::make_shared<std::string>();
  return [zs, pending, out]() -> const std::string & {
    const std::string zeros(1 << 20, '\0');
    const std::string &in = pending->empty() ? zeros : *pending;
    out->assign(deflateBound(zs.get(), in.size()), '\0');
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs->avail_in = static_cast<uInt>(in.size());
    zs->next_out = reinterpret_cast<Bytef *>(&(*out)[0]);
    zs->avail_out = static_cast<uInt>(out->size());
    deflate(zs.get(), Z_NO_FLUSH);
    out->resize(out->size() - zs->avail_out);
    pending->clear();
    return *out;
  };
}

// What oi_file_read_stream makes of a stream in a child whose address
// space is capped 1 GB above what it holds (so that a reader that kept
// what it read fails instead of taking the machine): its status, then its
// report.
std::string read_capped(const std::function<std::FILE *()> &open) {
  int result[2];
  if (pipe(result) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    std::ifstream status("/proc/self/status");
    unsigned long long vmKb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) vmKb = std::stoull(line.substr(7));
    const rlim_t cap = static_cast<rlim_t>(vmKb * 1024 + (1ull << 30));
    const rlimit rl{cap, cap};
    setrlimit(RLIMIT_AS, &rl);
    std::string report;
    oi_set_report_handler(
        [](oi_report_kind, const char *text, void *context) {
          *static_cast<std::string *>(context) += text;
        },
        &report, nullptr);
    std::FILE *in = open();
    STATUS s = 0;
    oi_file_free(oi_file_read_stream(in, 0, &s));
    const std::string out = std::to_string(s) + " " + report;
    if (write(result[1], out.data(), out.size()) < 0) _exit(2);
    std::fclose(in);  // the writer, if any, ends as it writes again
    while (wait(nullptr) > 0) {
    }
    _exit(0);
  }
  close(result[1]);
  std::string out;
  char buffer[512];
  for (ssize_t got; (got = read(result[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  close(result[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return out;
}

// The stream a child process writes: first, then more() for ever.
std::FILE *fed(const std::string &first, const std::function<const std::string &()> &more) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  if (fork() == 0) {
    close(fds[0]);
    feed(fds[1], first, more);
  }
  close(fds[1]);
  return fdopen(fds[0], "rb");
}

// A stream is judged as it arrives and held to the bounds of a compressed
// file: it never ends, yet the read does, with its status and the reason.
TEST(ModelHostile, EndlessStreamsEndWithAStatus) {
  const std::string primary = oifx::primary_hdu();
  const std::string zeros(1 << 20, '\0');
  const std::string huge = oifx::header_bytes(
      {oifx::card("SIMPLE", "T"), oifx::card("BITPIX", "8"), oifx::card("NAXIS", "1"),
       oifx::card("NAXIS1", "5000000000")});
  struct Endless {
    const char *name;
    std::function<std::FILE *()> open;
    STATUS status;
    const char *reason;
  } cases[] = {
      {"/dev/zero", [] { return std::fopen("/dev/zero", "rb"); }, NO_SIMPLE,
       "does not begin with SIMPLE"},
      {"a primary HDU, then zeros", [&] { return fed(primary, [&]() -> const std::string & { return zeros; }); },
       MEMORY_ALLOCATION, "more than 4294967296 bytes of the stream"},
      {"a header claiming 5 GB, then zeros", [&] { return fed(huge, [&]() -> const std::string & { return zeros; }); },
       MEMORY_ALLOCATION, "more than 4294967296 bytes of the stream"},
      {"a primary HDU, then zeros, compressed",
       [&] {
         auto more = endless_gzip(primary);
         const std::string first = more();
         return fed(first, more);
       },
       MEMORY_ALLOCATION, "the compressed stream inflates beyond"},
  };
  for (const Endless &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = read_capped(c.open);
    EXPECT_EQ(got.substr(0, got.find(' ')), std::to_string(c.status)) << got;
    EXPECT_NE(got.find(c.reason), std::string::npos) << got;
  }
}

TEST(ModelHostile, ThousandsOfHdus) {
  std::vector<Table> tables;
  for (int i = 0; i < 3000; ++i) tables.push_back(oifx::wavelength_table("I" + std::to_string(i), 1));
  const std::string bytes = oifx::file_bytes(tables);
  STATUS status = 0;
  File f = read_bytes(bytes, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(oi_file_hdu_count(f.get()), 3001);
  EXPECT_EQ(oi_file_kind_count(f.get(), OI_KIND_WAVELENGTH), 3000);
  EXPECT_EQ(oi_file_find(f.get(), OI_KIND_WAVELENGTH, "I2999"), oi_file_hdu(f.get(), 3000));
  EXPECT_TRUE(written(f.get()) == bytes);
}

}  // namespace
