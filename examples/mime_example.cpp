// Builds a multipart message with text, HTML and an attachment, reads it back part by part, then
// signs it, encrypts it and unwraps it again with the example certificate, through the Mime class.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCert.h"
#include "VnMime.h"
#include "VnTrustedRoots.h"

static void showParts(VnMime& m, int indent)
{
    std::printf("%*s%s", indent, "", m.contentType());
    if (*m.filename())
        std::printf(" (file %s)", m.filename());
    std::printf("\n");
    for (int i = 0; i < m.get_NumParts(); ++i) {
        VnMime* part = m.GetPart(i);
        if (part) {
            showParts(*part, indent + 4);
            delete part;
        }
    }
}

int main()
{
    std::printf("VnMime: build, read, sign, encrypt and unwrap a MIME message\n");

    // The alternative bodies, then the whole message around them.
    VnMime alt;
    alt.NewMultipartAlternative();
    VnMime text, html;
    text.SetBodyFromPlainText("Hello Bob,\r\nthe r\xC3\xA9sum\xC3\xA9 is attached.\r\n");
    html.SetBodyFromHtml("<p>Hello Bob,<br>the <b>r\xC3\xA9sum\xC3\xA9</b> is attached.</p>");
    alt.AppendPart(text);
    alt.AppendPart(html);

    VnMime msg;
    msg.NewMultipartMixed();
    msg.SetHeaderField("From", "Alice <alice@example.org>");
    msg.SetHeaderField("To", "Bob <bob@example.org>");
    msg.SetHeaderField("Subject", "R\xC3\xA9sum\xC3\xA9 attached");
    msg.AppendPart(alt);
    VnMime attachment;
    VnByteData data;
    data.append2("%PDF-1.4 not really a PDF\n", 26);
    attachment.SetBodyFromBinary(data);
    attachment.put_ContentType("application/pdf");
    attachment.put_Filename("resume.pdf");
    msg.AppendPart(attachment);

    std::string mime = msg.getMime();
    std::printf("--- the message (%zu bytes):\n%.600s...\n", mime.size(), mime.c_str());

    // Read back: the structure, a header field decoded, a body.
    VnMime back;
    back.LoadMime(mime.c_str());
    std::printf("--- structure:\n");
    showParts(back, 0);
    std::printf("Subject: %s\n", back.getHeaderField("Subject"));
    VnMime* first = back.GetPart(0);
    VnMime* plain = first ? first->GetPart(0) : nullptr;
    std::printf("text body: %s", plain ? plain->getBodyDecoded() : "(none)\n");
    delete plain;
    delete first;

    // S/MIME with the example signer certificate and its key.
    VnCert cert;
    std::string pfx = std::string(VORN_EXAMPLE_DATA) + "/example-signer.pfx";
    if (!cert.LoadPfxFile(pfx.c_str(), "example")) {
        std::printf("LoadPfxFile failed:\n%s\n", cert.lastErrorText());
        return 1;
    }
    back.put_SigningHashAlg("sha256");
    back.put_Pkcs7CryptAlg("aes");
    back.put_Pkcs7KeyLength(256);
    if (!back.AddDetachedSignature2(cert, true) || !back.Encrypt(cert)) {
        std::printf("signing or encrypting failed:\n%s\n", back.lastErrorText());
        return 1;
    }
    std::printf("--- signed and encrypted: %s, %s\n", back.contentType(),
                back.IsEncrypted() ? "encrypted" : "not encrypted");

    // Signatures pass only for signers whose chain reaches a trusted root:
    // the reader trusts the example CA's root.
    VnCert root;
    VnTrustedRoots roots;
    std::string ca = std::string(VORN_EXAMPLE_DATA) + "/example-ca.pem";
    if (!root.LoadFromFile(ca.c_str()) || !roots.AddCert(root) || !roots.Activate()) {
        std::printf("trusting the example root failed:\n%s\n", roots.lastErrorText());
        return 1;
    }
    VnMime received;
    received.LoadMime(back.getMime());
    received.AddDecryptCert(cert);
    bool ok = received.UnwrapSecurity();
    std::printf("unwrapped: %s; signatures valid: %s, decrypted: %s, signer: %d certificate(s)\n",
                ok ? "yes" : "no", received.getHeaderField("X-SignaturesValid"), received.getHeaderField("X-Decrypted"),
                received.get_NumSignerCerts());
    showParts(received, 0);
    return ok ? 0 : 1;
}
