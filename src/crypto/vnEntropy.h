// Reader of the system random device.
#pragma once

class LogBase;

class _vnEntropy {
public:
    // Reads exactly n bytes from /dev/urandom into buf; n = 0 gives false.
    // The flag is accepted for other platforms and ignored here.
    static bool getEntropy(int n, bool flag, unsigned char* buf, LogBase& log);

    // The device read; tests point it elsewhere to exercise the fallbacks.
    static const char* devicePath;
};
