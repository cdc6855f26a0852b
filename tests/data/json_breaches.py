"""Reads oix check --format json output (one JSON object per line) on
standard input and prints each file's counts and breaches as tab-separated
lines, for tests that compare them with the library's:

    FILE  counts  NOTE WARNING NOT_OIFITS NOT_FITS  WORST  REVISION
    FILE  RULE SEVERITY HDU EXTNAME EXTVER COLUMN ROW CHANNEL FOUND EXPECTED MESSAGE
    FILE  error  TEXT

with "-" for a null.  Fails on a line that is no JSON object, or one that
lacks a field of the documented shape.
"""
import json
import sys

FIELDS = ("rule", "severity", "hdu", "extname", "extver", "column", "row",
          "channel", "found", "expected", "message")


def text(value):
    return "-" if value is None else str(value)


def main():
    for line in sys.stdin:
        doc = json.loads(line)
        name = doc["file"]
        if "error" in doc:
            assert set(doc) == {"file", "error"}, doc
            print("\t".join([name, "error", doc["error"]]))
            continue
        assert set(doc) == {"file", "revision", "counts", "worst", "breaches"}, doc
        counts = doc["counts"]
        assert set(counts) == {"note", "warning", "not_oifits", "not_fits"}, counts
        print("\t".join([name, "counts"] +
                        [str(counts[k]) for k in ("note", "warning", "not_oifits",
                                                  "not_fits")] +
                        [text(doc["worst"]), str(doc["revision"])]))
        for b in doc["breaches"]:
            assert set(b) == set(FIELDS), b
            print("\t".join([name] + [text(b[k]) for k in FIELDS]))


if __name__ == "__main__":
    main()
