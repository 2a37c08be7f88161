// The CPU features a peer library sees, narrowed for a while: the kernel
// makes every CPUID instruction of the process fault (arch_prctl
// ARCH_SET_CPUID, where the CPU can), and the fault handler answers it with
// the real values less the features named. A peer that reads CPUID when it
// is first used and keeps what it read then runs, from then on, the road
// of a CPU without them, as the library does when they are hidden from its
// own dispatch. How many CPUID instructions were answered tells whether
// the peer asked at all.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cpuid.h>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

namespace benchpeer {

// Bits to clear: CPUID leaf 1 ECX, and leaf 7 (sub-leaf 0) EBX, ECX, EDX.
struct CpuidMask {
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint32_t leaf7Edx = 0;
    bool any() const { return leaf1Ecx | leaf7Ebx | leaf7Ecx | leaf7Edx; }
};

namespace peercpuid {
inline CpuidMask g_mask;
inline volatile sig_atomic_t g_answered = 0;
inline struct sigaction g_previous;

#if defined(__x86_64__)
inline void onFault(int sig, siginfo_t* info, void* context)
{
    ucontext_t* uc = static_cast<ucontext_t*>(context);
    greg_t* r = uc->uc_mcontext.gregs;
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(r[REG_RIP]);
    if (ip[0] != 0x0F || ip[1] != 0xA2) {
        // Not a CPUID: the fault is the program's own.
        sigaction(sig, &g_previous, nullptr);
        (void)info;
        return;
    }
    const uint32_t leaf = static_cast<uint32_t>(r[REG_RAX]), sub = static_cast<uint32_t>(r[REG_RCX]);
    uint32_t a, b, c, d;
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    __cpuid_count(leaf, sub, a, b, c, d);
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0);
    if (leaf == 1)
        c &= ~g_mask.leaf1Ecx;
    if (leaf == 7 && sub == 0) {
        b &= ~g_mask.leaf7Ebx;
        c &= ~g_mask.leaf7Ecx;
        d &= ~g_mask.leaf7Edx;
    }
    r[REG_RAX] = a;
    r[REG_RBX] = b;
    r[REG_RCX] = c;
    r[REG_RDX] = d;
    r[REG_RIP] += 2;
    g_answered = g_answered + 1;
}
#endif
}  // namespace peercpuid

// Calls warm() with CPUID answered less mask; returns how many CPUID
// instructions it made, or -1 where CPUID cannot be made to fault.
template <class F>
int withNarrowedCpuid(const CpuidMask& mask, F warm)
{
#if defined(__x86_64__)
    peercpuid::g_mask = mask;
    peercpuid::g_answered = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = peercpuid::onFault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGSEGV, &sa, &peercpuid::g_previous) != 0)
        return -1;
    if (syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) {
        sigaction(SIGSEGV, &peercpuid::g_previous, nullptr);
        return -1;
    }
    warm();
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    sigaction(SIGSEGV, &peercpuid::g_previous, nullptr);
    return peercpuid::g_answered;
#else
    (void)mask;
    (void)warm;
    return -1;
#endif
}

}  // namespace benchpeer
