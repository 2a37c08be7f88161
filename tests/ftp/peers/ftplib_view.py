#!/usr/bin/env python3
"""Prints what python's ftplib reads of one server directory, the reference
of the listing tests:

    ftplib_view.py PORT DIR

One line per NLST name: "name<TAB>size<TAB>MDTM time" for a file (SIZE and
MDTM answered), "name<TAB>dir" for a name SIZE refuses.
"""
import ftplib
import sys

f = ftplib.FTP()
f.connect("127.0.0.1", int(sys.argv[1]), timeout=10)
f.login()
f.cwd(sys.argv[2])
for n in f.nlst():
    try:
        s = f.size(n)
        t = f.sendcmd("MDTM " + n)[4:].strip()
        print("%s\t%d\t%s" % (n, s, t))
    except ftplib.error_perm:
        print("%s\tdir" % n)
f.quit()
