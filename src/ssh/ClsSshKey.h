// The object behind the public SSH key class. So far: its PuTTY private key
// file reader and writer (version 2 files, RSA, DSA and ECDSA keys, no
// encryption or aes256-cbc), which every key loader of the library uses
// when it meets a PuTTY file.
#pragma once

#include "frame/ClsBase.h"

class LogBase;
class StringBuffer;
class XString;
class _vnPublicKey;

class ClsSshKey : public ClsBase {
public:
    ClsSshKey();
    ~ClsSshKey() override;

    // Parses the text into key (cleared first) and comment (cleared first),
    // decrypting the private part with the pass phrase when the file says
    // it is encrypted; the MAC over the file is checked. False on any
    // failure; nothing of the file, the pass phrase or the key is logged.
    static bool fromPuttyPrivateKey(XString& text, XString& password, _vnPublicKey& key, XString& comment,
                                    LogBase& log);
    // Writes a PuTTY version 2 file of the private key: encrypted
    // (aes256-cbc) with the pass phrase when encrypt is set. An empty
    // comment gives "rsa-key-YYYYMMDD" (GMT date) and the like.
    static bool toPuttyPrivateKey(_vnPublicKey& key, XString& comment, XString& password, bool encrypt,
                                  XString& out, LogBase& log);
    // name and value around the first ':', both trimmed; empty without ':'.
    static bool splitHeaderLine(StringBuffer& line, StringBuffer& name, StringBuffer& value);
};
