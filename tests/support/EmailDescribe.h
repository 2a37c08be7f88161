// The e-mail tree described in the line format of
// tests/data/email/compare.py, and the comparison run against python's email
// package (policy=default) reading a MIME file.
#pragma once

#include <string>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Sha2.h"
#include "email/Email2.h"
#include "email/emailHelpers.h"
#include "frame/LogBase.h"

namespace emailtest {

// The digest is forced to lower case so it compares as plain text whatever case hexOf produces.
inline std::string sha256Hex(const DataBuffer& in)
{
    DataBuffer out;
    Sha2::calcSha256(in, out);
    std::string h = vorntest::hexOf(out);
    for (char& c : h)
        c = (char)std::tolower((unsigned char)c);
    return h;
}

// Hashes text independently of its line-end style: CRLF and a lone CR become LF, and line ends at
// the very end are dropped. So "a\r\nb\r\n" and "a\nb" give the same digest.
inline std::string textDigest(const DataBuffer& utf8)
{
    std::string s(reinterpret_cast<const char*>(utf8.getData2() ? utf8.getData2() : (const unsigned char*)""),
                  utf8.getSize());
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            t += '\n';
            // Skips the LF of a CRLF pair, which would otherwise count as a second line end.
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            t += s[i];
        }
    }
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    DataBuffer d;
    d.append(t.data(), (unsigned)t.size());
    return sha256Hex(d);
}

// s must not be null, since it goes straight into a std::string.
inline std::string lower(const char* s)
{
    std::string r(s);
    for (char& c : r)
        c = (char)std::tolower((unsigned char)c);
    return r;
}

// Appends one row per part, parents before children. Paths grow by child index: the second child
// of root "0" is "0.1", and its first child is "0.1.0".
inline void describePart(Email2& e, const std::string& path, std::string& out)
{
    std::string type = lower(e.m_sbContentType.getString());
    if (type.empty())
        type = "text/plain";
    // Either condition makes a container: children under any type, or a multipart type without
    // children. Its row keeps the four last columns empty, so it has as many tabs as a leaf row.
    if (e.getNumParts() > 0 || type.rfind("multipart/", 0) == 0) {
        out += "P\t" + path + "\t" + type + "\t\t\t\t\n";
        for (int i = 0; i < e.getNumParts(); ++i)
            describePart(*e.getPart(i), path + "." + std::to_string(i), out);
        return;
    }
    bool text = type.rfind("text/", 0) == 0;
    std::string cs = text ? lower(e.m_charset.getName()) : "";
    // The filename wins; the name is used only when the filename is empty.
    StringBuffer fname(e.m_sbFilename.getSize() ? e.m_sbFilename.getString() : e.m_sbName.getString());
    LogNull quiet;
    emailutil::decodeEncodedWords(fname, quiet);
    // Text bodies are hashed with line ends normalised, all others byte for byte.
    out += "P\t" + path + "\t" + type + "\t" + cs + "\t" + lower(e.m_sbDisposition.getString()) + "\t" +
           fname.getString() + "\t" + (text ? textDigest(e.m_bodyData) : sha256Hex(e.m_bodyData)) + "\n";
}

// Rows come in a fixed order: subject, from, to, cc, then the part tree. Subject and from are left
// out when absent.
inline std::string describe(Email2& e)
{
    std::string out;
    LogNull quiet;
    StringBuffer subject;
    if (e.getHeaderFieldUtf8("Subject", subject, quiet))
        out += std::string("H\tsubject\t") + subject.getString() + "\n";
    auto addr = [&](const char* field, _vnEmailAddress& a) {
        StringBuffer name(a.m_name);
        emailutil::decodeEncodedWords(name, quiet);
        out += std::string("A\t") + field + "\t" + name.getString() + "\t" + a.m_address.getString() + "\n";
    };
    if (e.m_fromAddr.m_address.getSize())
        addr("from", e.m_fromAddr);
    // Both arrays share the index k, so their order must match.
    ExtPtrArray* lists[] = {&e.m_toAddrs, &e.m_ccAddrs};
    const char* names[] = {"to", "cc"};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < lists[k]->getSize(); ++i)
            addr(names[k], *static_cast<_vnEmailAddress*>(lists[k]->elementAt(i)));
    }
    describePart(e, "0", out);
    return out;
}

// "OK" when python reads the MIME file as the description says, else the
// differences.
inline std::string compareWithPython(const std::string& emlPath, Email2& e, const std::string& dir)
{
    std::string descPath = dir + "/description.txt";
    std::string d = describe(e);
    FILE* f = std::fopen(descPath.c_str(), "wb");
    if (!f)
        return "cannot write " + descPath;
    std::fwrite(d.data(), 1, d.size(), f);
    // Closing flushes the description before python opens it.
    std::fclose(f);
    // With stderr merged in, a python traceback is returned as a difference.
    std::string out = vorntest::runCommand("/usr/bin/python3 " + vorntest::dataPath("email/compare.py") + " '" +
                                           emlPath + "' '" + descPath + "' 2>&1");
    // Strips the final line end so that a match equals "OK" exactly.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace emailtest
