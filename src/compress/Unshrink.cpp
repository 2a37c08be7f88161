#include "compress/Unshrink.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"

namespace {

const unsigned int kCodes = 8192;
const unsigned int kControl = 256;      // also the parent of a root (a literal)
const unsigned int kFirstString = 257;
const unsigned short kCodeMask = 0x1FFF;
const unsigned short kFree = 0x2000;
const unsigned short kHasChild = 0x4000;  // only while a partial clear runs
const int kMaxCodeBits = 13;
const unsigned int kOutSize = 65536;

// LSB-first bits, topped up a byte at a time to at least 25 bits.
struct BitReader {
    const unsigned char* p;
    const unsigned char* end;
    unsigned long long buf = 0;
    int count = 0;

    void refill()
    {
        while (count < 25 && p < end) {
            buf |= static_cast<unsigned long long>(*p++) << count;
            count += 8;
        }
    }
    // False when fewer than n bits are left.
    bool get(int n, unsigned int& v)
    {
        refill();
        if (count < n)
            return false;
        v = static_cast<unsigned int>(buf & ((1ull << n) - 1));
        buf >>= n;
        count -= n;
        return true;
    }
    bool more(int n) const { return p < end || count >= n; }
};

// Every code from 257 up that is no code's parent is freed; a freed code's
// parent does not count.
void partialClear(unsigned short* parent)
{
    for (unsigned int c = kFirstString; c < kCodes; ++c) {
        if (parent[c] & kFree)
            continue;
        unsigned int p = parent[c] & kCodeMask;
        if (p >= kFirstString)
            parent[p] |= kHasChild;
    }
    for (unsigned int c = kFirstString; c < kCodes; ++c) {
        if (parent[c] & kHasChild)
            parent[c] &= static_cast<unsigned short>(~kHasChild);
        else
            parent[c] = kFree;
    }
}

}  // namespace

Unshrink::Unshrink() {}

Unshrink::~Unshrink() {}

bool Unshrink::unshrink(const unsigned char* data, unsigned int size, DataBuffer& out, unsigned int maxOut)
{
    // The stack takes a whole chain plus the repeated first byte of a code
    // that is not defined yet.
    const unsigned int stackSize = kCodes + 2;
    std::unique_ptr<unsigned short[]> parent(new (std::nothrow) unsigned short[kCodes]);
    std::unique_ptr<unsigned char[]> value(new (std::nothrow) unsigned char[kCodes]);
    std::unique_ptr<unsigned char[]> stack(new (std::nothrow) unsigned char[stackSize]);
    std::unique_ptr<unsigned char[]> obuf(new (std::nothrow) unsigned char[kOutSize]);
    if (!parent || !value || !stack || !obuf)
        return false;
    for (unsigned int c = 0; c < kControl; ++c) {
        parent[c] = static_cast<unsigned short>(kControl);
        value[c] = static_cast<unsigned char>(c);
    }
    parent[kControl] = static_cast<unsigned short>(kControl);
    value[kControl] = 0;
    for (unsigned int c = kFirstString; c < kCodes; ++c) {
        parent[c] = kFree;
        value[c] = 0;
    }

    unsigned int olen = 0;
    unsigned long long produced = 0;
    auto put = [&](const unsigned char* p, unsigned int n) -> bool {
        produced += n;
        if (maxOut && produced > maxOut)
            return false;
        while (n) {
            unsigned int k = kOutSize - olen;
            if (k > n) k = n;
            std::memcpy(obuf.get() + olen, p, k);
            olen += k;
            p += k;
            n -= k;
            if (olen == kOutSize) {
                if (!out.append(obuf.get(), olen))
                    return false;
                olen = 0;
            }
        }
        return true;
    };

    BitReader br{data, data ? data + size : data};
    int codeBits = 9;
    unsigned int prev = 0;
    if (!br.get(codeBits, prev))
        return true;
    unsigned char first = static_cast<unsigned char>(prev & 0xFF);
    if (!put(&first, 1))
        return false;

    unsigned int lastAssigned = kControl;
    while (br.more(codeBits)) {
        unsigned int code = 0;
        if (!br.get(codeBits, code))
            break;
        if (code == kControl) {
            unsigned int sub = 0;
            if (!br.get(codeBits, sub))
                break;
            if (sub == 1) {
                if (++codeBits > kMaxCodeBits)
                    return false;
            } else if (sub == 2) {
                partialClear(parent.get());
                lastAssigned = kControl;
            }
            continue;
        }

        // The string onto the stack, from its end.
        unsigned int sp = stackSize;
        unsigned int c = code;
        bool undefined = (parent[code] & kFree) != 0;
        if (undefined) {
            // The previous string followed by its own first byte.
            --sp;
            c = prev;
        }
        for (unsigned int steps = 0;; ++steps) {
            if (steps >= kCodes || sp == 0)
                return false;
            stack[--sp] = value[c];
            if (parent[c] == kControl)
                break;
            c = parent[c] & kCodeMask;
        }
        if (undefined)
            stack[stackSize - 1] = stack[sp];
        if (!put(stack.get() + sp, stackSize - sp))
            return false;

        // The previous string plus this one's first byte takes the next free code.
        unsigned int nc = lastAssigned + 1;
        while (nc < kCodes && !(parent[nc] & kFree))
            ++nc;
        if (nc < kCodes) {
            parent[nc] = static_cast<unsigned short>(prev);
            value[nc] = stack[sp];
            lastAssigned = nc;
        } else {
            // Codes are only freed by a partial clear, which restarts the search.
            lastAssigned = kCodes - 1;
        }
        prev = code;
    }
    return olen == 0 || out.append(obuf.get(), olen);
}
