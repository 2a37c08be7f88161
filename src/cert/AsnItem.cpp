/*
 * Builds small ASN.1 trees in memory and converts them to and from DER and XML by way of a
 * temporary Asn1 tree. An item holds either content bytes or owned child pointers, and
 * m_constructed says which. To write, a caller makes an item, calls newSequence, appends children
 * and then encodes; to read, decode returns a tree that the caller owns and walks.
 */
#include "cert/AsnItem.h"

#include <new>

#include "cert/Asn1.h"
#include "cert/Oid.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

AsnItem::AsnItem() : m_class(0), m_constructed(false), m_tag(0) {}

AsnItem::~AsnItem()
{
    m_content.secureClear();
    for (AsnItem* c : m_children)
        delete c;
}

AsnItem* AsnItem::createNewObject()
{
    return new (std::nothrow) AsnItem();
}

void AsnItem::newSequence()
{
    // Deleting a child deletes its whole subtree, so pointers obtained earlier from
    // getSubItem_doNotDelete dangle after this call.
    for (AsnItem* c : m_children)
        delete c;
    m_children.clear();
    m_content.clear();
    m_class = 0;
    m_tag = Asn1::kTagSequence;
    m_constructed = true;
}

bool AsnItem::append(AsnItem* child)
{
    // The typed append methods pass the result of primitiveItem straight in, so a failed
    // allocation arrives here as null.
    if (!child)
        return false;
    if (!m_constructed) {
        delete child;
        return false;
    }
    try {
        m_children.push_back(child);
    }
    catch (const std::bad_alloc&) {
        // A push_back that throws leaves the vector unchanged, so nothing else would own the
        // child. After false, the caller must not touch it.
        delete child;
        return false;
    }
    return true;
}

bool AsnItem::appendOid(const Oid& oid)
{
    DataBuffer der;
    if (!m_constructed || !oid.getDer(der))
        return false;
    return append(primitiveItem(Asn1::kTagOid, der.getData2(), der.getSize()));
}

bool AsnItem::appendNull()
{
    if (!m_constructed)
        return false;
    return append(primitiveItem(Asn1::kTagNull, nullptr, 0));
}

bool AsnItem::appendOctet(const unsigned char* data, unsigned n)
{
    if (!m_constructed)
        return false;
    return append(primitiveItem(Asn1::kTagOctetString, data, n));
}

bool AsnItem::appendUnsignedInt(mp_int& value, LogBase& log)
{
    if (!m_constructed)
        return false;
    // The sign has to be tested first because mp_to_ubin writes only the magnitude.
    if (mp_isneg(&value)) {
        log.LogInfo("AsnItem: Appending negative number!");
        return false;
    }
    size_t size = mp_ubin_size(&value);
    DataBuffer bytes;
    bytes.setSecure();
    // DER INTEGER 0 is one zero octet; a set top bit gets a zero octet first.
    if (!bytes.ensureBuffer((unsigned)size + 1))
        return false;
    size_t written = 0;
    bytes.appendChar(0);
    // The digits go in behind the zero octet, past the buffer's current size; ensureBuffer has
    // reserved the room and the size is set afterwards.
    if (size && mp_to_ubin(&value, bytes.getData2() + 1, size, &written) != MP_OKAY)
        return false;
    bytes.setDataSize_CAUTION((unsigned)written + 1);
    const unsigned char* p = bytes.getData2();
    unsigned n = bytes.getSize();
    // The zero octet stays only where it is needed: 128 is kept as 00 80, 127 is cut from 00 7F to
    // 7F, and 0 remains the single octet 00.
    if (n > 1 && !(p[1] & 0x80)) {
        ++p;
        --n;
    }
    return append(primitiveItem(Asn1::kTagInteger, p, n));
}

AsnItem* AsnItem::getSubItem_doNotDelete(int i) const
{
    if (i < 0 || i >= (int)m_children.size())
        return nullptr;
    return m_children[i];
}

bool AsnItem::getOidStr(StringBuffer& out) const
{
    // The class is checked too, since a tag of another class can carry the same number.
    if (m_class != 0 || m_tag != Asn1::kTagOid || m_constructed)
        return false;
    return Oid::derToDotted(m_content.getData2(), m_content.getSize(), out);
}

bool AsnItem::get_mp(mp_int& out, LogBase& /*log*/) const
{
    // The sign bit is not interpreted: content 00 80 gives 128 and FF gives 255.
    mp_zero(&out);
    if (m_content.getSize() && mp_from_ubin(&out, m_content.getData2(), m_content.getSize()) != MP_OKAY)
        mp_zero(&out);
    return true;
}

Asn1* AsnItem::toAsn1() const
{
    if (!m_constructed)
        return Asn1::newPrimitive(m_class, m_tag, m_content.getData2(), m_content.getSize());
    // The owner frees a partly built tree on the early returns; release hands the finished one to
    // the caller.
    Asn1Owner node(Asn1::newConstructed(m_class, m_tag));
    if (!node)
        return nullptr;
    for (AsnItem* c : m_children) {
        Asn1* child = c->toAsn1();
        if (!child || !node->AppendPart(child))
            return nullptr;
    }
    return node.release();
}

AsnItem* AsnItem::fromAsn1(const Asn1& a, int depth)
{
    // Bounds the recursion on nested input; decode starts at 0.
    if (depth > Asn1::kMaxDepth)
        return nullptr;
    AsnItem* item = new AsnItem();
    item->m_class = a.tagClass();
    item->m_tag = a.tagNumber();
    item->m_constructed = a.isConstructed();
    if (!a.isConstructed()) {
        item->m_content.setSecure();
        a.getAsnContent(item->m_content);
        return item;
    }
    for (int i = 0; i < a.numAsnParts(); ++i) {
        AsnItem* c = fromAsn1(*a.getAsnPart(i), depth + 1);
        if (!c) {
            // Also deletes the children attached so far, and the null travels up so that each
            // level does the same.
            delete item;
            return nullptr;
        }
        item->m_children.push_back(c);
    }
    return item;
}

bool AsnItem::encode(DataBuffer& out) const
{
    Asn1Owner a(toAsn1());
    if (!a)
        return false;
    LogNull quiet;
    return a->EncodeToDer(out, false, quiet);
}

AsnItem* AsnItem::decode(const unsigned char* data, unsigned n, unsigned& consumed, LogBase& log)
{
    Asn1Owner a(Asn1::DecodeToAsn(data, n, consumed, log));
    if (!a)
        return nullptr;
    return fromAsn1(*a.get(), 0);
}

bool AsnItem::toXmlUtf8(StringBuffer& out) const
{
    Asn1Owner a(toAsn1());
    return a && a->toXml(out);
}

AsnItem* AsnItem::primitiveItem(unsigned tag, const unsigned char* data, unsigned n)
{
    AsnItem* item = new (std::nothrow) AsnItem();
    if (!item)
        return nullptr;
    item->m_tag = tag;
    item->m_content.setSecure();
    // Without bytes the content stays empty, which is how appendNull gets its item.
    if (n && data && !item->m_content.append(data, n)) {
        delete item;
        return nullptr;
    }
    return item;
}
