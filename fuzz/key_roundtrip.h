// What every key-loader fuzz target checks of a key it loaded: each form the
// library writes (DER, PEM, XML, the SSH blobs, the SSH key object's texts,
// a PuTTY file) loads again as the same public key, and a private key stays
// private. A failure aborts, so the fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"

namespace keyfuzz {

// Declared noreturn because callers go on to use what the failed step should have produced. The
// message reaches stderr before abort ends the process, so the log names the check that broke.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "key round trip: %s\n", what);
    std::abort();
}

// Sizes are compared first, so memcmp runs only on equal lengths and never reads past the shorter
// buffer: 91 bytes against 90 is false without a byte being read.
inline bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() && std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0;
}

// The reloaded key must be the same public key, and private when wanted.
inline void expectSame(_vnPublicKey& back, const DataBuffer& spki, bool wantPrivate, const char* form)
{
    LogNull log;
    DataBuffer again;
    // The reloaded key is written out as SubjectPublicKeyInfo again and compared byte for byte, so
    // one comparison serves every form, whatever syntax the key was read from.
    if (!back.toPubKeyDer(false, again, log) || !same(again, spki)) {
        std::fprintf(stderr, "form: %s\n", form);
        fail("a written form does not load as the same public key");
    }
    // The test runs one way only: with wantPrivate false, a key that turns out to be private still
    // passes.
    if (wantPrivate && !back.isPrivateKey()) {
        std::fprintf(stderr, "form: %s\n", form);
        fail("a written private key loads as a public key");
    }
}

// The SSH key object's text forms of a key with an SSH name: its OpenSSH
// line and RFC 4716 text, and for a private key its traditional PEM, each
// read back by the object's own reader.
inline void checkSshKeyObject(_vnPublicKey& key, const DataBuffer& spki, bool priv)
{
    LogNull log;
    StringBuffer pem;
    // A private key goes in as its traditional PEM and a public one as its public PEM, so the
    // object below holds a private half only when priv is true.
    if (!(priv ? key.toPrivateKeyPem(true, pem, log) : key.toPublicKeyPem(false, pem, log)))
        fail("no PEM for the SSH key object");
    ClsSshKey* obj = ClsSshKey::createNewCls();
    ClsSshKey* back = ClsSshKey::createNewCls();
    if (!obj || !back)
        fail("no memory");
    XString text;
    text.setFromUtf8(pem.getString());
    // Despite its name, FromXml is handed PEM text here.
    if (!obj->FromXml(text))
        fail("the SSH key object does not take the key's PEM");
    using Method = bool (ClsSshKey::*)(XString&);
    // Each row pairs a writer with its reader as member pointers, so the loop can write from obj
    // and read into back. A new text form with this signature needs only another row.
    struct Form {
        const char* name;
        Method write, read;
    } forms[] = { { "OpenSSH line", &ClsSshKey::ToOpenSshPublicKey, &ClsSshKey::FromOpenSshPublicKey },
                  { "RFC 4716", &ClsSshKey::ToRfc4716PublicKey, &ClsSshKey::FromRfc4716PublicKey } };
    for (const Form& f : forms) {
        XString out;
        _vnPublicKey got;
        if (!(obj->*f.write)(out) || !(back->*f.read)(out) || !back->toKey(got, log)) {
            std::fprintf(stderr, "form: %s\n", f.name);
            fail("an SSH key object text does not load");
        }
        // Both texts carry the public key alone, so a private result is not asked for even when
        // obj holds a private key.
        expectSame(got, spki, false, f.name);
    }
    XString fp;
    if (!obj->GenFingerprint(fp))
        fail("a key with an SSH name has no fingerprint");
    if (priv) {
        XString out;
        _vnPublicKey got;
        if (!obj->ToOpenSshPrivateKey(false, out) || !back->FromOpenSshPrivateKey(out) || !back->toKey(got, log))
            fail("the SSH key object's PEM does not load");
        expectSame(got, spki, true, "SSH key object PEM");
    }
    // Only the successful path gets here; every failure above has already aborted, so no other
    // release is needed.
    obj->deleteSelf();
    back->deleteSelf();
}

// Expects a key that a loader has just accepted. Its SubjectPublicKeyInfo is taken once as the
// reference, and each form is then read into a fresh key and compared with it. Public forms run
// for every key, private forms only after the early return.
inline void checkRoundTrip(_vnPublicKey& key)
{
    LogNull log;
    if (key.isEmpty())
        fail("a loader said true and left no key");
    DataBuffer spki;
    if (!key.toPubKeyDer(false, spki, log))
        fail("a loaded key has no SubjectPublicKeyInfo");
    const bool priv = key.isPrivateKey();

    {
        _vnPublicKey back;
        if (!back.loadAnyDer(spki, log))
            fail("SubjectPublicKeyInfo does not load");
        expectSame(back, spki, false, "SubjectPublicKeyInfo");
    }
    DataBuffer pkcs1;
    if (key.isRsa()) {
        _vnPublicKey back;
        // The first argument picks the encoding: true gives RSAPublicKey, false the
        // SubjectPublicKeyInfo used as reference.
        if (!key.toPubKeyDer(true, pkcs1, log) || !back.loadAnyDer(pkcs1, log))
            fail("RSAPublicKey does not load");
        expectSame(back, spki, false, "RSAPublicKey");
    }
    {
        StringBuffer pem;
        _vnPublicKey back;
        XString text;
        if (!key.toPublicKeyPem(false, pem, log) || !text.setFromUtf8(pem.getString()) ||
            !back.loadAnyString(false, text, log))
            fail("public PEM does not load");
        expectSame(back, spki, false, "public PEM");
    }
    // Ed25519 and X25519 keys have no XML form.
    const bool xmlForm = !key.getCurveKey_careful();
    if (xmlForm) {
        StringBuffer xml;
        _vnPublicKey back;
        if (!key.toPubKeyXml(xml, log) || !back.loadAnyXml(xml, log))
            fail("public XML does not load");
        expectSame(back, spki, false, "public XML");
    }
    // privBlob stays empty for the public blob check and is filled only further down, while blob
    // is kept for both checks.
    DataBuffer blob, privBlob;
    // secp256k1 has no SSH name: no blobs then.
    const bool sshForm = SshMessage::keyToPublicKeyBlob(key, blob, log);
    if (sshForm) {
        _vnPublicKey back;
        if (!SshMessage::publicKeyBlobsToKey(blob, privBlob, true, back, log))
            fail("SSH public blob does not load");
        expectSame(back, spki, false, "SSH public blob");
        checkSshKeyObject(key, spki, priv);
    }
    if (!priv)
        return;

    for (bool traditional : { true, false }) {
        DataBuffer der;
        _vnPublicKey back;
        if (!key.toPrivKeyDer(traditional, der, log) || !back.loadAnyDer(der, log))
            fail("private DER does not load");
        expectSame(back, spki, true, traditional ? "traditional private DER" : "PKCS#8");
        StringBuffer pem;
        XString text;
        // A second fresh key, so the PEM check cannot pass on what the DER load left in back.
        _vnPublicKey back2;
        if (!key.toPrivateKeyPem(traditional, pem, log) || !text.setFromUtf8(pem.getString()) ||
            !back2.loadAnyString(true, text, log))
            fail("private PEM does not load");
        expectSame(back2, spki, true, "private PEM");
    }
    if (xmlForm) {
        StringBuffer xml;
        _vnPublicKey back;
        if (!key.toPrivKeyXml(xml, log) || !back.loadAnyXml(xml, log))
            fail("private XML does not load");
        expectSame(back, spki, true, "private XML");
    }
    // A writer that declines is accepted and the check is skipped, but once a private blob is
    // written it must load together with the public blob.
    if (sshForm && SshMessage::keyToPrivateKeyBlob(key, privBlob, log)) {
        _vnPublicKey back;
        if (!SshMessage::publicKeyBlobsToKey(blob, privBlob, false, back, log))
            fail("SSH private blob does not load");
        expectSame(back, spki, true, "SSH private blob");
    }
    XString comment, password, putty;
    comment.setFromUtf8("fuzz");
    // Here too a refusal to write is no failure. The same password object, never set, goes to
    // writer and reader; the comment read back is not compared.
    if (ClsSshKey::toPuttyPrivateKey(key, comment, password, false, putty, log)) {
        _vnPublicKey back;
        XString backComment;
        if (!ClsSshKey::fromPuttyPrivateKey(putty, password, back, backComment, log))
            fail("PuTTY file does not load");
        expectSame(back, spki, true, "PuTTY");
    }
}

}  // namespace keyfuzz
