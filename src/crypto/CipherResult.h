// Result buffers of the cipher engines: each call hands the caller a new
// DataBuffer it owns, with room for the data plus 32 bytes, and logs the
// operation's failure point when memory runs out.
#pragma once

class DataBuffer;
class LogBase;

// A new empty buffer with room for n + 32 bytes; null (and logged as
// "Memory allocation failed." with the failure point and n + 32) when
// memory is short or n + 32 overflows.
DataBuffer* newCipherResult(unsigned n, int failurePoint, LogBase& log);

// The chaining block a caller's state buffer carries between chunks: its
// first n bytes, zero-filled up to n when it holds fewer. Null when the
// buffer cannot grow.
unsigned char* chainOf(DataBuffer& state, unsigned n);
