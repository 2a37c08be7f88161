/*
 * Maps text keys to objects by hashing the key to a bucket and searching that bucket's VN_List
 * chain. The public inserts, lookups and deletes end in insertKey, lookupKey and deleteKey, which
 * check the tag and refuse a null key. The bucket array and its chains are created by inserts, so
 * the other methods read a null array or chain as empty. The bucket count is fixed at
 * construction; more entries mean longer chains, not more buckets.
 */
#include "core/HashMap.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/VN_List.h"
#include "core/VN_ListItem.h"

namespace {

const uint32_t kDefaultBuckets = 521;
const uint32_t kMinBuckets = 101;

// Never returns 0, which hashFunc needs for its modulo. Negative values also give the default, and
// above 100 the number is used as it is: 100 gives 101, 250 gives 250.
uint32_t bucketCountFor(int n)
{
    if (n <= 0)
        return kDefaultBuckets;
    if (n <= 100)
        return kMinBuckets;
    return static_cast<uint32_t>(n);
}

bool nameIs(const VN_ListItem* item, const char* key)
{
    // strcmp must not be handed null, so an item without a name needs a substitute text.
    const char* name = item->getItemName();
    return std::strcmp(name ? name : "", key) == 0;
}

// The item of a bucket's list named key, or null (also for no list).
VN_ListItem* findInList(VN_List* list, const char* key)
{
    if (!list)
        return nullptr;
    for (VN_ListItem* it = list->getHeadListItem(); it; it = it->getNext()) {
        if (nameIs(it, key))
            return it;
    }
    return nullptr;
}

// Values are untyped objects; only a real StringBuffer is read as text.
const StringBuffer* asStringBuffer(const NonRefCountedObj* v)
{
    // The tag is tested before dynamic_cast, which reads the object's run-time type.
    if (!v || v->m_objMagic != VornObject::kMagic)
        return nullptr;
    const StringBuffer* sb = dynamic_cast<const StringBuffer*>(v);
    return (sb && sb->isValidObject()) ? sb : nullptr;
}

} // namespace

HashMap::HashMap() : HashMap(0) {}

HashMap::HashMap(int numBuckets)
    : m_hashMagic(kHashMagic), m_numBuckets(bucketCountFor(numBuckets)), m_buckets(nullptr)
{
}

// The bucket array is made by the first insert: many objects hold a map
// that stays empty, and an empty one then costs no more than itself.
bool HashMap::haveBuckets()
{
    if (m_buckets)
        return true;
    m_buckets = new (std::nothrow) VN_List*[m_numBuckets];
    if (!m_buckets)
        return false;
    // new[] leaves the pointers uninitialised, while lookups, clearing and the destructor take
    // null to mean a bucket without a list.
    std::memset(m_buckets, 0, m_numBuckets * sizeof(VN_List*));
    return true;
}

HashMap::~HashMap()
{
    // With a wrong tag the other fields cannot be relied on either, so nothing is freed.
    if (m_hashMagic != kHashMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (m_buckets) {
        for (uint32_t i = 0; i < m_numBuckets; ++i)
            delete m_buckets[i];
        delete[] m_buckets;
    }
    m_buckets = nullptr;
    m_hashMagic = 0;
}

HashMap* HashMap::createNewObject(int numBuckets)
{
    return new (std::nothrow) HashMap(numBuckets);
}

bool HashMap::checkTag() const
{
    if (m_hashMagic == kHashMagic)
        return true;
    Psdk::badObjectFound(nullptr);
    return false;
}

// For "a" and 521 buckets: 5381 * 33 + 97 = 177670, and 177670 % 521 = 9. The explicit signed cast
// gives the same bucket on platforms where plain char is unsigned; byte 0xE9 adds -23, wrapping
// modulo 2^32.
unsigned HashMap::hashFunc(const char* key) const
{
    // djb2 with the key bytes taken as signed chars.
    uint32_t h = 5381;
    if (key) {
        for (const char* p = key; *p; ++p)
            h = h * 33u + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(*p)));
    }
    return m_numBuckets ? h % m_numBuckets : 0;
}

// The value is taken only on success; on false it still belongs to the caller, and
// hashInsertString and HashMapRc clean up on that basis.
bool HashMap::insertKey(const char* key, NonRefCountedObj* value)
{
    if (!checkTag() || !key || !haveBuckets())
        return false;
    unsigned b = hashFunc(key);
    VN_List* list = m_buckets[b];
    // Searching before adding keeps a key at most once in its chain, so deleteKey can stop at the
    // first match.
    if (VN_ListItem* it = findInList(list, key)) {
        it->replaceValue(value);
        return true;
    }
    if (!list) {
        list = VN_List::createNewObject();
        if (!list)
            return false;
        // Stored before the item is added, so the destructor frees the list even if the add fails.
        m_buckets[b] = list;
    }
    return list->addHeadObject(key, value);
}

// A null result is ambiguous, because a key may be stored with a null value; found tells the two
// cases apart. It is set to false before the early returns, so it is defined on every path.
NonRefCountedObj* HashMap::lookupKey(const char* key, bool* found) const
{
    if (found)
        *found = false;
    if (!checkTag() || !key || !m_buckets)
        return nullptr;
    VN_ListItem* it = findInList(m_buckets[hashFunc(key)], key);
    if (!it)
        return nullptr;
    if (found)
        *found = true;
    return it->getItemValue_DoNotDelete();
}

bool HashMap::deleteKey(const char* key)
{
    if (!checkTag() || !key || !m_buckets)
        return false;
    VN_List* list = m_buckets[hashFunc(key)];
    VN_ListItem* it = findInList(list, key);
    if (!it)
        return false;
    // list cannot be null here, since findInList finds nothing in a null list. An emptied list
    // stays in its bucket for later inserts.
    list->removeListItem(it);
    return true;
}

// The key is passed on as a C string, so only the text up to the first NUL counts.
bool HashMap::hashInsertSb(const StringBuffer& key, NonRefCountedObj* value)
{
    return insertKey(key.getString(), value);
}

bool HashMap::hashInsert(const char* key, NonRefCountedObj* value)
{
    return insertKey(key, value);
}

bool HashMap::hashInsertString(const char* key, const char* text)
{
    // Checked here as well as in insertKey, so no string is allocated for a call that must fail.
    if (!checkTag() || !key)
        return false;
    StringBuffer* sb = StringBuffer::createNewSB(text);
    if (!sb)
        return false;
    if (!insertKey(key, sb)) {
        StringBuffer::deleteSb(sb);
        return false;
    }
    return true;
}

// The key is then found by hashContains, while hashLookup returns null for it. On a key already
// present this replaces the stored value with null.
bool HashMap::hashAddKey(const char* key)
{
    return insertKey(key, nullptr);
}

NonRefCountedObj* HashMap::hashLookupSb(const StringBuffer& key) const
{
    return lookupKey(key.getString(), nullptr);
}

NonRefCountedObj* HashMap::hashLookup(const char* key) const
{
    return lookupKey(key, nullptr);
}

bool HashMap::hashLookupString(const char* key, StringBuffer& sb) const
{
    // Cleared before the lookup, so key must not point into sb's own text. A missing key, a null
    // value and a value that is not a StringBuffer all end in false with sb empty.
    sb.clear();
    const StringBuffer* v = asStringBuffer(lookupKey(key, nullptr));
    if (!v)
        return false;
    return sb.append(*v);
}

bool HashMap::hashContainsSb(const StringBuffer& key) const
{
    bool found = false;
    lookupKey(key.getString(), &found);
    return found;
}

bool HashMap::hashContains(const char* key) const
{
    bool found = false;
    lookupKey(key, &found);
    return found;
}

bool HashMap::hashDeleteSb(const StringBuffer& key)
{
    return deleteKey(key.getString());
}

bool HashMap::hashDelete(const char* key)
{
    return deleteKey(key);
}

// Empties the chains but keeps the lists and the bucket array allocated for reuse.
void HashMap::hashClear()
{
    if (!checkTag() || !m_buckets)
        return;
    for (uint32_t i = 0; i < m_numBuckets; ++i) {
        if (m_buckets[i])
            m_buckets[i]->clearList();
    }
}

// Appends copies in bucket order, not insertion order, without clearing the arrays first. Stops
// with false at the first value that is not a valid string, including the null of a hashAddKey
// entry; pairs added before that remain.
bool HashMap::toParallelArrays(ExtPtrArraySb& keys, ExtPtrArraySb& values) const
{
    if (!checkTag())
        return false;
    if (!m_buckets)
        return true;
    for (uint32_t i = 0; i < m_numBuckets; ++i) {
        VN_List* list = m_buckets[i];
        if (!list)
            continue;
        for (VN_ListItem* it = list->getHeadListItem(); it; it = it->getNext()) {
            // Checked before the key goes in, so the two arrays stay paired.
            const StringBuffer* v = asStringBuffer(it->getItemValue_DoNotDelete());
            if (!v)
                return false;
            if (!keys.appendString(it->getItemName()))
                return false;
            StringBuffer* copy = StringBuffer::createNewSB(*v);
            if (!copy || !values.appendSb(copy)) {
                if (copy)
                    StringBuffer::deleteSb(copy);
                // The key went in just before, so it is taken out again to keep both arrays the
                // same length.
                StringBuffer* k = static_cast<StringBuffer*>(keys.pop());
                if (k)
                    StringBuffer::deleteSb(k);
                return false;
            }
        }
    }
    return true;
}

// fn must not delete the entry it is given: getNext is called on that item after fn returns. The
// value stays owned by the table and may be null.
void HashMap::hashTraverse(TraverseFn fn) const
{
    if (!checkTag() || !m_buckets || !fn)
        return;
    for (uint32_t i = 0; i < m_numBuckets; ++i) {
        VN_List* list = m_buckets[i];
        if (!list)
            continue;
        for (VN_ListItem* it = list->getHeadListItem(); it; it = it->getNext())
            fn(it->getItemName(), it->getItemValue_DoNotDelete());
    }
}
