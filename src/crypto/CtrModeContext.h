// The state of one counter-mode stream: the counter block, the keystream
// block and the position of the next unused keystream byte. The AES counter
// routines use the first 16 bytes of each block.
#pragma once

#include <cstdint>

struct CtrModeContext {
    unsigned char counter[32];
    unsigned char keystream[32];
    uint32_t position;

    CtrModeContext();
    ~CtrModeContext();

    // The first min(ivLen, 32) IV bytes into the counter (the rest keeps its
    // content; nothing for a null IV), then the keystream and position zeroed.
    void initCtrContext(const unsigned char* iv, unsigned int ivLen, unsigned int unused);
};
