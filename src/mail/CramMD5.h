// The client's answer in the CRAM-MD5 SASL mechanism (RFC 2195): the login,
// a space and the lower-case hex HMAC-MD5 of the server's challenge keyed
// by the password. No I/O and no state; the SMTP and IMAP logins base64 the
// text themselves.
#pragma once

class DataBuffer;
class StringBuffer;

class CramMD5 {
public:
    CramMD5() {}
    virtual ~CramMD5() {}

    CramMD5(const CramMD5&) = delete;
    CramMD5& operator=(const CramMD5&) = delete;

    // Replaces out with the response text; no line ending is added.
    static void generateData(StringBuffer& login, StringBuffer& password, DataBuffer& challenge, StringBuffer& out);
};
