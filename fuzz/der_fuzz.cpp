// libFuzzer target for the ASN.1 BER/DER reader, its DER writer and its XML
// form.
//
// Whatever decodes must encode, decode again to the same DER (the writer's
// output is a fixed point), and come back from its XML form to that DER; the
// item-tree reader and the logged shape run over the same bytes. Nothing
// may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cert/Asn1.h"
#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "xml/ClsXml.h"

namespace {

bool sameBytes(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() && std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "der_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(data, (unsigned)size, used, log));
    if (root) {
        if (used == 0 || used > size)
            fail("consumed length out of range");
        DataBuffer der;
        if (!root->EncodeToDer(der, false, log))
            fail("a decoded tree does not encode");
        unsigned used2 = 0;
        Asn1Owner again(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used2, log));
        if (!again || used2 != der.getSize())
            fail("the writer's DER does not decode whole");
        DataBuffer der2;
        if (!again->EncodeToDer(der2, false, log) || !sameBytes(der, der2))
            fail("DER is not a fixed point of decode and encode");

        StringBuffer xml;
        if (!root->toXml(xml))
            fail("a decoded tree has no XML form");
        ClsXml* x = ClsXml::createNewCls();
        if (x) {
            if (!x->loadXml(xml, true, log))
                fail("the XML form does not parse");
            Asn1Owner back(Asn1::xml_to_asn(*x, log));
            x->deleteSelf();
            DataBuffer der3;
            if (!back || !back->EncodeToDer(der3, false, log) || !sameBytes(der, der3))
                fail("the XML form does not give the DER back");
        }
        DataBuffer reemitted;
        root->EncodeToDer(reemitted, true, log);
    }

    unsigned consumed = 0;
    AsnItem* item = Der::DecodeAsn(data, (unsigned)size, consumed, log);
    if (item) {
        DataBuffer out;
        Der::EncodeAsn(*item, out);
        delete item;
    }
    DataBuffer in;
    in.append(data, (unsigned)size);
    StringBuffer xml;
    Der::der_to_xml(in, true, false, xml, nullptr, log);
    Der::logDerAsXml(in, log);
    return 0;
}
