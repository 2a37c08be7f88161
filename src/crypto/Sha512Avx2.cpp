// SHA-384/512 compression on x86-64 with BMI2 and AVX2, written in
// assembly so that every working word stays in a register and the rounds
// are scheduled by hand (compiled code spills the schedule's registers and
// runs some percent behind).
//
// vornSha512Avx2(state, blocks, numBlocks, kPairs) compresses numBlocks
// 128-byte blocks into the eight state words; kPairs is the round-constant
// table laid out in pairs (Sha2.cpp, kSha512KPairs), 1280 bytes.
//
// Blocks go in pairs A, B. The message schedule runs in ymm registers, one
// 128-bit lane per block, two words of both blocks per step; W+K is stored
// to a stack buffer that the scalar rounds read with one add. The first
// pair's schedule is computed within the rounds of its first block (two
// rounds per step). From then on the schedule of pair q+1 is spread over
// the rounds of B(q) and A(q+1), one step every four rounds, so no stretch
// of rounds carries more vector work than the dispatch can take beside the
// scalar rounds, which are bound by the integer ALUs. A last block without
// a partner is scheduled in both lanes and its copy's rounds skipped.
//
// The round: h += W+K + Ch(e,f,g) + S1(e); d += h; h += S0(a) + Maj(a,b,c),
// with Ch = g ^ (e & (f ^ g)) and Maj = b ^ ((a ^ b) & (b ^ c)): a ^ b is
// the next round's b ^ c, so the two registers holding them alternate. The
// working words rotate through r8-r15 by the round number (VSHA_R).
#if defined(__x86_64__) && defined(__ELF__)

__asm__(R"(
    .intel_syntax noprefix

    .set VSHA_BUF0, 0          # W+K of a pair, [A 2j, A 2j+1, B 2j, B 2j+1] per 32 bytes
    .set VSHA_BUF1, 1280
    .set VSHA_STATE, 2560
    .set VSHA_DATA, 2568       # first block of the pair whose B is next
    .set VSHA_LEFT, 2576       # blocks still to compress
    .set VSHA_K, 2584
    .set VSHA_CUR, 2592        # buffer of the pair whose B is next
    .set VSHA_NXT, 2600        # buffer being scheduled
    .set VSHA_KEND, 2608
    .set VSHA_HALF, 2616
    .set VSHA_CONT, 2624       # where .Lvsha_stored continues
    .set VSHA_SAVESP, 2632
    .set VSHA_FRAME, 2688

# First half of a round: h += W+K + Ch + S1(e), d += h. ab is free here.
.macro VSHA_RE d, e, f, g, h, wk, ab
    add \h, \wk
    rorx rax, \e, 14
    rorx rbx, \e, 18
    mov \ab, \f
    xor \ab, \g
    xor rax, rbx
    rorx rbx, \e, 41
    and \ab, \e
    xor \ab, \g
    xor rax, rbx
    add \h, \ab
    add \h, rax
    add \d, \h
.endm

# Second half: h += S0(a) + Maj, leaving a ^ b in ab.
.macro VSHA_RA a, b, h, ab, bc
    rorx rax, \a, 28
    rorx rbx, \a, 34
    mov \ab, \a
    xor \ab, \b
    xor rax, rbx
    rorx rbx, \a, 39
    and \bc, \ab
    xor rax, rbx
    xor \bc, \b
    add rax, \bc
    add \h, rax
.endm

# Round n (0 to 7 within the eight-round rotation) from the W+K at wk; mid
# is vector work placed between the two halves.
.macro VSHA_R n, wk, mid=
    .if \n == 0
    VSHA_RE r11, r12, r13, r14, r15, \wk, rdi
    \mid
    VSHA_RA r8, r9, r15, rdi, rdx
    .elseif \n == 1
    VSHA_RE r10, r11, r12, r13, r14, \wk, rdx
    \mid
    VSHA_RA r15, r8, r14, rdx, rdi
    .elseif \n == 2
    VSHA_RE r9, r10, r11, r12, r13, \wk, rdi
    \mid
    VSHA_RA r14, r15, r13, rdi, rdx
    .elseif \n == 3
    VSHA_RE r8, r9, r10, r11, r12, \wk, rdx
    \mid
    VSHA_RA r13, r14, r12, rdx, rdi
    .elseif \n == 4
    VSHA_RE r15, r8, r9, r10, r11, \wk, rdi
    \mid
    VSHA_RA r12, r13, r11, rdi, rdx
    .elseif \n == 5
    VSHA_RE r14, r15, r8, r9, r10, \wk, rdx
    \mid
    VSHA_RA r11, r12, r10, rdx, rdi
    .elseif \n == 6
    VSHA_RE r13, r14, r15, r8, r9, \wk, rdi
    \mid
    VSHA_RA r10, r11, r9, rdi, rdx
    .elseif \n == 7
    VSHA_RE r12, r13, r14, r15, r8, \wk, rdx
    \mid
    VSHA_RA r9, r10, r8, rdx, rdi
    .else
    .error "round index"
    .endif
.endm

# One schedule step in four parts: x0 holds W[t-16..t-15] of both blocks and
# becomes W[t..t+1]; x1, x4, x5 and x7 start at t-14, t-8, t-6 and t-2.
# s0 = ror1 ^ ror8 ^ shr7 (ror8 is a byte shuffle, mask in ymm14);
# s1 = ror19 ^ ror61 ^ shr6. W+K goes to out.
.macro VSHA_S1 x0, x1, x4, x5
    vpalignr ymm8, \x1, \x0, 8
    vpalignr ymm9, \x5, \x4, 8
    vpaddq \x0, \x0, ymm9
    vpsrlq ymm9, ymm8, 1
    vpsllq ymm10, ymm8, 63
    vpxor ymm9, ymm9, ymm10
.endm
.macro VSHA_S2 x0
    vpsrlq ymm10, ymm8, 7
    vpshufb ymm8, ymm8, ymm14
    vpxor ymm9, ymm9, ymm10
    vpxor ymm9, ymm9, ymm8
    vpaddq \x0, \x0, ymm9
.endm
.macro VSHA_S3 x7
    vpsrlq ymm11, \x7, 6
    vpsrlq ymm12, \x7, 19
    vpsllq ymm13, \x7, 45
    vpxor ymm11, ymm11, ymm12
    vpsrlq ymm12, \x7, 61
.endm
.macro VSHA_S4 x0, x7, k, out
    vpxor ymm11, ymm11, ymm13
    vpsllq ymm13, \x7, 3
    vpxor ymm11, ymm11, ymm12
    vpxor ymm11, ymm11, ymm13
    vpaddq \x0, \x0, ymm11
    vpaddq ymm15, \x0, \k
    vmovdqa \out, ymm15
.endm

# The sixteen message words of blocks rax and rbx into ymm0-7, W+K to out
# (round constants at rcx).
.macro VSHA_LOAD out
    .irp i, 0, 1, 2, 3, 4, 5, 6, 7
    vmovdqu xmm\i, [rax+16*\i]
    vinserti128 ymm\i, ymm\i, [rbx+16*\i], 1
    vpshufb ymm\i, ymm\i, [rip+.Lvsha_bswap]
    vpaddq ymm15, ymm\i, [rcx+32*\i]
    vmovdqa [\out+32*\i], ymm15
    .endr
.endm

# The block's result added into the chaining value; rdx = b ^ c for the
# next block's first round.
.macro VSHA_FEED
    mov rax, [rsp+VSHA_STATE]
    add r8, [rax]
    add r9, [rax+8]
    add r10, [rax+16]
    add r11, [rax+24]
    add r12, [rax+32]
    add r13, [rax+40]
    add r14, [rax+48]
    add r15, [rax+56]
    mov [rax], r8
    mov [rax+8], r9
    mov [rax+16], r10
    mov [rax+24], r11
    mov [rax+32], r12
    mov [rax+40], r13
    mov [rax+48], r14
    mov [rax+56], r15
    mov rdx, r9
    xor rdx, r10
.endm

    .pushsection .rodata
    .p2align 5
.Lvsha_bswap:
    .quad 0x0001020304050607, 0x08090a0b0c0d0e0f, 0x0001020304050607, 0x08090a0b0c0d0e0f
.Lvsha_ror8:
    .quad 0x0007060504030201, 0x080f0e0d0c0b0a09, 0x0007060504030201, 0x080f0e0d0c0b0a09
    .popsection

    .pushsection .text
    .p2align 5
    .globl vornSha512Avx2
    .hidden vornSha512Avx2
    .type vornSha512Avx2, @function
vornSha512Avx2:
    .cfi_startproc
    test rdx, rdx
    jnz 1f
    ret
1:
    push rbx
    .cfi_adjust_cfa_offset 8
    .cfi_offset rbx, -16
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_offset rbp, -24
    push r12
    .cfi_adjust_cfa_offset 8
    .cfi_offset r12, -32
    push r13
    .cfi_adjust_cfa_offset 8
    .cfi_offset r13, -40
    push r14
    .cfi_adjust_cfa_offset 8
    .cfi_offset r14, -48
    push r15
    .cfi_adjust_cfa_offset 8
    .cfi_offset r15, -56
    mov rax, rsp
    sub rsp, VSHA_FRAME
    and rsp, -64
    mov [rsp+VSHA_SAVESP], rax
    # CFA = [rsp+VSHA_SAVESP] + 56 while the frame is aligned
    .cfi_escape 0x0f, 0x06, 0x77, 0xc8, 0x14, 0x06, 0x23, 0x38
    mov [rsp+VSHA_STATE], rdi
    mov [rsp+VSHA_DATA], rsi
    mov [rsp+VSHA_LEFT], rdx
    mov [rsp+VSHA_K], rcx
    lea rax, [rsp+VSHA_BUF0]
    mov [rsp+VSHA_CUR], rax
    lea rax, [rsp+VSHA_BUF1]
    mov [rsp+VSHA_NXT], rax
    mov r8, [rdi]
    mov r9, [rdi+8]
    mov r10, [rdi+16]
    mov r11, [rdi+24]
    mov r12, [rdi+32]
    mov r13, [rdi+40]
    mov r14, [rdi+48]
    mov r15, [rdi+56]
    vmovdqa ymm14, [rip+.Lvsha_ror8]

    # The first pair: rounds 0 to 63 of A schedule 16 to 79 of both blocks.
    mov rax, rsi
    lea rbx, [rsi+128]
    cmp rdx, 1
    cmove rbx, rsi
    mov rbp, [rsp+VSHA_CUR]
    VSHA_LOAD rbp
    mov rsi, rbp
    mov rdx, r9
    xor rdx, r10
    .p2align 6
.Lvsha_first:
    VSHA_S1 ymm0, ymm1, ymm4, ymm5
    VSHA_R 0, [rsi], "VSHA_S2 ymm0"
    VSHA_S3 ymm7
    VSHA_R 1, [rsi+8], "VSHA_S4 ymm0, ymm7, [rcx+256], [rsi+256]"
    VSHA_S1 ymm1, ymm2, ymm5, ymm6
    VSHA_R 2, [rsi+32], "VSHA_S2 ymm1"
    VSHA_S3 ymm0
    VSHA_R 3, [rsi+40], "VSHA_S4 ymm1, ymm0, [rcx+288], [rsi+288]"
    VSHA_S1 ymm2, ymm3, ymm6, ymm7
    VSHA_R 4, [rsi+64], "VSHA_S2 ymm2"
    VSHA_S3 ymm1
    VSHA_R 5, [rsi+72], "VSHA_S4 ymm2, ymm1, [rcx+320], [rsi+320]"
    VSHA_S1 ymm3, ymm4, ymm7, ymm0
    VSHA_R 6, [rsi+96], "VSHA_S2 ymm3"
    VSHA_S3 ymm2
    VSHA_R 7, [rsi+104], "VSHA_S4 ymm3, ymm2, [rcx+352], [rsi+352]"
    VSHA_S1 ymm4, ymm5, ymm0, ymm1
    VSHA_R 0, [rsi+128], "VSHA_S2 ymm4"
    VSHA_S3 ymm3
    VSHA_R 1, [rsi+136], "VSHA_S4 ymm4, ymm3, [rcx+384], [rsi+384]"
    VSHA_S1 ymm5, ymm6, ymm1, ymm2
    VSHA_R 2, [rsi+160], "VSHA_S2 ymm5"
    VSHA_S3 ymm4
    VSHA_R 3, [rsi+168], "VSHA_S4 ymm5, ymm4, [rcx+416], [rsi+416]"
    VSHA_S1 ymm6, ymm7, ymm2, ymm3
    VSHA_R 4, [rsi+192], "VSHA_S2 ymm6"
    VSHA_S3 ymm5
    VSHA_R 5, [rsi+200], "VSHA_S4 ymm6, ymm5, [rcx+448], [rsi+448]"
    VSHA_S1 ymm7, ymm0, ymm3, ymm4
    VSHA_R 6, [rsi+224], "VSHA_S2 ymm7"
    VSHA_S3 ymm6
    VSHA_R 7, [rsi+232], "VSHA_S4 ymm7, ymm6, [rcx+480], [rsi+480]"
    add rsi, 256
    add rcx, 256
    lea rax, [rbp+1024]
    cmp rsi, rax
    jne .Lvsha_first
    add rbp, 1280
    lea rax, [rip+.Lvsha_after_first]
    mov [rsp+VSHA_CONT], rax
    jmp .Lvsha_stored
.Lvsha_after_first:
    dec qword ptr [rsp+VSHA_LEFT]
    jz .Lvsha_done

    # B of the current pair is next; a lone one runs from its stored W+K.
.Lvsha_pair:
    mov rsi, [rsp+VSHA_CUR]
    add rsi, 16
    cmp qword ptr [rsp+VSHA_LEFT], 1
    jne .Lvsha_window
    lea rbp, [rsi+1280]
    lea rax, [rip+.Lvsha_done]
    mov [rsp+VSHA_CONT], rax
    jmp .Lvsha_stored

    # B(q) and A(q+1) while the schedule of pair q+1 is built: 128 rounds
    # of sixteen with four steps each, then A(q+1)'s last 32 from memory.
.Lvsha_window:
    mov rbx, [rsp+VSHA_DATA]
    lea rax, [rbx+256]
    add rbx, 384
    cmp qword ptr [rsp+VSHA_LEFT], 3
    cmovb rbx, rax
    mov rcx, [rsp+VSHA_K]
    mov rbp, [rsp+VSHA_NXT]
    VSHA_LOAD rbp
    add rbp, 256
    add rcx, 256
    lea rax, [rcx+640]
    mov [rsp+VSHA_KEND], rax
    mov qword ptr [rsp+VSHA_HALF], 0
    .p2align 6
.Lvsha_body:
    VSHA_S1 ymm0, ymm1, ymm4, ymm5
    VSHA_R 0, [rsi]
    VSHA_S2 ymm0
    VSHA_R 1, [rsi+8]
    VSHA_S3 ymm7
    VSHA_R 2, [rsi+32]
    VSHA_S4 ymm0, ymm7, [rcx], [rbp]
    VSHA_R 3, [rsi+40]
    VSHA_S1 ymm1, ymm2, ymm5, ymm6
    VSHA_R 4, [rsi+64]
    VSHA_S2 ymm1
    VSHA_R 5, [rsi+72]
    VSHA_S3 ymm0
    VSHA_R 6, [rsi+96]
    VSHA_S4 ymm1, ymm0, [rcx+32], [rbp+32]
    VSHA_R 7, [rsi+104]
    VSHA_S1 ymm2, ymm3, ymm6, ymm7
    VSHA_R 0, [rsi+128]
    VSHA_S2 ymm2
    VSHA_R 1, [rsi+136]
    VSHA_S3 ymm1
    VSHA_R 2, [rsi+160]
    VSHA_S4 ymm2, ymm1, [rcx+64], [rbp+64]
    VSHA_R 3, [rsi+168]
    VSHA_S1 ymm3, ymm4, ymm7, ymm0
    VSHA_R 4, [rsi+192]
    VSHA_S2 ymm3
    VSHA_R 5, [rsi+200]
    VSHA_S3 ymm2
    VSHA_R 6, [rsi+224]
    VSHA_S4 ymm3, ymm2, [rcx+96], [rbp+96]
    VSHA_R 7, [rsi+232]
    # ymm4-7 are now the oldest words: rename them back to ymm0-3.
    vmovdqa ymm8, ymm0
    vmovdqa ymm9, ymm1
    vmovdqa ymm10, ymm2
    vmovdqa ymm11, ymm3
    vmovdqa ymm0, ymm4
    vmovdqa ymm1, ymm5
    vmovdqa ymm2, ymm6
    vmovdqa ymm3, ymm7
    vmovdqa ymm4, ymm8
    vmovdqa ymm5, ymm9
    vmovdqa ymm6, ymm10
    vmovdqa ymm7, ymm11
    add rsi, 256
    add rbp, 128
    add rcx, 128
    cmp rcx, [rsp+VSHA_KEND]
    jne .Lvsha_body
    cmp qword ptr [rsp+VSHA_HALF], 0
    jne .Lvsha_tail
    # B(q) done after five bodies; A(q+1) reads the buffer being filled.
    VSHA_FEED
    mov rsi, [rsp+VSHA_NXT]
    mov qword ptr [rsp+VSHA_HALF], 1
    mov rax, [rsp+VSHA_K]
    add rax, 1280
    mov [rsp+VSHA_KEND], rax
    jmp .Lvsha_body
.Lvsha_tail:
    mov rsi, [rsp+VSHA_NXT]
    lea rbp, [rsi+1280]
    add rsi, 768
    lea rax, [rip+.Lvsha_next]
    mov [rsp+VSHA_CONT], rax
    jmp .Lvsha_stored
.Lvsha_next:
    mov rax, [rsp+VSHA_CUR]
    mov rbx, [rsp+VSHA_NXT]
    mov [rsp+VSHA_CUR], rbx
    mov [rsp+VSHA_NXT], rax
    add qword ptr [rsp+VSHA_DATA], 256
    sub qword ptr [rsp+VSHA_LEFT], 2
    jnz .Lvsha_pair
    jmp .Lvsha_done

    # Rounds from the W+K at rsi up to rbp, then the feed-forward.
    .p2align 6
.Lvsha_stored:
    VSHA_R 0, [rsi]
    VSHA_R 1, [rsi+8]
    VSHA_R 2, [rsi+32]
    VSHA_R 3, [rsi+40]
    VSHA_R 4, [rsi+64]
    VSHA_R 5, [rsi+72]
    VSHA_R 6, [rsi+96]
    VSHA_R 7, [rsi+104]
    add rsi, 128
    cmp rsi, rbp
    jne .Lvsha_stored
    VSHA_FEED
    jmp qword ptr [rsp+VSHA_CONT]

.Lvsha_done:
    vzeroupper
    mov rsp, [rsp+VSHA_SAVESP]
    .cfi_def_cfa rsp, 56
    pop r15
    .cfi_adjust_cfa_offset -8
    pop r14
    .cfi_adjust_cfa_offset -8
    pop r13
    .cfi_adjust_cfa_offset -8
    pop r12
    .cfi_adjust_cfa_offset -8
    pop rbp
    .cfi_adjust_cfa_offset -8
    pop rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size vornSha512Avx2, .-vornSha512Avx2
    .popsection

    .att_syntax prefix
)");

#endif
