#!/usr/bin/env python3
"""The library's layers include only downwards.

The folders of src/ are layers, from the bottom: base, fits, standard,
records, model, bridge, validate, transform, science, archive.  records
(the revision-1 API over CFITSIO) and model (the lossless model, on its own
FITS code) are two stacks side by side over fits and standard: neither
includes the other, and bridge joins them.  The public headers of
include/oiexchange belong to the layer that implements them.  A file may
include from its own layer and the layers BELOW names for it, never from
another; tools/ and python/ (callers like any other) include public headers
only.  Prints every include that breaks this and exits 1, or prints a
summary and exits 0.

    check-layers.py [ROOT]
"""
import os
import re
import sys

LAYERS = ["base", "fits", "standard", "records", "model", "bridge",
          "validate", "transform", "science", "archive"]
# The layers each layer stands on.
BELOW = {
    "base": [],
    "fits": ["base"],
    "standard": ["base", "fits"],
    "records": ["base", "fits", "standard"],
    "model": ["base", "fits", "standard"],
    "bridge": ["base", "fits", "standard", "records", "model"],
    "validate": ["base", "fits", "standard", "records", "model", "bridge"],
    "transform": ["base", "fits", "standard", "model", "validate"],
    "science": ["base", "fits", "standard", "model", "validate", "transform"],
    "archive": ["base", "fits", "standard", "model", "validate", "transform", "science"],
}
# Each public header and the layer it is the interface of.
PUBLIC = {
    "oitypes.h": "base", "oireport.h": "base",
    "exchange.h": "records", "oifile.h": "records", "oicheck.h": "records",
    "oimodel.h": "model", "oibridge.h": "bridge", "oivalidate.h": "validate",
    "oitransform.h": "transform", "oiscience.h": "science",
    "oiarchive.h": "archive",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def layer_of_include(name):
    """The layer an include names, or None for a header outside the
    library (the system's, CFITSIO's, GLib's, a folder's own helpers)."""
    base = name.split("/")[-1]
    if name.startswith("oiexchange/") or ("/" not in name and base in PUBLIC):
        return PUBLIC.get(base, "unknown public header " + name)
    head = name.split("/")[0]
    if head in LAYERS:
        return head
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), os.pardir)
    root = os.path.abspath(root)
    problems = []
    checked = 0

    def check(path, own, public_only):
        nonlocal checked
        with open(path, errors="replace") as f:
            text = f.read()
        checked += 1
        rel = os.path.relpath(path, root)
        for m in INCLUDE.finditer(text):
            name = m.group(1)
            layer = layer_of_include(name)
            if layer is None:
                continue
            line = text.count("\n", 0, m.start()) + 1
            if layer.startswith("unknown"):
                problems.append("%s:%d: %s" % (rel, line, layer))
            elif public_only:
                if not (name.startswith("oiexchange/") or "/" not in name):
                    problems.append("%s:%d: includes %s, an internal header of %s; "
                                    "callers use the public headers" % (rel, line, name, layer))
            elif layer != own and layer not in BELOW[own]:
                problems.append("%s:%d: %s (layer %s) includes %s of layer %s, which is "
                                "not below it" % (rel, line, rel, own, name, layer))

    sources = (".h", ".c", ".cpp")
    for layer in LAYERS:
        folder = os.path.join(root, "src", layer)
        for dirpath, _, files in os.walk(folder):
            for f in sorted(files):
                if f.endswith(sources):
                    check(os.path.join(dirpath, f), layer, False)
    for f in sorted(os.listdir(os.path.join(root, "include", "oiexchange"))):
        if f.endswith(".h"):
            own = PUBLIC.get(f)
            if own is None:
                problems.append("include/oiexchange/%s: a public header of no known layer" % f)
                continue
            check(os.path.join(root, "include", "oiexchange", f), own, False)
    for caller in ("tools", os.path.join("python", "src")):
        for dirpath, _, files in os.walk(os.path.join(root, caller)):
            for f in sorted(files):
                if f.endswith(sources):
                    check(os.path.join(dirpath, f), None, True)
    stray = [f for f in os.listdir(os.path.join(root, "src"))
             if f.endswith(sources)]
    for f in stray:
        problems.append("src/%s: a source outside every layer's folder" % f)

    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d include(s) against the layers" % len(problems))
        return 1
    print("check-layers: %d files, every include from its own layer or below" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
