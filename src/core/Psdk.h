// Operating-system services used by every layer: time, sleeps, tick count,
// host name, the process ANSI/OEM code pages and the bad-object hooks.
#pragma once

#include <cstdint>
#include <cstdio>

class StringBuffer;
class ProgressMonitor;

class Psdk {
public:
    virtual ~Psdk() {}

    static int64_t getCurrentUnixTime();
    static void sleepMs(int ms);
    // Sleeps in 50 ms slices, checking pm for an abort after each slice.
    static void sleepMsPm(int ms, ProgressMonitor* pm);
    // Milliseconds, wraps about every 49.7 days.
    static uint32_t getTickCount();

    static void getUsername(StringBuffer& out);
    static void getComputerName(StringBuffer& out);

    static void setAnsiCodePage(unsigned cp);
    // Derived from LANG on first use unless set before.
    static unsigned getAnsiCodePage();
    static void setOemCodePage(unsigned cp);
    static unsigned getOemCodePage();

    // Hooks for validity-tag failures; deliberately no effect (the caller
    // fails its own call).
    static void badObjectFound(char* what);
    static void corruptObjectFound(char* what);

    static int vn_fileno(FILE* stream);
};
