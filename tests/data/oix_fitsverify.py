"""fitsverify and `oix check` on the same files, compared error by error.

    oix_fitsverify.py OIX FIXTURE_DIR CORPUS_DIR

For every real file of the corpus (read in place) and every validator
fixture (vd_*.fits), both ways:

  - each error fitsverify reports has a breach of its own in the JSON
    report of `oix check`: a breach of a rule that says the same thing
    (MATCHES), in the same HDU, at the same card where both name one;
  - each breach of the FITS structure (not_fits) is an error of
    fitsverify's, in the same HDU.

What one reports and the other does not is listed in KNOWN with the
reason; anything else fails, one line per difference.  fitsverify stops at
the first HDU it cannot open (an HDU CFITSIO refuses, bytes that are no
HDU), so a breach after it has nothing to be compared with.  Only
fitsverify's errors count: its warnings (a CHECKSUM or DATASUM that no
longer verifies, among them) are no breach of FITS.

A missing corpus is skipped with a message, and fails in CI (CI set); a
missing fitsverify fails.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fits_equal  # noqa: E402  (fitsverify's report, parsed)

# fitsverify's error texts, and the rules whose breaches say the same.
MATCHES = [
    (r"Name .* (not upper case|not left justified)", {"KEYWORD_NAME"}),
    (r"is not (a string|an integer|a floating point number|a logical constant)"
     r"|has a null value|invalid format", {"FITS_KEYWORD_TYPE"}),
    (r"Keyword #\d+, DATE(-OBS)?:", {"DATE_FORMAT", "DATE_OBS_EMPTY"}),
    (r"Bad numerical value", {"KEYWORD_VALUE_INVALID"}),
    (r"non-text characters", {"HEADER_NOT_ASCII"}),
    (r"illegal TDIMn", {"TDIM_MISMATCH"}),
    (r"TFORM\d+: .*not uppercase", {"TFORM_CASE"}),
    (r"Logical value .* not equal to 'T', 'F', or 0", {"LOGICAL_VALUE"}),
    (r"NAXIS1 = \d+ is not equal to the sum of column widths", {"ROW_PADDING"}),
    (r"Bad HDU\?", {"MANDATORY_KEYWORD"}),
    (r"header fill area", {"HEADER_FILL"}),
    (r"Data fill area", {"DATA_FILL"}),
    (r"extra byte\(s\) after last HDU", {"TRAILING_BYTES", "SKIPPED_BYTES"}),
]
# Errors after which fitsverify looks at no later HDU.
STOPS = (r"Bad HDU\?", r"extra byte\(s\) after last HDU")
# Breaches of the file as a whole, or of an HDU fitsverify cannot reach,
# that a fitsverify error of another HDU stands for.
ANY_HDU = {"TRAILING_BYTES", "SKIPPED_BYTES"}

# (file, fitsverify's error text or "RULE: message" of a breach, why) of
# what one of the two reports and the other does not.  The corpus needs
# none: its one error of fitsverify's (a DATE of GRAVI.2020) is a breach.
KNOWN = [
    (r"^vd_fits_types_wrong\.fits$", r"^FITS_KEYWORD_TYPE: EXTEND = 1 ",
     "fitsverify does not check the value of EXTEND as the fourth card of a "
     "primary header of NAXIS = 0, where CFITSIO reads it with the mandatory "
     "keywords; FITS 4.0, 4.4.2.1 gives EXTEND a logical value, and so does "
     "fitsverify once EXTEND stands later"),
]


def oix_report(oix, path):
    proc = subprocess.run([oix, "check", "--format", "json", path], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode not in (0, 1):
        raise SystemExit("oix check cannot check %s: %s" % (path, proc.stderr.decode()))
    return json.loads(proc.stdout.decode("utf-8", "surrogateescape"))["breaches"]


def known(name, what):
    return any(re.search(f, name) and re.search(w, what) for f, w, _ in KNOWN)


def rules_of(text):
    """The rules that say what an error of fitsverify's says."""
    rules = set()
    for pattern, these in MATCHES:
        if re.search(pattern, text):
            rules |= these
    return rules


def compare(oix, path):
    name = os.path.basename(path)
    errors = []
    for p in fits_equal.problems(path):
        if p.severity != "Error":
            continue
        hdu = p.hdu
        # An HDU CFITSIO cannot open is reported under the one before it.
        moved = re.search(r"Failed to move to HDU number (\d+)", p.text)
        if moved:
            hdu = int(moved.group(1))
        card = re.search(r"Keyword #(\d+)", p.text)
        errors.append((hdu, int(card.group(1)) if card else None, p.text))
    breaches = oix_report(oix, path)
    stop = min([h for h, _, t in errors if any(re.search(s, t) for s in STOPS)] or [None],
               key=lambda h: float("inf") if h is None else h)
    out = []

    def same_place(b, hdu, card):
        if b["rule"] in ANY_HDU:
            return True
        return b["hdu_number"] == hdu and (card is None or b["card_number"] in (None, card))

    for hdu, card, text in errors:
        rules = rules_of(text)
        if any(b["rule"] in rules and same_place(b, hdu, card) for b in breaches):
            continue
        if not known(name, text):
            out.append("%s: fitsverify's error in HDU %d has no breach: %s" % (name, hdu, text))
    for b in breaches:
        if b["severity"] != "not_fits":
            continue
        hdu = b["hdu_number"]
        if stop is not None and b["rule"] not in ANY_HDU and (hdu is None or hdu > stop):
            continue   # fitsverify never got there
        if any(b["rule"] in rules_of(text) and same_place(b, h, c) for h, c, text in errors):
            continue
        if not known(name, "%s: %s" % (b["rule"], b["message"])):
            out.append("%s: %s in HDU %s (card %s) is no error of fitsverify's: %s" % (
                name, b["rule"], hdu, b["card_number"], b["message"]))
    return out, len(errors)


def main(argv):
    oix, fixtures, corpus = argv[1:4]
    try:
        subprocess.run(["fitsverify"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        raise SystemExit("fitsverify cannot be run: install it (the fitsverify package)")
    files = sorted(os.path.join(fixtures, n) for n in os.listdir(fixtures)
                   if n.startswith("vd_") and n.endswith(".fits"))
    if len(files) < 100:
        raise SystemExit("no validator fixtures in %s" % fixtures)
    real = sorted(os.path.join(corpus, n) for n in os.listdir(corpus)
                  if n.endswith((".fits", ".oifits"))) if os.path.isdir(corpus) else []
    if not real:
        if os.environ.get("CI"):
            raise SystemExit("no corpus of real files at %s, and CI is set" % corpus)
        print("no corpus of real files at %s: only the fixtures are compared" % corpus)
    differences, total = [], 0
    for path in real + files:
        found, n = compare(oix, path)
        differences += found
        total += n
    for line in differences:
        print(line)
    print("%d files, %d errors of fitsverify, %d differences" % (
        len(real) + len(files), total, len(differences)))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
