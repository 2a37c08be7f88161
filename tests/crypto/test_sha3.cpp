// SHA-3 and SHAKE against NIST's response files (as Debian's
// python3-cryptography-vectors ships them) and against python's hashlib,
// the sponge fed and squeezed in pieces, and the four-lane sponge against
// four single ones on every CPU path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CavpFile.h"
#include "CpuPaths.h"
#include "VornTestSupport.h"
#include "crypto/Sha3.h"

namespace {

using vorntest::CavpRecord;
using vorntest::fromHex;
using vorntest::toHex;

std::string vectorFile(const std::string& rel) { return vorntest::debianVectorsDir() + "/hashes/" + rel; }

// Only reports an empty result through ok. The skip has to stand in the test itself, because
// GTEST_SKIP returns just from the function it is written in.
std::vector<CavpRecord> loadOrSkip(const std::string& rel, bool* ok)
{
    std::vector<CavpRecord> records = vorntest::loadCavpFile(vectorFile(rel));
    *ok = !records.empty();
    return records;
}

// rate is the block size in bytes. For SHA-3 it is 200 less twice the digest length: 200 - 2 * 32
// = 136 for SHA3-256. domain is the byte that starts the padding, 0x06 for SHA-3 and 0x1F for
// SHAKE.
struct DigestFile {
    const char* file;
    unsigned rate;
    unsigned char domain;
    size_t outLen;  // 0: the record's Outputlen (SHAKE)
};

std::string sponge(unsigned rate, unsigned char domain, const std::vector<unsigned char>& msg, size_t outLen)
{
    Keccak k(rate, domain);
    k.absorb(msg.data(), msg.size());
    std::vector<unsigned char> out(outLen);
    k.squeeze(out.data(), out.size());
    return toHex(out);
}

class Sha3Files : public vorntest::CpuPathTest {};

TEST_P(Sha3Files, ShortLongAndVariableOutputMessages)
{
    const DigestFile files[] = {
        { "SHA3/SHA3_224ShortMsg.rsp", 144, 0x06, 28 }, { "SHA3/SHA3_224LongMsg.rsp", 144, 0x06, 28 },
        { "SHA3/SHA3_256ShortMsg.rsp", 136, 0x06, 32 }, { "SHA3/SHA3_256LongMsg.rsp", 136, 0x06, 32 },
        { "SHA3/SHA3_384ShortMsg.rsp", 104, 0x06, 48 }, { "SHA3/SHA3_384LongMsg.rsp", 104, 0x06, 48 },
        { "SHA3/SHA3_512ShortMsg.rsp", 72, 0x06, 64 },  { "SHA3/SHA3_512LongMsg.rsp", 72, 0x06, 64 },
        { "SHAKE/SHAKE128ShortMsg.rsp", 168, 0x1F, 16 }, { "SHAKE/SHAKE128LongMsg.rsp", 168, 0x1F, 16 },
        { "SHAKE/SHAKE256ShortMsg.rsp", 136, 0x1F, 32 }, { "SHAKE/SHAKE256LongMsg.rsp", 136, 0x1F, 32 },
        { "SHAKE/SHAKE128VariableOut.rsp", 168, 0x1F, 0 }, { "SHAKE/SHAKE256VariableOut.rsp", 136, 0x1F, 0 },
    };
    for (const DigestFile& f : files) {
        bool ok = false;
        std::vector<CavpRecord> records = loadOrSkip(f.file, &ok);
        if (!ok)
            GTEST_SKIP() << "python3-cryptography-vectors is not installed: " << vectorFile(f.file);
        int checked = 0;
        for (const CavpRecord& r : records) {
            // Digest records carry MD and the SHAKE ones Output. A record with neither, or without
            // a message, is passed over.
            const std::string& expected = r.has("MD") ? r.get("MD") : r.get("Output");
            if (expected.empty() || !r.has("Msg"))
                continue;
            std::vector<unsigned char> msg = fromHex(r.get("Msg"));
            // Len counts bits and decides the message size. The files write the empty message as
            // Len = 0 with Msg = 00, so without the resize one zero byte would be hashed. Lengths
            // that are not whole bytes are skipped, as absorb takes bytes.
            if (r.has("Len")) {
                long bits = std::stol(r.get("Len"));
                if (bits % 8)
                    continue;
                msg.resize((size_t)bits / 8);
            }
            size_t outLen = f.outLen;
            // In the variable-output files the length comes from the record, also in bits: an
            // Outputlen of 1120 asks for 140 bytes.
            if (!outLen) {
                long bits = std::stol(r.get("Outputlen"));
                if (bits % 8)
                    continue;
                outLen = (size_t)bits / 8;
            }
            EXPECT_EQ(sponge(f.rate, f.domain, msg, outLen), expected) << f.file << " line " << r.line;
            ++checked;
        }
        // Catches a file that loaded but whose records were all skipped, which would otherwise
        // pass with nothing compared.
        EXPECT_GT(checked, 0) << f.file;
    }
}

// The Monte Carlo chains: each digest hashed again, a thousand times per
// checkpoint.
TEST_P(Sha3Files, MonteCarloChains)
{
    const DigestFile files[] = {
        { "SHA3/SHA3_256Monte.rsp", 136, 0x06, 32 },
        { "SHA3/SHA3_384Monte.rsp", 104, 0x06, 48 },
        { "SHA3/SHA3_512Monte.rsp", 72, 0x06, 64 },
    };
    for (const DigestFile& f : files) {
        bool ok = false;
        std::vector<CavpRecord> records = loadOrSkip(f.file, &ok);
        if (!ok)
            GTEST_SKIP() << "python3-cryptography-vectors is not installed";
        std::vector<unsigned char> md;
        int checked = 0;
        for (const CavpRecord& r : records) {
            // The seed record only starts the chain. After that md carries over from one
            // checkpoint to the next, so the records must be taken in file order.
            if (r.has("Seed")) {
                md = fromHex(r.get("Seed"));
                continue;
            }
            if (!r.has("MD"))
                continue;
            for (int i = 0; i < 1000; ++i) {
                Keccak k(f.rate, f.domain);
                k.absorb(md.data(), md.size());
                // md is both the message and the output, so it may be overwritten only after
                // absorb has taken it in.
                md.assign(f.outLen, 0);
                k.squeeze(md.data(), md.size());
            }
            // Fatal, because every later value is hashed from this one and would be wrong as well.
            ASSERT_EQ(toHex(md), r.get("MD")) << f.file << " line " << r.line;
            ++checked;
        }
        // 100 checkpoints of 1000 hashes each, so 100,000 digests per file.
        EXPECT_EQ(checked, 100) << f.file;
    }
}

// Without this instantiation the TEST_P bodies above would not run.
VORN_INSTANTIATE_CPU_PATHS(Sha3Files);

// Absorbing in two pieces split at every offset, and squeezing in pieces
// of every size up to a few blocks, give the bytes of one call.
TEST(Sha3Sponge, PiecesGiveTheBytesOfOneCall)
{
    const std::vector<unsigned char> msg = vorntest::randomBytes(400, 7);
    const unsigned rates[] = { 168, 136, 104, 72 };
    for (unsigned rate : rates) {
        Keccak whole(rate, 0x1F);
        whole.absorb(msg.data(), msg.size());
        // Three full blocks and 5 bytes, so the output crosses three block edges and stops inside
        // the fourth block; at rate 168 that is 509 bytes.
        std::vector<unsigned char> ref(3 * rate + 5);
        whole.squeeze(ref.data(), ref.size());
        // The cut runs 0, 7, 14 up to 399, so it includes an empty first piece and a last piece of
        // one byte.
        for (size_t cut = 0; cut <= msg.size(); cut += 7) {
            Keccak k(rate, 0x1F);
            k.absorb(msg.data(), cut);
            k.absorb(msg.data() + cut, msg.size() - cut);
            std::vector<unsigned char> out(ref.size());
            // Ties the squeeze size to the cut, from 1 to at most rate + 3, so that some squeezes
            // exceed a block. At rate 72, cut 147 gives 1 + 147 % 75 = 73, one byte over the rate.
            size_t step = 1 + cut % (rate + 3), done = 0;
            while (done < out.size()) {
                size_t n = std::min(step, out.size() - done);
                k.squeeze(out.data() + done, n);
                done += n;
            }
            ASSERT_EQ(out, ref) << "rate " << rate << " cut " << cut << " step " << step;
        }
        // reset must drop the 10 absorbed bytes but keep the rate and the domain given to the
        // constructor.
        Keccak again(rate, 0x1F);
        again.absorb(msg.data(), 10);
        again.reset();
        again.absorb(msg.data(), msg.size());
        std::vector<unsigned char> out(ref.size());
        again.squeeze(out.data(), out.size());
        EXPECT_EQ(out, ref) << "reset, rate " << rate;
    }
}

// Every length 0..300 and every SHAKE output length up to 400 bytes
// against hashlib, in one python run.
TEST(Sha3Sponge, AgreesWithHashlib)
{
    std::string script =
        "import hashlib\n"
        "for n in range(301):\n"
        "  m = bytes(((i*131+n*17+7)&255) for i in range(n))\n"
        "  print(hashlib.sha3_256(m).hexdigest(), hashlib.sha3_384(m).hexdigest(), hashlib.sha3_512(m).hexdigest(),\n"
        "        hashlib.shake_128(m).hexdigest(n + 100), hashlib.shake_256(m).hexdigest(n + 100))\n";
    bool ok = false;
    std::string out = vorntest::runPython(script, &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    // Reads python's lines in step, five values for each n, and builds the same message with the
    // same formula. Both sides must change together, or every later comparison is off.
    for (int n = 0; n <= 300; ++n) {
        std::string h256, h384, h512, s128, s256;
        ASSERT_TRUE(lines >> h256 >> h384 >> h512 >> s128 >> s256) << "n " << n;
        std::vector<unsigned char> m((size_t)n);
        for (int i = 0; i < n; ++i)
            m[(size_t)i] = (unsigned char)((i * 131 + n * 17 + 7) & 255);
        unsigned char d[64];
        sha3::sha3_256(m.data(), m.size(), d);
        EXPECT_EQ(toHex(d, 32), h256) << n;
        sha3::sha3_384(m.data(), m.size(), d);
        EXPECT_EQ(toHex(d, 48), h384) << n;
        sha3::sha3_512(m.data(), m.size(), d);
        EXPECT_EQ(toHex(d, 64), h512) << n;
        // Output grows with the message from 100 to 400 bytes, from less than one block to more
        // than two at either SHAKE rate. Note that the SHAKE calls take the output first, the
        // SHA-3 calls the input.
        std::vector<unsigned char> x((size_t)n + 100);
        sha3::shake128(x.data(), x.size(), m.data(), m.size());
        EXPECT_EQ(toHex(x), s128) << n;
        sha3::shake256(x.data(), x.size(), m.data(), m.size());
        EXPECT_EQ(toHex(x), s256) << n;
    }
}

class KeccakLanes : public vorntest::CpuPathTest {};

// The four-lane sponge gives each lane's single-sponge stream, for both
// rates and inputs of every length it takes.
TEST_P(KeccakLanes, FourLanesMatchFourSponges)
{
    const unsigned rates[] = { 168, 136 };
    for (unsigned rate : rates) {
        // Stays below the rate, so that the input and at least one padding byte fit in a single
        // block: up to 165 bytes at rate 168 and 132 at rate 136.
        for (size_t len = 0; len < rate; len += 11) {
            std::vector<unsigned char> in[4], out[4];
            const unsigned char* ins[4];
            unsigned char* outs[4];
            for (int s = 0; s < 4; ++s) {
                // The lane number is part of the seed, so lanes get different inputs and a mix-up
                // between them would show.
                in[s] = vorntest::randomBytes(len, (uint32_t)(len * 4 + s + rate));
                out[s].assign(3 * rate, 0);
                ins[s] = in[s].data();
                outs[s] = out[s].data();
            }
            KeccakX4 x4(rate, ins, len);
            // Two blocks, then one: the second call must carry on in the stream where the first
            // stopped. The caller moves the output pointers on in between.
            x4.squeezeBlocks(outs, 2);
            for (int s = 0; s < 4; ++s)
                outs[s] += 2 * rate;
            x4.squeezeBlocks(outs, 1);
            for (int s = 0; s < 4; ++s) {
                std::vector<unsigned char> ref(3 * rate);
                // The constructor used above takes no domain; its streams must match the SHAKE
                // byte 0x1F.
                Keccak k(rate, 0x1F);
                k.absorb(in[s].data(), in[s].size());
                k.squeeze(ref.data(), ref.size());
                ASSERT_EQ(toHex(out[s]), toHex(ref)) << "rate " << rate << " len " << len << " lane " << s;
            }
        }
    }
}

// Messages of several blocks, each lane with its own length and domain
// (SHA3-256 beside SHAKE256, as ML-KEM hashes its key beside the
// rejection input), and fewer live lanes than four.
TEST_P(KeccakLanes, LanesOfTheirOwnLengthDomainAndCount)
{
    // The last length is exactly 8 * 136 = 1088, so its padding fills a ninth block alone; 1184
    // leaves 96 bytes for the ninth. All four lanes therefore end after nine blocks.
    const size_t lens[4] = { 1184, 1120, 1100, 1088 };  // 8 whole blocks of 136 bytes each, and a part
    const unsigned char domains[4] = { 0x06, 0x1F, 0x06, 0x1F };
    std::vector<unsigned char> in[4];
    const unsigned char* ins[4];
    for (int s = 0; s < 4; ++s) {
        in[s] = vorntest::randomBytes(lens[s], (uint32_t)(90 + s));
        ins[s] = in[s].data();
    }
    for (int live = 1; live <= 4; ++live) {
        std::vector<unsigned char> out[4];
        unsigned char* outs[4];
        // Lanes that are not live still get a real buffer, filled with 0xEE, so a write to them
        // shows up instead of going astray.
        for (int s = 0; s < 4; ++s) {
            out[s].assign(2 * 136, 0xEE);
            outs[s] = out[s].data();
        }
        KeccakX4 x4(136, ins, lens, domains, live);
        x4.squeezeBlocks(outs, 2);
        for (int s = 0; s < 4; ++s) {
            // Live lanes are the first ones, so with live = 2 lanes 2 and 3 must keep their fill.
            if (s >= live) {
                EXPECT_EQ(out[s], std::vector<unsigned char>(2 * 136, 0xEE)) << "lane " << s << " is not live";
                continue;
            }
            Keccak k(136, domains[s]);
            k.absorb(in[s].data(), in[s].size());
            std::vector<unsigned char> ref(2 * 136);
            k.squeeze(ref.data(), ref.size());
            EXPECT_EQ(toHex(out[s]), toHex(ref)) << "live " << live << " lane " << s;
        }
    }
}

VORN_INSTANTIATE_CPU_PATHS(KeccakLanes);

}  // namespace
