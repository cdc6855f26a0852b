// model_read.cpp -- reading a whole FITS file into the model.
//
// The file is walked HDU by HDU.  For each, the raw header blocks are read
// up to the END card and screened before anything is made of them, by the
// same screen the revision-1 readers apply (header_guard.h); then the
// cards are parsed, the HDU's extent (header, data, heap and the fill
// of its last block) is checked against the bytes the source really holds,
// and only then is memory taken for its data.  A file cut anywhere, even
// inside its last block, fails: no row is ever made up of zeros.
//
// Binary tables are read in blocks of rows (about 1 MB, one reused
// buffer; row_blocks.h walks them) and each block is turned into the
// columns at once: every column
// is one contiguous array in the machine's byte order, so a table is never
// held twice.  Rows wider than a block are read cell by cell, in pieces.
// Every other HDU keeps its data bytes as stored.
//
// What real files do that the standard does not quite allow is tolerated
// and written down as a note (oi_file_note_*), never silently.  Bytes
// after an HDU that are no HDU (garbage, a block of zeros) are skipped up
// to the next block that begins an extension's header, where the reader
// goes on; with none after them they are bytes after the last HDU.  Either
// way a note says which bytes were left out.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fits/byte_order.h"
#include "fits/byte_source.h"
#include "fits/header_guard.h"
#include "model/model_internal.h"
#include "fits/row_runs.h"
#include "fits/table_size.h"

namespace oi {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;  // rows fetched at once
constexpr std::size_t kCacheBytes = 32 << 10; // rows decoded column by column

std::uint64_t round_up_block(std::uint64_t n) {
  return (n + kBlockSize - 1) / kBlockSize * kBlockSize;
}

// The part of a card that its byte k lies in, in words: its keyword, its
// value, its comment, or the text of a commentary card.  Strings are
// followed to their closing quote, so that a '/' in one is no comment.
const char *part_of_card(const Card &card, std::size_t k) {
  const char *image = card.image;
  if (k < 8) return "keyword";
  std::size_t from = 10;
  if (card.hierarch) {
    from = static_cast<std::size_t>(std::strchr(image + 8, '=') - image) + 1;
    if (k < from) return "keyword";
  } else if (card.keyword == "CONTINUE") {
    from = 8;
  } else if (card.type == OI_VALUE_NONE) {
    return "text";
  } else if (k < from) {
    return "value";
  }
  std::size_t p = from;
  while (p < kCardSize && image[p] == ' ') ++p;
  if (p < kCardSize && image[p] == '\'') {
    for (++p; p < kCardSize; ++p)
      if (image[p] == '\'') {
        if (p + 1 < kCardSize && image[p + 1] == '\'') {
          ++p;
          continue;
        }
        break;
      }
  }
  while (p < kCardSize && image[p] != '/') ++p;
  return k < p ? "value" : "comment";
}

// Beyond what the header screen refuses, the model takes no control
// character anywhere in a card: a card is text, kept and written back as
// text.  The refusal names the card, its keyword and the part of it that
// holds the character.  Returns the number of cards holding bytes above
// ASCII (tolerated in values and comments, and noted).
std::size_t look_at_text(const char *cards, std::size_t ncards, int hdu) {
  std::size_t high = 0;
  for (std::size_t i = 0; i < ncards; ++i) {
    const auto *card = reinterpret_cast<const unsigned char *>(cards + i * kCardSize);
    bool isHigh = false;
    for (std::size_t k = 0; k < kCardSize; ++k) {
      const unsigned char b = card[k];
      if (b < 0x20 || b == 0x7f) {
        const Card parsed = parse_card(cards + i * kCardSize);
        std::string name;
        for (char c : parsed.keyword)
          name += c >= 0x20 && c < 0x7f ? c : '?';
        fail(BAD_KEYCHAR,
             "HDU %d, card %zu, keyword %s: its %s holds the control character 0x%02X, "
             "which a header cannot hold",
             hdu, i + 1, name.empty() ? "(blank)" : name.c_str(), part_of_card(parsed, k),
             static_cast<unsigned>(b));
      }
      if (b > 0x7e) isHigh = true;
    }
    if (isHigh) ++high;
  }
  return high;
}

class Reader {
 public:
  Reader(ByteSource &src, oi_file &f) : src_(src), f_(f) {}
  void run();

 private:
  std::uint64_t reach(std::uint64_t end);
  const unsigned char *view(std::uint64_t offset, std::size_t n) {
    furthest_ = std::max(furthest_, offset + n);
    return src_.view(offset, n, scratch_);
  }
  void read(std::uint64_t offset, std::size_t n, void *dst) {
    furthest_ = std::max(furthest_, offset + n);
    src_.read(offset, n, dst);
  }
  bool more(std::uint64_t offset) { return reach(offset + 1) > offset; }
  std::uint64_t next_extension(std::uint64_t from);
  bool read_hdu(int index);
  bool read_header(int index, std::vector<Card> *pCards, std::uint64_t *pHeaderBytes,
                   std::size_t *pHighCards);
  std::int64_t int_key(const oi_hdu &h, const char *key, STATUS missing, STATUS bad,
                       bool required = true, std::int64_t otherwise = 0);
  void read_table(oi_hdu &h, std::uint64_t dataStart, std::int64_t pcount);
  void read_rows(oi_hdu &h, std::uint64_t dataStart);
  void read_wide_rows(oi_hdu &h, std::uint64_t dataStart);
  void decode_rows(oi_hdu &h, const unsigned char *block, std::int64_t row0,
                   std::size_t nrows);
  void check_descriptors(const oi_hdu &h, const oi_column &c);

  ByteSource &src_;
  oi_file &f_;
  Buffer scratch_;
  std::vector<char> headerBytes_;
  std::uint64_t pos_ = 0;  // where the HDU being read begins
  std::uint64_t furthest_ = 0;  // where the furthest bytes read for an HDU end
  int hdu_ = 0;  // 1-based number of the HDU being read, for messages
  std::size_t headerFill_ = 0;  // bytes after END of the header just read
                                // that are not blanks
};

std::uint64_t Reader::reach(std::uint64_t end) { return src_.reach(end); }

// The first block at or after from (a block boundary) that begins as an
// extension's header does, or the end of the source when none does.  Nine
// bytes a block are looked at, in runs of about 1 MB, so that a gap costs
// no more than reading it.
std::uint64_t Reader::next_extension(std::uint64_t from) {
  constexpr std::uint64_t kRun = 364 * kBlockSize;
  for (std::uint64_t off = from;;) {
    const std::uint64_t have = reach(off + kRun);
    if (have <= off) return have;
    const std::size_t n = static_cast<std::size_t>(have - off);
    const unsigned char *p = src_.view(off, n, scratch_);
    for (std::size_t k = 0; k < n; k += kBlockSize)
      if (n - k >= 9 && std::memcmp(p + k, "XTENSION=", 9) == 0) return off + k;
    if (have < off + kRun) return have;
    off += kRun;
    src_.release(off);
  }
}

// Reads the raw header of HDU number index (0-based) at pos_ into cards.
// False when the bytes there are not an HDU (what follows the last one).
bool Reader::read_header(int index, std::vector<Card> *pCards,
                         std::uint64_t *pHeaderBytes, std::size_t *pHighCards) {
  const std::uint64_t start = pos_;
  std::size_t ncards = 0;
  HeaderScreen screen;
  for (std::size_t block = 0;; ++block) {
    const std::uint64_t off = start + block * kBlockSize;
    const std::uint64_t have = reach(off + kBlockSize) - off;
    if (have < kBlockSize) {
      // Less than a block after the last HDU: the beginning of a header
      // cut short, or bytes that are no HDU at all.
      // (A file shorter than a block that does not begin as FITS does is
      // no FITS file, rather than one cut short.)
      if (block == 0) {
        char head[9];
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(9, have));
        read(off, n, head);
        if (std::memcmp(head, index > 0 ? "XTENSION=" : "SIMPLE  =", n) != 0) {
          if (index > 0) return false;
          fail(NO_SIMPLE, "not a FITS file: it does not begin with SIMPLE");
        }
      }
      fail(READ_ERROR, "HDU %d: the file ends inside its header", hdu_);
    }
    headerBytes_.resize((block + 1) * kBlockSize);
    char *bytes = headerBytes_.data() + block * kBlockSize;
    read(off, kBlockSize, bytes);
    if (block == 0) {
      const char *first = index == 0 ? "SIMPLE  =" : "XTENSION=";
      if (std::memcmp(bytes, first, 9) != 0) {
        if (index > 0) return false;
        fail(NO_SIMPLE, "not a FITS file: it does not begin with SIMPLE");
      }
    }
    // Refused as soon as a block shows the fault.  (A header that the file
    // ends inside failed above, with READ_ERROR: the screen's bytes_end is
    // not asked.)
    if (!screen.feed(bytes, kCardsPerBlock) && screen.refusal().status) {
      char text[FLEN_ERRMSG];
      describe_refusal(screen.refusal(), hdu_, text, sizeof text);
      fail(screen.refusal().status, "%s", text);
    }
    for (std::size_t k = 0; k < kCardsPerBlock; ++k, ++ncards) {
      if (is_end_card(bytes + k * kCardSize)) {
        // FITS fills the rest of the block with blanks; what else is there
        // is no part of the header, left out and noted.
        headerFill_ = 0;
        for (std::size_t b = (k + 1) * kCardSize; b < kBlockSize; ++b)
          headerFill_ += bytes[b] != ' ';
        *pHighCards = look_at_text(headerBytes_.data(), ncards, hdu_);
        pCards->reserve(ncards);
        for (std::size_t i = 0; i < ncards; ++i)
          pCards->push_back(parse_card(headerBytes_.data() + i * kCardSize));
        *pHeaderBytes = (block + 1) * kBlockSize;
        return true;
      }
    }
  }
}

std::int64_t Reader::int_key(const oi_hdu &h, const char *key, STATUS missing, STATUS bad,
                             bool required, std::int64_t otherwise) {
  const Card *c = find_card(h, key);
  if (!c) {
    if (!required) return otherwise;
    fail(missing, "HDU %d: no %s keyword", hdu_, key);
  }
  std::int64_t v;
  bool overflow;
  if (c->type != OI_VALUE_INTEGER || !parse_int(c->value, &v, &overflow))
    fail(bad, "HDU %d: %s = %s is not an integer", hdu_, key, c->value.c_str());
  return v;
}

void Reader::run() {
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // Where the bytes that are no HDU began, while the reader is past them
  // looking for the next HDU.
  std::uint64_t gap = kNone;
  for (int index = 0; index == 0 || more(pos_);) {
    hdu_ = index + 1;
    const std::uint64_t start = pos_;
    const std::size_t notes = f_.notes.size();
    bool read = false;
    std::uint64_t resume = start + kBlockSize;
    try {
      read = read_hdu(index);
    } catch (Error &e) {
      // In a gap, a block that only begins like a header is more of the
      // gap, and the search goes on past every byte read for it: no byte is
      // read twice as part of an HDU, however many false headers claim it.
      // The source's own failures (a bound, corrupt compressed data) end
      // the read wherever they come.
      if (gap == kNone || e.status == MEMORY_ALLOCATION || e.status == DATA_DECOMPRESSION_ERR)
        throw;
      f_.notes.resize(notes);
      resume = std::max(resume, round_up_block(furthest_));
    }
    if (read) {
      if (gap != kNone)
        add_note(f_, f_.hdus.back().get(), "SKIPPED_BYTES",
                 "the " + std::to_string(start - gap) + " bytes from byte " +
                     std::to_string(gap) + " up to it are no HDU (skipped)");
      gap = kNone;
      src_.release(pos_);
      ++index;
      continue;
    }
    // The bytes at start are no HDU: the next one, if any, begins on a
    // later block, as an extension's header.
    if (gap == kNone) gap = start;
    src_.release(resume);
    pos_ = next_extension(resume);
    if (!more(pos_)) {
      add_note(f_, nullptr, "TRAILING_BYTES",
               std::to_string(pos_ - gap) + " bytes after the last HDU are no HDU "
               "(left out)");
      break;
    }
  }
  note_tolerances(f_);
  // Notes in file order; those of the file as a whole last.
  std::stable_sort(f_.notes.begin(), f_.notes.end(), [](const Note &a, const Note &b) {
    const unsigned ia = a.hdu ? static_cast<unsigned>(a.hdu->index) : ~0u;
    const unsigned ib = b.hdu ? static_cast<unsigned>(b.hdu->index) : ~0u;
    return ia < ib;
  });
  f_.notes_changed();
}

// Reads the HDU number index (0-based) at pos_ into the file, and moves
// pos_ past it.  False when the bytes there are no HDU.
bool Reader::read_hdu(int index) {
  std::vector<Card> cards;
  std::uint64_t headerBytes = 0;
  std::size_t highCards = 0;
  if (!read_header(index, &cards, &headerBytes, &highCards)) return false;
  auto hp = std::make_unique<oi_hdu>();
  oi_hdu &h = *hp;
  h.file = &f_;
  h.index = index;
  h.header.cards = std::move(cards);

  // What FITS requires of every header, and allows.
  const Card *first = &h.header.cards[0];
  if (index == 0) {
    if (first->type != OI_VALUE_LOGICAL || first->value != "T")
      fail(BAD_SIMPLE, "SIMPLE is not T: the file does not conform to FITS");
    h.type = OI_HDU_PRIMARY;
  } else {
    const std::string &x = first->value;
    h.type = x == "BINTABLE" ? OI_HDU_BINTABLE
             : x == "IMAGE"  ? OI_HDU_IMAGE
             : x == "TABLE"  ? OI_HDU_ASCII_TABLE
                             : OI_HDU_OTHER;
  }
  // The screen has refused values FITS forbids (a BITPIX of another
  // value, NAXIS or TFIELDS beyond 999, a negative size, sizes whose
  // product no 64-bit count holds); what is left is a missing keyword.
  const std::int64_t bitpix = int_key(h, "BITPIX", NO_BITPIX, BAD_BITPIX);
  h.bitpix = static_cast<int>(bitpix);
  const std::int64_t naxis = int_key(h, "NAXIS", NO_NAXIS, BAD_NAXIS);
  for (std::int64_t i = 1; i <= naxis; ++i) {
    const std::string key = "NAXIS" + std::to_string(i);
    h.naxes.push_back(int_key(h, key.c_str(), NO_NAXES, BAD_NAXES));
  }
  bool groups = false;
  if (index == 0 && naxis >= 1 && h.naxes[0] == 0)
    if (const Card *g = find_card(h, "GROUPS"))
      groups = g->type == OI_VALUE_LOGICAL && g->value == "T";
  const bool extension = index > 0;
  const std::int64_t pcount =
      int_key(h, "PCOUNT", NO_PCOUNT, BAD_PCOUNT, extension || groups, 0);
  const std::int64_t gcount =
      int_key(h, "GCOUNT", NO_GCOUNT, BAD_GCOUNT, extension || groups, 1);
  if (h.type == OI_HDU_BINTABLE && (bitpix != 8 || naxis != 2 || gcount != 1))
    fail(BAD_BTABLE_FORMAT, "HDU %d: a binary table needs BITPIX = 8, NAXIS = 2 and "
         "GCOUNT = 1", hdu_);

  // The data's size: |BITPIX| / 8 x GCOUNT x (PCOUNT + the product of
  // the axes; random groups leave NAXIS1 = 0 out of it).
  std::uint64_t elements = naxis > (groups ? 1 : 0) ? 1 : 0;
  bool overflow = false;
  for (std::size_t i = groups ? 1 : 0; i < h.naxes.size(); ++i)
    overflow |= __builtin_mul_overflow(elements, static_cast<std::uint64_t>(h.naxes[i]),
                                       &elements);
  std::uint64_t dataBytes = 0;
  if (elements || pcount) {
    overflow |= __builtin_add_overflow(elements, static_cast<std::uint64_t>(pcount),
                                       &elements);
    overflow |= __builtin_mul_overflow(elements, static_cast<std::uint64_t>(gcount),
                                       &elements);
    overflow |= __builtin_mul_overflow(elements,
                                       static_cast<std::uint64_t>(bitpix < 0 ? -bitpix : bitpix) / 8,
                                       &dataBytes);
  }
  // Where the data end, with the fill of their last block.
  const std::uint64_t dataStart = pos_ + headerBytes;
  std::uint64_t dataEnd = 0;
  overflow = overflow || dataBytes > UINT64_MAX - kBlockSize ||
             __builtin_add_overflow(dataStart, round_up_block(dataBytes), &dataEnd);
  const std::uint64_t have = reach(overflow ? dataStart : dataEnd);
  if (overflow || have < dataEnd)
    fail(READ_ERROR,
         "HDU %d: its data of %s bytes (with the fill of the last block) run past "
         "the end of the file, which holds %llu more",
         hdu_, overflow ? "more than 2^64" : std::to_string(dataBytes).c_str(),
         static_cast<unsigned long long>(have - dataStart));

  bool alias = false;
  refresh_identity(h, &alias);
  if (highCards)
    add_note(f_, &h, "HEADER_NOT_ASCII",
             std::to_string(highCards) + " cards hold bytes outside ASCII (kept as read)");
  if (headerFill_)
    add_note(f_, &h, "HEADER_FILL",
             std::to_string(headerFill_) + " bytes after the END card are not blanks "
             "(left out)");
  if (alias)
    add_note(f_, &h, "SPECTRUM_EXTNAME",
             "EXTNAME '" + h.extname + "' is read as the OI_FLUX table it drafted");
  if (h.type == OI_HDU_BINTABLE) {
    read_table(h, dataStart, pcount);
  } else {
    h.raw.resize(static_cast<std::size_t>(dataBytes));
    read(dataStart, static_cast<std::size_t>(dataBytes), h.raw.data());
  }
  // The fill of the data's last block: zeros, blanks after an ASCII table.
  // Fewer than a block of bytes, already known to be in the file.
  const std::uint64_t fillStart = dataStart + dataBytes;
  if (dataEnd > fillStart) {
    const std::size_t n = static_cast<std::size_t>(dataEnd - fillStart);
    const unsigned char want = h.type == OI_HDU_ASCII_TABLE ? ' ' : 0;
    const unsigned char *fill = view(fillStart, n);
    std::size_t odd = 0;
    for (std::size_t i = 0; i < n; ++i) odd += fill[i] != want;
    if (odd)
      add_note(f_, &h, "DATA_FILL",
               std::to_string(odd) + " bytes of the fill after the data are not " +
                   (want ? "blanks" : "zeros") + " (left out)");
  }
  std::size_t invalid = 0;
  std::string firstInvalid;
  for (const Card &c : h.header.cards)
    if (c.type == OI_VALUE_INVALID && invalid++ == 0) firstInvalid = c.keyword;
  if (invalid)
    add_note(f_, &h, "KEYWORD_VALUE_INVALID",
             std::to_string(invalid) + " cards hold a value that is no FITS value "
             "(kept as written), the first " + firstInvalid);
  f_.hdus.push_back(std::move(hp));
  pos_ = dataEnd;
  return true;
}

void Reader::read_table(oi_hdu &h, std::uint64_t dataStart, std::int64_t pcount) {
  h.rowLen = static_cast<std::size_t>(h.naxes[0]);
  h.nrows = h.naxes[1];
  const std::int64_t tfields = int_key(h, "TFIELDS", NO_TFIELDS, BAD_TFIELDS);
  std::vector<std::pair<std::string, std::string>> notes;
  std::uint64_t width = 0;
  for (int n = 1; n <= tfields; ++n) {
    auto c = std::make_unique<oi_column>();
    c->hdu = &h;
    notes.clear();
    try {
      load_column(h, *c, n, &notes);
    } catch (Error &e) {
      e.message = "HDU " + std::to_string(hdu_) + ": " + e.message;
      throw;
    }
    for (auto &note : notes) add_note(f_, &h, note.first, note.second, c->ttype);
    c->offset = static_cast<std::size_t>(width);
    width += c->diskBytes;
    if (width > h.rowLen)
      fail(BAD_ROW_WIDTH, "HDU %d: the columns need more than the %zu bytes of a row "
           "(NAXIS1)", hdu_, h.rowLen);
    h.columns.push_back(std::move(c));
  }
  h.padBytes = h.rowLen - static_cast<std::size_t>(width);
  if (h.padBytes)
    add_note(f_, &h, "ROW_PADDING",
             std::to_string(h.padBytes) + " bytes of each row belong to no column "
             "(kept as read)");

  const std::uint64_t mainBytes = static_cast<std::uint64_t>(h.rowLen) *
                                  static_cast<std::uint64_t>(h.nrows);
  std::uint64_t theap = mainBytes;
  if (const Card *c = find_card(h, "THEAP")) {
    std::int64_t v;
    bool overflow;
    if (c->type != OI_VALUE_INTEGER || !parse_int(c->value, &v, &overflow) || v < 0 ||
        static_cast<std::uint64_t>(v) < mainBytes ||
        static_cast<std::uint64_t>(v) - mainBytes > static_cast<std::uint64_t>(pcount))
      fail(BAD_HEAP_PTR, "HDU %d: THEAP = %s does not point between the rows and the "
           "end of the data", hdu_, c->value.c_str());
    theap = static_cast<std::uint64_t>(v);
    h.hasTheap = true;
  }

  for (auto &c : h.columns)
    c->data.resize(checked_mul(static_cast<std::uint64_t>(h.nrows), c->rowBytes, "a column"));
  h.padding.resize(checked_mul(static_cast<std::uint64_t>(h.nrows), h.padBytes, "a table"));
  if (h.rowLen > 0 && h.nrows > 0) {
    if (h.rowLen <= kBlockBytes)
      read_rows(h, dataStart);
    else
      read_wide_rows(h, dataStart);
  }
  h.gap.resize(static_cast<std::size_t>(theap - mainBytes));
  read(dataStart + mainBytes, h.gap.size(), h.gap.data());
  h.heap.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(pcount) - h.gap.size()));
  read(dataStart + theap, h.heap.size(), h.heap.data());

  for (auto &c : h.columns) {
    if (c->code->type == OI_TYPE_VARLEN) check_descriptors(h, *c);
    if (!c->oddLogicals.empty())
      add_note(f_, &h, "LOGICAL_VALUE",
               std::to_string(c->oddLogicals.size()) + " cells of column " + c->ttype +
                   " hold bytes other than 'T' or 'F' (read as false, written back as "
                   "read)",
               c->ttype);
  }
}

// Decodes bytes of column c from src into dst: a whole row, or (rows wider
// than a block) a piece of one.  element0 numbers the first element for the
// logical cells kept aside.
void decode_bytes(oi_column &c, const unsigned char *src, unsigned char *dst,
                  std::size_t nbytes, std::int64_t element0) {
  switch (c.code->type) {
    case OI_TYPE_LOGICAL: {
      unsigned odd = 0;
      for (std::size_t i = 0; i < nbytes; ++i) {
        const unsigned char b = src[i];
        dst[i] = b == 'T';
        odd |= (b != 'T') & (b != 'F');
      }
      if (odd)
        for (std::size_t i = 0; i < nbytes; ++i)
          if (src[i] != 'T' && src[i] != 'F')
            c.oddLogicals.push_back({element0 + static_cast<std::int64_t>(i), src[i]});
      break;
    }
    case OI_TYPE_VARLEN: {
      std::int64_t desc[2];
      if (c.code->letter == 'P') {
        desc[0] = load_be32(src);
        desc[1] = load_be32(src + 4);
      } else {
        desc[0] = static_cast<std::int64_t>(load_be64(src));
        desc[1] = static_cast<std::int64_t>(load_be64(src + 8));
      }
      std::memcpy(dst, desc, sizeof desc);
      break;
    }
    default: {
      const std::size_t unit = swap_unit(*c.code);
      swap_copy_unit(unit, dst, src, nbytes / unit);
      break;
    }
  }
}

void Reader::decode_rows(oi_hdu &h, const unsigned char *block, std::int64_t row0,
                         std::size_t nrows) {
  const std::size_t stride = h.rowLen;
  for (auto &cp : h.columns) {
    oi_column &c = *cp;
    if (c.rowBytes == 0) continue;
    const unsigned char *src = block + c.offset;
    unsigned char *dst = c.data.data() + static_cast<std::size_t>(row0) * c.rowBytes;
    const std::size_t unit = swap_unit(*c.code);
    // One value a row: a strided gather, the commonest column.
    if (c.repeat == 1 && c.code->type != OI_TYPE_VARLEN && unit == c.rowBytes) {
      switch (unit) {
        case 2: swap_gather<2>(dst, src, stride, nrows); continue;
        case 4: swap_gather<4>(dst, src, stride, nrows); continue;
        case 8: swap_gather<8>(dst, src, stride, nrows); continue;
        default: break;
      }
    }
    const std::int64_t perRow = c.code->type == OI_TYPE_LOGICAL ? c.repeat : 0;
    for (std::size_t r = 0; r < nrows; ++r)
      decode_bytes(c, src + r * stride, dst + r * c.rowBytes, c.diskBytes,
                   (row0 + static_cast<std::int64_t>(r)) * perRow);
  }
  if (h.padBytes)
    for (std::size_t r = 0; r < nrows; ++r)
      std::memcpy(h.padding.data() + (static_cast<std::size_t>(row0) + r) * h.padBytes,
                  block + r * stride + (stride - h.padBytes), h.padBytes);
}

void Reader::read_rows(oi_hdu &h, std::uint64_t dataStart) {
  const std::size_t rowLen = h.rowLen;
  for_row_runs(static_cast<std::size_t>(h.nrows), rows_in(kBlockBytes, rowLen),
               [&](std::size_t r0, std::size_t n) {
    const unsigned char *block = view(dataStart + r0 * rowLen, n * rowLen);
    for_row_runs(n, rows_in(kCacheBytes, rowLen), [&](std::size_t done, std::size_t m) {
      decode_rows(h, block + done * rowLen, static_cast<std::int64_t>(r0 + done), m);
      return true;
    });
    return true;
  });
}

void Reader::read_wide_rows(oi_hdu &h, std::uint64_t dataStart) {
  for (std::int64_t r = 0; r < h.nrows; ++r) {
    const std::uint64_t rowStart = dataStart + static_cast<std::uint64_t>(r) * h.rowLen;
    for (auto &cp : h.columns) {
      oi_column &c = *cp;
      unsigned char *dst = c.data.data() + static_cast<std::size_t>(r) * c.rowBytes;
      const std::int64_t element0 = c.code->type == OI_TYPE_LOGICAL ? r * c.repeat : 0;
      for (std::size_t done = 0; done < c.diskBytes;) {
        // Pieces of whole elements (a block is a multiple of 16 bytes).
        const std::size_t n = std::min(kBlockBytes, c.diskBytes - done);
        const unsigned char *src = view(rowStart + c.offset + done, n);
        decode_bytes(c, src, dst + done, n, element0 + static_cast<std::int64_t>(done));
        done += n;
      }
    }
    if (h.padBytes)
      read(rowStart + (h.rowLen - h.padBytes), h.padBytes,
                h.padding.data() + static_cast<std::size_t>(r) * h.padBytes);
  }
}

void Reader::check_descriptors(const oi_hdu &h, const oi_column &c) {
  const TformCode &e = *c.heapCode;
  for (std::int64_t r = 0; r < h.nrows; ++r) {
    std::int64_t desc[2];
    std::memcpy(desc, c.data.data() + static_cast<std::size_t>(r) * 16, 16);
    if (!array_in_heap(desc[0], desc[1], e, h.heap.size()))
      fail(BAD_HEAP_PTR,
           "HDU %d, column %s, row %lld: its array (%lld elements at heap offset %lld) "
           "lies outside the heap of %zu bytes",
           hdu_, c.ttype.c_str(), static_cast<long long>(r + 1),
           static_cast<long long>(desc[0]), static_cast<long long>(desc[1]), h.heap.size());
  }
}

}  // namespace

// The tolerances that concern a table as the standard defines it.
void note_tolerances(oi_file &f) {
  const oi_hdu &primary = *f.hdus[0];
  const Card *content = find_card(primary, "CONTENT");
  const bool oifits2 = content && content->type == OI_VALUE_STRING &&
                       content->value == "OIFITS2";
  auto date_obs = [&](const oi_hdu &h) {
    const Card *d = find_card(h, "DATE-OBS");
    if (!d || d->type != OI_VALUE_STRING) return;
    if (d->value.empty())
      add_note(f, &h, "DATE_OBS_EMPTY", "DATE-OBS is empty");
    else if (d->value.find('T') != std::string::npos)
      add_note(f, &h, "DATE_OBS_TIME",
               "DATE-OBS = '" + d->value + "' has a time of day appended");
  };
  // The primary header's DATE-OBS may carry a time, as FITS has it; the
  // tables' is a date alone.
  for (const auto &hp : f.hdus) {
    const oi_hdu &h = *hp;
    const StdTable *t = standard_table(h.kind);
    if (!t) continue;
    const Card *revn = find_card(h, "OI_REVN");
    if (!revn)
      add_note(f, &h, "REVN_MISSING", h.extname + " has no OI_REVN (read as revision 0)");
    else if (h.revision == 0)
      add_note(f, &h, "REVN_MISSING",
               "OI_REVN = " + revn->value + " is no revision number (read as 0)");
    else if (oifits2 && t->revn1 == 1 && h.revision == 1)
      add_note(f, &h, "OIFITS2_REVN1",
               "the primary header says CONTENT = 'OIFITS2' but the table has OI_REVN = 1");
    if (standard_keyword(*t, "DATE-OBS")) date_obs(h);
    // Revision 2 gave OI_FLUX no TIME (its MJD is the time); files made
    // from revision-1 habits still write one.
    if (h.kind == OI_KIND_FLUX)
      if (const oi_column *time = find_column(h, "TIME"))
        add_note(f, &h, "FLUX_TIME_COLUMN",
                 "a TIME column, which OI_FLUX does not define (kept as read)",
                 time->ttype);
    for (int i = 0; i < t->ncolumns; ++i) {
      const StdColumn &sc = t->columns[i];
      const oi_column *c = find_column(h, sc.ttype);
      if (!c && sc.aliases) {
        c = standard_column_of(h, sc.ttype);
        if (c)
          add_note(f, &h, "FLUX_COLUMN_NAME",
                   "column " + c->ttype + " is read as the standard " + sc.ttype,
                   c->ttype);
      }
      if (c && sc.letter == 'A' && sc.rule == RepeatRule::Fixed &&
          c->code->type == OI_TYPE_STRING && c->repeat < sc.repeat)
        add_note(f, &h, "STRING_NARROW",
                 "column " + c->ttype + " is " + std::to_string(c->repeat) +
                     (c->repeat == 1 ? " character" : " characters") +
                     " wide, narrower than the standard " +
                     std::to_string(sc.repeat),
                 c->ttype);
    }
  }
}

namespace {

oi_file *read_source(const char *function, const char *name,
                     std::unique_ptr<ByteSource> (*open)(const void *, std::size_t,
                                                         std::FILE *, const char *),
                     const void *data, std::size_t size, std::FILE *stream,
                     const char *path, STATUS *pStatus) {
  return model_call(function, pStatus, static_cast<oi_file *>(nullptr), [&] {
    try {
      std::unique_ptr<ByteSource> src = open(data, size, stream, path);
      auto f = std::make_unique<oi_file>();
      try {
        Reader(*src, *f).run();
      } catch (Error &e) {
        // Bytes that make no sense may be bytes inflated from corrupt
        // data that a stream has not yet shown to be corrupt: that is
        // then the reason.
        if (e.status != MEMORY_ALLOCATION && e.status != DATA_DECOMPRESSION_ERR)
          src->verify();
        throw;
      }
      renumber(*f);
      return f.release();
    } catch (Error &e) {
      e.message = std::string(name) + ": " + e.message;
      throw;
    }
  });
}

}  // namespace

}  // namespace oi

extern "C" {

oi_file *oi_file_read(const char *path, unsigned flags, STATUS *pStatus) noexcept {
  (void)flags;
  if (pStatus && !*pStatus && !path) {
    *pStatus = NULL_INPUT_PTR;
    oi::report(OI_REPORT_ERROR, "oi_file_read: no path given\n");
    return nullptr;
  }
  return oi::read_source(
      "oi_file_read", path ? path : "",
      [](const void *, std::size_t, std::FILE *, const char *p) { return oi::open_path(p); },
      nullptr, 0, nullptr, path, pStatus);
}

oi_file *oi_file_read_stream(FILE *in, unsigned flags, STATUS *pStatus) noexcept {
  (void)flags;
  if (pStatus && !*pStatus && !in) {
    *pStatus = NULL_INPUT_PTR;
    oi::report(OI_REPORT_ERROR, "oi_file_read_stream: no stream given\n");
    return nullptr;
  }
  return oi::read_source(
      "oi_file_read_stream", "the stream",
      [](const void *, std::size_t, std::FILE *s, const char *) { return oi::open_stream(s); },
      nullptr, 0, in, nullptr, pStatus);
}

oi_file *oi_file_read_memory(const void *data, size_t size, unsigned flags,
                             STATUS *pStatus) noexcept {
  (void)flags;
  if (pStatus && !*pStatus && !data && size) {
    *pStatus = NULL_INPUT_PTR;
    oi::report(OI_REPORT_ERROR, "oi_file_read_memory: no bytes given\n");
    return nullptr;
  }
  static const unsigned char kNothing = 0;
  return oi::read_source(
      "oi_file_read_memory", "memory",
      [](const void *d, std::size_t n, std::FILE *, const char *) {
        return oi::open_memory(d, n);
      },
      data ? data : &kNothing, size, nullptr, nullptr, pStatus);
}

}  // extern "C"
