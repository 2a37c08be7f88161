# Writes the dkimpy-made fixtures of the DKIM tests (run once; the outputs
# are committed): /usr/bin/python3 make_fixtures.py OUTDIR
# lf-relaxed.eml and lf-simple.eml: a message saved with LF line ends (a
# folded Subject, a body with blank and trailing empty lines) signed by
# dkimpy for selector "lf" of vorn.test, its DKIM-Signature folded with LF
# too; lf-key.txt: the key record of that selector.
import base64
import os
import subprocess
import sys
import tempfile

import dkim

out = sys.argv[1]
with tempfile.TemporaryDirectory() as d:
    subprocess.run(["openssl", "genrsa", "-out", "k.pem", "2048"], cwd=d, check=True, capture_output=True)
    der = subprocess.run(["openssl", "rsa", "-in", "k.pem", "-pubout", "-outform", "DER"], cwd=d, check=True,
                         capture_output=True).stdout
    with open(os.path.join(d, "k.pem"), "rb") as f:
        key = f.read()

msg = (b"From: Alice <alice@vorn.test>\n"
       b"To: bob@example.net\n"
       b"Subject: a message saved\n"
       b"\twith LF line ends\n"
       b"Date: Tue, 15 Nov 1994 08:12:31 -0500\n"
       b"Message-ID: <lf-only@vorn.test>\n"
       b"\n"
       b"First line.\n"
       b"  indented  line with   blanks \n"
       b"\n"
       b"Last line.\n"
       b"\n"
       b"\n")
for canon in (b"relaxed", b"simple"):
    sig = dkim.sign(msg, b"lf", b"vorn.test", key, canonicalize=(canon, canon),
                    include_headers=[b"from", b"to", b"subject", b"date", b"message-id"], linesep=b"\n")
    with open(os.path.join(out, "lf-%s.eml" % canon.decode()), "wb") as f:
        f.write(sig + msg)
with open(os.path.join(out, "lf-key.txt"), "w") as f:
    f.write("v=DKIM1; k=rsa; p=" + base64.b64encode(der).decode() + "\n")
