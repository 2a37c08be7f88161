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
    dkimpy_peer.py batch ROWS OUTDIR
        signs every row of the file ROWS and has dkimpy verify it with the row's key
        record; writes OUTDIR/ID.eml and one line "ID pass|fail reason" per
        row to OUTDIR/verdicts. A row is one line of tab-separated fields:
        ID MSG KEY SELECTOR DOMAIN C ALG IDENTITY LENGTH HEADERS EDITS RECORD
        (C as "relaxed/simple"; IDENTITY, HEADERS and EDITS "-" for none).
        EDITS is a ';'-separated list applied to dkimpy's tags before the
        header is signed: "name=value" sets a tag (a value "now+N" or
        "now-N" is that many seconds from now), "-name" removes one, and
        "bh=whole" keeps the body hash of the whole body whatever l= says.
"""
import base64
import logging
import os
import sys
import time

import dkim



# One clock for the whole batch, so that "t=now+N;x=now+N" are equal.
NOW = int(time.time())


def edited_value(value):
    if value.startswith('now+') or value.startswith('now-'):
        return str(NOW + int(value[3:])).encode()
    return value.encode()


def sign_row(msg, key, selector, domain, canon, alg, identity, length, headers, edits):
    """dkimpy's own signing with the tags edited before b= is computed."""
    d = dkim.DKIM(msg)
    d.signature_algorithm = alg.lower()
    d.hasher = dkim.HASH_ALGORITHMS[d.signature_algorithm]
    pk = dkim.parse_pem_private_key(key)
    policy = dkim.CanonicalizationPolicy.from_c_value(canon)
    include = tuple(h.lower() for h in headers) if headers else tuple(
        x.lower() for x in d.default_sign_headers())
    body = policy.canonicalize_body(d.body)
    fields = [
        (b'v', b'1'), (b'a', alg), (b'c', policy.to_c_value()), (b'd', domain),
        (b'i', identity or b'@' + domain),
    ] + ([(b'l', str(len(body)).encode())] if length else []) + [
        (b'q', b'dns/txt'), (b's', selector), (b't', str(NOW).encode()),
        (b'h', b' : '.join(include)),
    ]
    whole_body = False
    for e in edits:
        if e == 'bh=whole':
            whole_body = True
        elif e.startswith('-'):
            fields = [f for f in fields if f[0] != e[1:].encode()]
        else:
            name, value = e.split('=', 1)
            name = name.encode()
            if any(f[0] == name for f in fields):
                fields = [(f[0], edited_value(value)) if f[0] == name else f for f in fields]
            else:
                fields.append((name, edited_value(value)))
    limit = dict(fields).get(b'l')
    hashed = body[:int(limit)] if limit is not None and limit.isdigit() and not whole_body else body
    fields.append((b'bh', base64.b64encode(d.hasher(hashed).digest())))
    fields.append((b'b', b'0' * 60))
    return b'DKIM-Signature: ' + d.gen_header(fields, include, policy, b'DKIM-Signature', pk) + msg


class Reasons(logging.Handler):
    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        self.lines.append(' '.join(record.getMessage().split()))


def dkimpy_verdict(msg, record):
    """dkimpy's verdict with the record in place of DNS, and its last reason."""
    reasons = Reasons()
    logger = logging.getLogger('dkim.batch')
    logger.handlers = [reasons]
    logger.propagate = False
    d = dkim.DKIM(msg, logger=logger)
    try:
        ok = d.verify(idx=0, dnsfunc=lambda name, timeout=5: record)
    except dkim.DKIMException as e:
        reasons.lines.append(' '.join(str(e).split()))
        ok = False
    return 'pass' if ok else 'fail ' + (reasons.lines[-1] if reasons.lines else '')


def batch(rows_path, out):
    verdicts = []
    with open(rows_path) as f:
        rows = [line.rstrip('\n').split('\t') for line in f if line.strip()]
    for (rid, msg_path, key_path, selector, domain, canon, alg, identity, length, headers, edits,
         record_path) in rows:
        with open(msg_path, 'rb') as f:
            msg = f.read()
        with open(key_path, 'rb') as f:
            key = f.read()
        with open(record_path, 'rb') as f:
            record = f.read().strip()
        signed = sign_row(msg, key, selector.encode(), domain.encode(), canon.encode(), alg.encode(),
                          None if identity == '-' else identity.encode(), length == '1',
                          None if headers == '-' else [h.encode() for h in headers.split(':')],
                          [] if edits == '-' else edits.split(';'))
        with open(os.path.join(out, rid + '.eml'), 'wb') as f:
            f.write(signed)
        verdicts.append(rid + ' ' + dkimpy_verdict(signed, record))
    with open(os.path.join(out, 'verdicts'), 'w') as f:
        f.write('\n'.join(verdicts) + '\n')


logging.basicConfig(stream=sys.stderr, level=logging.DEBUG)
mode = sys.argv[1]
if mode == 'batch':
    batch(sys.argv[2], sys.argv[3])
    sys.exit(0)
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
