#!/usr/bin/python3
"""dkimpy as the peer of the DKIM tests; keys come from DNS as usual.

    dkimpy_peer.py verify MSG INDEX
        prints "pass" or "fail" (dkimpy's reasons go to stderr)
    dkimpy_peer.py verify-record MSG INDEX RECORD
        the same with the key record of the file RECORD in place of DNS
    dkimpy_peer.py sign MSG KEY SELECTOR DOMAIN HCANON BCANON HEADERS LENGTH
        writes the DKIM-Signature field and the message to stdout; HEADERS
        is a colon-separated list (empty for dkimpy's default), LENGTH 1
        adds l=
"""
import logging
import sys

import dkim

logging.basicConfig(stream=sys.stderr, level=logging.DEBUG)
mode = sys.argv[1]
with open(sys.argv[2], 'rb') as f:
    msg = f.read()
if mode in ('verify', 'verify-record'):
    d = dkim.DKIM(msg, logger=logging.getLogger('dkim'))
    kwargs = {}
    if mode == 'verify-record':
        with open(sys.argv[4], 'rb') as f:
            record = f.read().strip()
        kwargs['dnsfunc'] = lambda name, timeout=5: record
    try:
        ok = d.verify(idx=int(sys.argv[3]), **kwargs)
    except dkim.DKIMException as e:
        print(e, file=sys.stderr)
        ok = False
    sys.stdout.write('pass' if ok else 'fail')
elif mode == 'sign':
    with open(sys.argv[3], 'rb') as f:
        key = f.read()
    headers = [h.encode() for h in sys.argv[8].split(':')] if sys.argv[8] else None
    sig = dkim.sign(msg, sys.argv[4].encode(), sys.argv[5].encode(), key,
                    canonicalize=(sys.argv[6].encode(), sys.argv[7].encode()),
                    include_headers=headers, length=sys.argv[9] == '1')
    sys.stdout.buffer.write(sig + msg)
else:
    sys.exit('unknown mode ' + mode)
