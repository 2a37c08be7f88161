// Charset descriptor: code page, canonical name and byte-order-mark choice.
#pragma once

#include "core/VornObject.h"

class _vnCharset : public VornObject {
public:
    _vnCharset();
    ~_vnCharset() override;

    void copy(const _vnCharset& other);

    const char* getName() const { return m_name; }
    int getCodePage() const { return m_codePage; }
    void clear();
    // Byte-for-byte comparison of the canonical name; null equals empty.
    bool equals(const char* text) const;
    bool isBinary() { return false; }

    void setByCodePage(int codePage);
    // Accepts names, aliases, "ansi", "oem", "default", "x-user-defined" and
    // a "bom-" / "no-bom-" prefix; false for an unknown name.
    bool setByName(const char* name);

    // Longest canonical name is well below this.
    static constexpr unsigned kMaxName = 32;

    char m_name[kMaxName];
    int m_codePage;
    // 0: caller's default decides on a byte-order mark; 1: always; 2: never.
    int m_bomFlag;

private:
    void setName(const char* s);
};
