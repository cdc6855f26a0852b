"""The shared library exports exactly what its public headers declare.

Reads the declarations of the public headers given on the command line
(comments and preprocessor lines set aside, every file-scope statement
with a parameter list a function, every `extern` one a variable), lists
the dynamic symbols the library defines (nm -D --defined-only), and fails
naming each symbol exported without a declaration (an internal helper or a
C++ instantiation that leaked) and each declaration the library does not
export (a function declared but never defined, or hidden).

    exports_check.py LIBRARY HEADER...
"""
import re
import subprocess
import sys


def declared(paths):
    names = set()
    for path in paths:
        with open(path) as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = "\n".join(l for l in text.split("\n") if not l.lstrip().startswith("#"))
        # Bodies of structs, enums and the extern "C" braces are not
        # declarations of the library's symbols; their members end in ';'
        # too, so drop every braced block but the extern "C" one.
        text = text.replace('extern "C" {', " ")
        while True:
            stripped = re.sub(r"\{[^{}]*\}", " ", text)
            if stripped == text:
                break
            text = stripped
        for statement in text.split(";"):
            s = " ".join(statement.split())
            if not s or s.startswith("typedef") or s == "}":
                continue
            m = re.search(r"([A-Za-z_]\w*)\s*\(", s)
            if m and not s.startswith("extern"):
                names.add(m.group(1))
                continue
            m = re.search(r"([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*$", s)
            if m and s.startswith("extern"):
                names.add(m.group(1))
    return names


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}


def main():
    library, headers = sys.argv[1], sys.argv[2:]
    want, have = declared(headers), exported(library)
    leaked = sorted(have - want)
    missing = sorted(want - have)
    for name in leaked:
        print("exported but declared in no public header: %s" % name)
    for name in missing:
        print("declared in a public header but not exported: %s" % name)
    print("%d declarations, %d exports" % (len(want), len(have)))
    return 1 if leaked or missing else 0


if __name__ == "__main__":
    sys.exit(main())
