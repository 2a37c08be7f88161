// Builds an e-mail with recipients, a plain and an HTML body, an inline
// picture and an attachment, and prints it as MIME text.
#include <cstdio>

#include "VnByteData.h"
#include "VnEmail.h"

// Assembles one message step by step in a single object and then renders it. The picture goes in
// before the HTML because the HTML refers to it by the Content-ID that adding it returns. The exit
// code is 1 when no MIME text comes back.
int main()
{
    std::printf("VnEmail: build a multipart message and write it as MIME\n");
    VnEmail email;
    // The escapes are UTF-8 bytes: E2 80 93 is an en dash, so subject and sender both hold
    // non-ASCII text.
    email.put_Subject("Quarterly figures \xE2\x80\x93 Q3");
    email.put_From("Ana L\xC3\xB3pez <ana@example.com>");
    email.AddTo("Smith, John", "john@example.org");
    email.AddCC("", "team@example.org");
    email.AddBcc("Archive", "archive@example.net");

    static const unsigned char kDot[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                         0xFF, 0xFF, 0xFF, '!', 0xF9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0,
                                         1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    VnByteData picture;
    picture.append2(kDot, sizeof(kDot));
    const char* cid = email.addRelatedData("dot.gif", picture);
    std::printf("picture Content-ID: %s\n", cid ? cid : "(none)");

    char html[256];
    // The image source becomes "cid:" plus the returned id, or a bare "cid:" if there was none;
    // snprintf cuts the text at 255 characters rather than overrun the buffer.
    std::snprintf(html, sizeof(html), "<html><body><p>Figures attached.</p><img src=\"cid:%s\"></body></html>",
                  cid ? cid : "");
    email.SetHtmlBody(html);
    email.AddPlainTextAlternativeBody("Figures attached.\r\n");
    email.AddStringAttachment("figures.csv", "quarter,revenue\r\nQ3,1250\r\n");

    std::printf("charset: %s, attachments: %d, related items: %d, alternatives: %d\n", email.charset(),
                email.get_NumAttachments(), email.get_NumRelatedItems(), email.get_NumAlternatives());
    std::printf("first To: %s\n", email.getTo(0));
    const char* mime = email.getMime();
    std::printf("%s\n", mime ? mime : email.lastErrorText());
    return mime ? 0 : 1;
}
