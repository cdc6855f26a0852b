/*
 * oix_escape.c -- printing what may come from a file: every byte that
 * could drive a terminal is shown as \xHH.
 */
#include "oix.h"

/* Length of the UTF-8 sequence at s when it is a valid one that prints (a
   letter of a file name, say), else 0.  The C1 controls U+0080..U+009F
   drive some terminals even when encoded, so they do not count. */
size_t printable_utf8(const unsigned char *s) {
  size_t n;
  if (s[0] >= 0xC2 && s[0] <= 0xDF)
    n = 2;
  else if (s[0] >= 0xE0 && s[0] <= 0xEF)
    n = 3;
  else if (s[0] >= 0xF0 && s[0] <= 0xF4)
    n = 4;
  else
    return 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  if (s[0] == 0xC2 && s[1] < 0xA0) return 0;
  return n;
}

/* Writes text with every byte that could drive a terminal shown as \xHH:
   control characters and DEL; a lone newline stays where keepNewlines is
   set (the library's texts of several lines).  Text from a file is FITS
   header text, ASCII, so there every byte above 0x7E is escaped; a file
   name keeps its UTF-8 letters. */
void put_escaped(FILE *out, const char *text, int fromFile,
                        int keepNewlines) {
  const unsigned char *s = (const unsigned char *)text;
  while (*s) {
    /* What prints as it is goes out a run at a time: a report of many
       breaches is a great deal of text. */
    const unsigned char *run = s;
    while ((*s >= 0x20 && *s < 0x7F) || (*s == '\n' && keepNewlines)) ++s;
    if (s > run) {
      fwrite(run, 1, (size_t)(s - run), out);
      continue;
    }
    const size_t n = fromFile ? 0 : printable_utf8(s);
    if (n) {
      fwrite(s, 1, n, out);
      s += n;
    } else {
      fprintf(out, "\\x%02X", *s++);
    }
  }
}
