"""Reads oix check --format json output (one JSON object per line) or
--format jsonl output (a line per breach, then a summary line per file) on
standard input and prints each file's counts and breaches as tab-separated
lines, for tests that compare them with the library's:

    FILE  counts  NOTE WARNING NOT_OIFITS NOT_FITS  WORST  REVISION
    FILE  RULE SEVERITY HDU EXTNAME EXTVER CARD COLUMN ROW CHANNEL FOUND EXPECTED MESSAGE
    FILE  unlisted  RULE  N     (JSON lines: breaches only counted)
    FILE  error  TEXT

with "-" for a null (HDU, CARD, ROW and CHANNEL are the numbers counted
from 1 that the JSON gives: hdu_number, card_number, row_number,
channel_number); a file's breach lines of JSON lines are printed after its
counts, as those of JSON are.  Fails on a line that is no JSON object,
or one that lacks a field of the documented shape.
"""
import json
import sys

FIELDS = ("rule", "severity", "hdu_number", "extname", "extver", "card_number",
          "column", "row_number", "channel_number", "found", "expected", "message")


def text(value):
    return "-" if value is None else str(value)


def counts_line(name, doc):
    counts = doc["counts"]
    assert set(counts) == {"note", "warning", "not_oifits", "not_fits"}, counts
    return "\t".join([name, "counts"] +
                     [str(counts[k]) for k in ("note", "warning", "not_oifits",
                                               "not_fits")] +
                     [text(doc["worst"]), str(doc["revision"])])


def breach_line(name, b):
    return "\t".join([name] + [text(b[k]) for k in FIELDS])


def main():
    # Read and written whole: a report of many breaches is many lines, and
    # the interpreter may have been told to buffer nothing.
    out = []
    print = out.append
    pending = []   # breach lines of JSON lines, until their summary
    for line in sys.stdin.buffer.read().decode("utf-8").splitlines():
        doc = json.loads(line)
        name = doc["file"]
        if "error" in doc:
            assert set(doc) == {"file", "error"}, doc
            assert not pending, pending
            print("\t".join([name, "error", doc["error"]]))
        elif "rule" in doc:
            assert set(doc) == {"file"} | set(FIELDS), doc
            pending.append(breach_line(name, doc))
        elif "breaches" in doc:
            assert set(doc) == {"file", "revision", "counts", "worst", "breaches"}, doc
            assert not pending, pending
            print(counts_line(name, doc))
            for b in doc["breaches"]:
                assert set(b) == set(FIELDS), b
                print(breach_line(name, b))
        else:
            assert set(doc) == {"file", "revision", "counts", "worst", "unlisted"}, doc
            print(counts_line(name, doc))
            for b in pending:
                assert b.split("\t", 1)[0] == name, (b, name)
                print(b)
            pending = []
            for rule, n in doc["unlisted"].items():
                print("\t".join([name, "unlisted", rule, str(n)]))
    assert not pending, pending
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
