// The two AES counter modes fed in pieces of every size from 1 to 48 bytes
// and at random cut points: the keystream position and counter carry across
// calls, so every split gives the bytes of one call over the whole input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "CryptoVectors.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/Rijndael2.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs one counter routine over data cut at the given sizes.
Bytes ctr(bool zip, const Bytes& key, const Bytes& data, const std::vector<size_t>& pieces)
{
    Rijndael2 aes;
    RecordingLog log;
    aes.setKeyLength((int)key.size() * 8);
    aes.setSecretKey2(key.data(), (int)key.size());
    aes.initCtrMode(zip ? 4 : 3, log);
    unsigned char counter[16], ks[16] = {0};
    std::memset(counter, 0, 16);
    if (!zip)
        for (int i = 0; i < 16; ++i) counter[i] = (unsigned char)(0xF0 + i);
    unsigned pos = zip ? 16 : 0;
    Bytes out = data;
    size_t off = 0;
    for (size_t n : pieces) {
        if (zip)
            aes.inPlaceZipCtrEncryptOrDecrypt(out.data() + off, (unsigned)n, counter, 8, ks, pos, log);
        else
            aes.inPlaceSshCtrEncryptOrDecrypt(out.data() + off, (unsigned)n, counter, 16, ks, pos, log);
        off += n;
    }
    return out;
}

std::vector<size_t> evenPieces(size_t total, size_t piece)
{
    std::vector<size_t> v;
    for (size_t off = 0; off < total; off += piece)
        v.push_back(std::min(piece, total - off));
    return v;
}

}  // namespace

TEST(CounterModeSplits, EveryPieceSizeAndRandomCuts)
{
    Bytes key = vorntest::randomBytes(32, 1), data = vorntest::randomBytes(300, 2);
    std::mt19937 gen(7);
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "little-endian counter" : "big-endian counter");
        Bytes whole = ctr(zip, key, data, {data.size()});
        EXPECT_NE(whole, data);
        for (size_t piece = 1; piece <= 48; ++piece)
            ASSERT_EQ(ctr(zip, key, data, evenPieces(data.size(), piece)), whole) << piece;
        for (int round = 0; round < 50; ++round) {
            std::vector<size_t> cuts;
            size_t left = data.size();
            while (left) {
                size_t n = std::min(left, (size_t)(gen() % 40));
                cuts.push_back(n);  // zero-length pieces included
                left -= n;
            }
            ASSERT_EQ(ctr(zip, key, data, cuts), whole);
        }
        EXPECT_EQ(ctr(zip, key, whole, {whole.size()}), data) << "the same call decrypts";
    }
}
