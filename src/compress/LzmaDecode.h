// LZMA1 decoding of the .lzma layout (as in ZIP method-14 entries): the
// properties byte lc + 9 * (lp + 5 * pb), the 32-bit little-endian
// dictionary size, optionally the 64-bit little-endian uncompressed size
// (all ones: unknown, the stream ends with its end marker), then the
// range-coded data. The range coder and model are liblzma's raw LZMA1
// decoder; the header, size and buffering are handled here.
#pragma once

class BufferedOutput;
class BufferedSource;
class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

// Result codes logged as "LzmaError": data error, read error, write error;
// an abort is logged as "Aborted by application callback." instead.
enum LzmaResult { kLzmaOk = 0, kLzmaDataError = 1, kLzmaReadError = 8, kLzmaWriteError = 9,
                  kLzmaAborted = 13 };

// Decodes from src to out. size is the uncompressed size when sizeInStream
// is false (-1: unknown); with sizeInStream the 8 size bytes follow the
// properties. True when a known size was written completely, or, with an
// unknown size, when the end marker was reached; false (logged) otherwise.
// Bytes written before a failure stay written.
bool LzmaDecode(BufferedOutput& out, BufferedSource& src, bool sizeInStream, long long size,
                ProgressMonitor* pm, LogBase& log);

// The same from a DataSource (read through a BufferedSource) into an
// Output, which gets each decoded pass as one write.
bool LzmaDecodeSrcOut(Output& out, DataSource& src, bool sizeInStream, long long size,
                      ProgressMonitor* pm, LogBase& log);

// Clears out and decodes the memory block into it.
bool LzmaDecodeMem(const unsigned char* data, unsigned int len, bool sizeInStream,
                   long long size, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
