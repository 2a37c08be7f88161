#!/usr/bin/env python3
"""Writes the programs of a guide's code blocks as files, for a test that
builds and runs them: guide_snippets.py GUIDE.md OUTDIR

A ```cpp block that defines main() becomes OUTDIR/snippet_NN.cpp, an
```objc block that defines main() OUTDIR/snippet_NN.mm; other blocks
(command lines, fragments) are prose."""
import os
import re
import sys


def main():
    guide, outdir = sys.argv[1], sys.argv[2]
    text = open(guide, encoding="utf-8").read()
    n = 0
    for lang, body in re.findall(r"^```(\w+)\n(.*?)^```", text, re.S | re.M):
        if lang not in ("cpp", "objc") or not re.search(r"\bint main\s*\(", body):
            continue
        n += 1
        ext = "mm" if lang == "objc" else "cpp"
        with open(os.path.join(outdir, "snippet_%02d.%s" % (n, ext)), "w", encoding="utf-8") as f:
            f.write(body)
    print("%d programs from %s" % (n, os.path.basename(guide)))
    return 0 if n else 1


if __name__ == "__main__":
    sys.exit(main())
