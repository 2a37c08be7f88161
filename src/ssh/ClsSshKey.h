// The object behind the public SSH key class: one RSA, DSA, ECDSA or Ed25519
// key (public, or private with its public half), its comment and a pass
// phrase, converted between the text forms SSH software exchanges: the
// traditional PEM private key (plain or DES-EDE3-CBC under the pass phrase),
// OpenSSH's own private-key file, the one-line OpenSSH and the RFC 4716
// public keys, PuTTY private key files (versions 2 and 3) and the XML key
// forms; new RSA, DSA, ECDSA and Ed25519 keys, and the MD5 fingerprint.
// Other objects take the key out with toKey for public-key authentication.
#pragma once

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/vnSecureString.h"
#include "frame/ClsBase.h"
#include "pubkey/vnPublicKey.h"

class LogBase;
class StringBuffer;

class ClsSshKey : public ClsBase {
public:
    ClsSshKey();
    ~ClsSshKey() override;
    ClsSshKey(const ClsSshKey&) = delete;
    ClsSshKey& operator=(const ClsSshKey&) = delete;

    // One reference, owned by the caller; null when memory fails.
    static ClsSshKey* createNewCls();

    // Wipes the comment and empties the key; the pass phrase stays.
    void clearSshKey();

    // ---- properties ----
    void get_Comment(XString& out);
    void put_Comment(XString& comment);
    // Empty when no pass phrase is set. The value is kept encrypted in
    // memory and never logged.
    void get_Password(XString& out);
    void put_Password(XString& password);
    bool get_IsPrivateKey();
    bool get_IsRsaKey();
    bool get_IsDsaKey();
    // "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", ...; empty without a key.
    void get_KeyType(XString& out);

    // ---- for other objects; no log context of their own ----
    // A key of any type is held.
    bool hasPublicKeyLoaded();
    // Deep-copies the key into out: true with out empty when no key is held
    // (callers tell an empty key from a public one), false only when the
    // copy fails.
    bool toKey(_vnPublicKey& out, LogBase& log);
    // toKey for public-key authentication: false with a log line unless a
    // private key is held.
    bool toPrivateKey(_vnPublicKey& out, LogBase& log);

    // ---- methods ----
    // "ssh-rsa 2048 " (the name, the size in bits) and the MD5 of the
    // public-key blob as 16 lower-case hex pairs joined by ':'.
    bool GenFingerprint(XString& out);
    // The XML key form (private when a private key is held).
    bool ToXml(XString& out);
    bool FromXml(XString& text);
    // "ssh-rsa AAAA... comment" on one line, without a line end.
    bool ToOpenSshPublicKey(XString& out);
    bool FromOpenSshPublicKey(XString& text);
    bool ToRfc4716PublicKey(XString& out);
    bool FromRfc4716PublicKey(XString& text);
    // "-----BEGIN RSA PRIVATE KEY-----" (DSA, EC); with encrypt, the
    // OpenSSL Proc-Type/DEK-Info form under the pass phrase (an empty one
    // when none is set).
    bool ToOpenSshPrivateKey(bool encrypt, XString& out);
    // openssh-key-v1, plain or under the pass phrase (OpensshKey::save).
    bool ToOpenSshKeyV1(bool encrypt, XString& out);
    bool FromOpenSshPrivateKey(XString& text);
    bool ToPuttyPrivateKey(bool encrypt, XString& out);
    bool FromPuttyPrivateKey(XString& text);
    // The public exponent is always 65537; exponent is only logged.
    bool GenerateRsaKey(int numBits, int exponent);
    // q of 160 bits, p of numBits bits.
    bool GenerateDsaKey(int numBits);
    // P-256, P-384 or P-521 by the size in bits.
    bool GenerateEcdsaKey(int numBits);
    bool GenerateEd25519Key();
    // A text file of any key form (UTF-16 files become UTF-8, a UTF-8 BOM
    // is dropped); outText is left as it was when the file cannot be read.
    bool LoadText(XString& path, XString& outText);
    // The text in the ANSI code page, without a byte-order mark.
    bool SaveText(XString& text, XString& path);

    // ---- internal readers: the caller's log, no outcome line ----
    bool fromOpenSshPublicKey(XString& text, LogBase& log);
    bool fromRfc4716PublicKey(XString& text, LogBase& log);
    bool fromOpenSshPrivateKey(XString& text, LogBase& log);

    // ---- PuTTY private key files (ClsSshKeyPutty.cpp) ----
    // Parses the text into key (cleared first) and comment (cleared first),
    // decrypting the private part with the pass phrase when the file says
    // it is encrypted; the MAC over the file is checked. False on any
    // failure; nothing of the file, the pass phrase or the key is logged.
    static bool fromPuttyPrivateKey(XString& text, XString& password, _vnPublicKey& key, XString& comment,
                                    LogBase& log);
    // Writes a PuTTY file of the private key: encrypted (aes256-cbc) with
    // the pass phrase when encrypt is set. An empty
    // comment gives "rsa-key-YYYYMMDD" (GMT date) and the like.
    // version 3: Argon2id (kPuttyArgonMemory KiB, kPuttyArgonPasses) and
    // HMAC-SHA-256, as puttygen writes by default.
    static bool toPuttyPrivateKey(_vnPublicKey& key, XString& comment, XString& password, bool encrypt,
                                  XString& out, LogBase& log, int version = 2);
    static constexpr uint32_t kPuttyArgonMemory = 8192;
    static constexpr uint32_t kPuttyArgonPasses = 13;
    // The PuTTY file version ToPuttyPrivateKey writes: 2 (default) or 3.
    int get_PuttyKeyVersion();
    void put_PuttyKeyVersion(int v);
    // name and value around the first ':', both trimmed; empty without ':'.
    static bool splitHeaderLine(StringBuffer& line, StringBuffer& name, StringBuffer& value);

private:
    // The pass phrase in plain text (secure, empty when none is set).
    void password(XString& out, LogBase& log);
    bool fromPutty(XString& text, LogBase& log);
    // The blob and the SSH name of the key held ("ssh-rsa", "ssh-dss",
    // "ecdsa-sha2-nistp256", ...).
    bool publicBlob(DataBuffer& blob, StringBuffer& name, LogBase& log);

    _vnPublicKey m_key;
    int m_puttyKeyVersion = 2;
    vnSecureString m_password;
    XString m_comment;
    DataBuffer m_passwordKey;
};
