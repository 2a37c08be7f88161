// What python's email package (/usr/bin/python3, policy=default and
// compat32) reads from message files: the top header fields, the addresses
// of the address fields and every entity's type, file name, name parameter,
// boundary and decoded payload. The judge of the tests that check a value
// written by the library reaches a reader as the text it was given.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "VornTestSupport.h"

namespace pyfacts {

// One row per fact, the file's path first:
//   path "header" name default-value compat32-value(words decoded)
//   path "addr" field display-name address            (policy=default)
//   path "part" index type filename filename-compat32 name name-compat32 boundary payload-hex
//   path "error" text                                   (python raised)
inline const char* script()
{
    return "import email, email.policy, email.utils, sys\n"
           "from email.header import decode_header, make_header\n"
           "def compat_text(v):\n"
           "    try:\n"
           "        return str(make_header(decode_header(v)))\n"
           "    except Exception as e:\n"
           "        return 'undecodable: ' + str(e)\n"
           "def param(m, name, header):\n"
           "    v = m.get_param(name, header=header)\n"
           "    if v is None:\n"
           "        return ''\n"
           "    return str(email.utils.collapse_rfc2231_value(v))\n"
           "rows = []\n"
           "for path in sys.argv[1:]:\n"
           "    raw = open(path, 'rb').read()\n"
           "    try:\n"
           "        d = email.message_from_bytes(raw, policy=email.policy.default)\n"
           "        c = email.message_from_bytes(raw, policy=email.policy.compat32)\n"
           "        for (k, v), (k2, v2) in zip(d.items(), c.items()):\n"
           "            rows.append([path, 'header', k, str(v), compat_text(v2)])\n"
           "            if k.lower() in ('from', 'to', 'cc', 'bcc', 'reply-to', 'sender'):\n"
           "                for a in v.addresses:\n"
           "                    rows.append([path, 'addr', k.lower(), a.display_name, a.addr_spec])\n"
           "        for i, (dp, cp) in enumerate(zip(d.walk(), c.walk())):\n"
           "            payload = b'' if dp.is_multipart() else (dp.get_payload(decode=True) or b'')\n"
           "            rows.append([path, 'part', str(i), dp.get_content_type(), dp.get_filename() or '',\n"
           "                         cp.get_filename() or '', param(dp, 'name', 'content-type'),\n"
           "                         param(cp, 'name', 'content-type'), dp.get_boundary() or '', payload.hex()])\n"
           "    except Exception as e:\n"
           "        rows.append([path, 'error', type(e).__name__ + ': ' + str(e)])\n"
           "write_table(rows)\n";
}

struct Part {
    std::string type, filename, filenameCompat, name, nameCompat, boundary, payload;
};

struct Header {
    std::string name, value, valueCompat;
};

struct Address {
    std::string field, name, addr;
};

struct Facts {
    std::vector<Header> headers;
    std::vector<Address> addresses;
    std::vector<Part> parts;
    std::string error;

    // The first top field of that name (exact case of the name ignored).
    const Header* header(const std::string& name) const
    {
        for (const Header& h : headers) {
            if (h.name.size() != name.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i)
                same = std::tolower((unsigned char)h.name[i]) == std::tolower((unsigned char)name[i]);
            if (same)
                return &h;
        }
        return nullptr;
    }
    std::vector<std::string> addrSpecs(const std::string& field) const
    {
        std::vector<std::string> out;
        for (const Address& a : addresses)
            if (a.field == field)
                out.push_back(a.addr);
        return out;
    }
};

// Python's facts of each file, in the order given; *ok is false when python
// could not be run.
inline std::vector<Facts> read(const std::string& dir, const std::vector<std::string>& files, bool* ok)
{
    std::vector<Facts> out(files.size());
    bool ran = false;
    std::string code = std::string(pyscript::tableCodec()) + script();
    pyscript::Table t = pyscript::decodeTable(pyscript::run(dir, "pyfacts", code, files, &ran));
    if (ok)
        *ok = ran;
    for (const auto& row : t) {
        if (row.size() < 3)
            continue;
        size_t k = 0;
        while (k < files.size() && files[k] != row[0])
            ++k;
        if (k == files.size())
            continue;
        Facts& f = out[k];
        if (row[1] == "header" && row.size() >= 5)
            f.headers.push_back({row[2], row[3], row[4]});
        else if (row[1] == "addr" && row.size() >= 5)
            f.addresses.push_back({row[2], row[3], row[4]});
        else if (row[1] == "part" && row.size() >= 10) {
            std::vector<unsigned char> payload = vorntest::fromHex(row[9]);
            f.parts.push_back({row[3], row[4], row[5], row[6], row[7], row[8],
                               std::string(payload.begin(), payload.end())});
        } else if (row[1] == "error")
            f.error = row[2];
    }
    return out;
}

// A suite whose messages are written into a temporary directory and read
// there by python.
class ReaderSuite : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-pyfacts"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string file(const std::string& name) const { return dir + "/" + name + ".eml"; }
    std::vector<Facts> python(const std::vector<std::string>& files)
    {
        bool ok = false;
        std::vector<Facts> f = read(dir, files, &ok);
        EXPECT_TRUE(ok) << "python did not run";
        return f;
    }

    std::string dir;
};

}  // namespace pyfacts
