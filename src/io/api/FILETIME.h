#pragma once

/// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, as two 32-bit
/// words (each held in an unsigned long whose upper half stays 0).
struct _FILETIME {
    unsigned long dwLowDateTime;   ///< The low 32 bits.
    unsigned long dwHighDateTime;  ///< The high 32 bits.
};
