// The raw header block of a message as DKIM and DomainKeys read it: the
// fields exactly as written, in order, each with its continuation lines and
// line end, and the choice of the fields a list of signed names covers. A
// view: the message bytes must outlive the object.
#pragma once

#include <string>
#include <vector>

class DkimHeaderBlock {
public:
    struct Field {
        // Offset and length of the whole field in the message.
        size_t start = 0;
        size_t len = 0;
        // The name as written (blanks before the colon dropped); empty for a
        // line without a colon.
        std::string name;
    };

    DkimHeaderBlock() {}
    virtual ~DkimHeaderBlock() {}

    // Splits msg[0, n) up to the first CR LF CR LF; false when there is
    // none. The body starts 4 bytes after it.
    bool load(const unsigned char* msg, size_t n);

    const std::vector<Field>& fields() const { return m_fields; }
    size_t bodyOffset() const { return m_bodyOffset; }
    // The whole field as written.
    std::string text(const Field& f) const;
    std::string text(size_t i) const { return text(m_fields[i]); }

    // The indices of the fields named name (ignoring ASCII case), top first.
    std::vector<size_t> indicesOf(const std::string& name) const;
    int count(const char* name) const;
    // The index of the n-th (from 0, top first) field of that name; -1.
    long nth(const char* name, int n) const;

    // DKIM (RFC 6376 section 5.4.2): a name listed k times takes the last k
    // fields of that name, bottom up, one per listing; a listing with no
    // field left takes none (-1 in its place).
    std::vector<long> selectDkim(const std::vector<std::string>& names) const;
    // DomainKeys: a name listed k times takes the last k fields of that name
    // too, in message order (the first listing the highest of them), which
    // is the order the signer writes its list in.
    std::vector<long> selectDomainKeys(const std::vector<std::string>& names) const;
    // The signer's h= list for DomainKeys: the names of the fields that a
    // wanted list covers (the last k fields of a name wanted k times), in
    // small letters, in message order. Agrees with selectDomainKeys.
    std::vector<std::string> domainKeysOrder(const std::vector<std::string>& wanted) const;

    // A colon-separated name list: blanks removed, each name trimmed, empty
    // names dropped.
    static std::vector<std::string> splitNames(const std::string& list);
    static bool namesEqual(const std::string& a, const std::string& b);
    static std::string lower(const std::string& s);

private:
    const unsigned char* m_msg = nullptr;
    size_t m_bodyOffset = 0;
    std::vector<Field> m_fields;
};
