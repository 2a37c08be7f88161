// libFuzzer target for the Atom object: any text loaded as a feed, its
// entries read by kind (text, HTML, XHTML, dates, persons, links), edited
// and written back. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "core/XString.h"
#include "io/VornSysTime.h"
#include "web/ClsAtom.h"

namespace {

// A text argument named once per call.
struct X : XString {
    explicit X(const char* s) { setFromUtf8(s); }
};

void readEntry(ClsAtom& a)
{
    XString out;
    X title("title"), content("content"), updated("updated"), author("author"), name("name"), star("*"),
        type("type");
    a.GetElement(title, 0, out);
    a.GetElement(content, 0, out);
    VornSysTime t;
    a.GetElementDate(updated, 0, t);
    a.GetElementDateStr(updated, 0, out);
    a.GetPersonInfo(author, 0, name, out);
    a.GetLinkHref(star, out);
    a.GetElementAttr(content, 0, type, out);
    a.UpdateElement(content, 0, title);
    a.ToXmlString(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsAtom* atom = ClsAtom::createNewCls();
    if (!atom)
        return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char*>(data), (unsigned)size);
    atom->LoadXml(text);
    readEntry(*atom);
    for (int i = 0; i < atom->get_NumEntries() && i < 8; ++i) {
        ClsAtom* e = atom->GetEntry(i);
        if (!e)
            continue;
        readEntry(*e);
        e->deleteSelf();
    }
    X tag("summary");
    atom->AddElementXHtml(tag, text);
    atom->AddEntry(text);
    atom->deleteSelf();
    return 0;
}
