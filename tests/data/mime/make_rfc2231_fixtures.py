# Writes the python-made fixtures whose Content-Type parameters are in RFC
# 2231 form (run once; the outputs are committed):
#     /usr/bin/python3 make_rfc2231_fixtures.py OUTDIR
# rfc2231-boundary-and-charset.eml: a multipart/mixed whose boundary is an
# extended value (boundary*=) and whose text part names its charset the same
# way (charset*=); rfc2231-signed-continued-boundary.eml: a detached
# signature made by openssl smime, its boundary then written again by the
# email package as continued pieces (boundary*0*=, boundary*1*=), the signed
# part's bytes left as they were.
import email
import email.policy
import os
import subprocess
import sys
import tempfile
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

out = sys.argv[1]

m = MIMEMultipart("mixed")
m["From"] = "a@example.org"
m["To"] = "b@example.net"
m["Subject"] = "RFC 2231 boundary and charset"
text = MIMEText("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e\n", "plain", "iso-8859-1")
text.set_param("charset", "iso-8859-1", charset="us-ascii", language="en")
m.attach(text)
m.attach(MIMEApplication(b"\x00\x01\x02binary", "octet-stream"))
m.set_param("boundary", "==vorn:2231==", charset="us-ascii")
with open(os.path.join(out, "rfc2231-boundary-and-charset.eml"), "wb") as f:
    f.write(m.as_bytes(policy=email.policy.SMTP))

with tempfile.TemporaryDirectory() as d:
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "k.pem", "-out",
                    "c.pem", "-days", "36500", "-subj", "/CN=signer@example.org"], cwd=d, check=True,
                   capture_output=True)
    with open(os.path.join(d, "in.eml"), "wb") as f:
        f.write(b"Content-Type: text/plain; charset=us-ascii\r\n\r\nsigned text\r\n")
    subprocess.run(["openssl", "smime", "-sign", "-in", "in.eml", "-signer", "c.pem", "-inkey", "k.pem", "-out",
                    "signed.eml"], cwd=d, check=True, capture_output=True)
    with open(os.path.join(d, "signed.eml"), "rb") as f:
        signed = email.message_from_binary_file(f, policy=email.policy.compat32)
old = signed.get_boundary()
new = "----=_vorn_" + "continued_" * 6 + old.lstrip("-")
signed["Subject"] = "RFC 2231 continued boundary"
signed.set_boundary(new)
signed.set_param("boundary", new, charset="us-ascii")
data = signed.as_bytes(policy=email.policy.SMTP)
with open(os.path.join(out, "rfc2231-signed-continued-boundary.eml"), "wb") as f:
    f.write(data)
