// The converter's only contact with the stateful ISO-2022 transcoders:
// ISO-2022-JP (50220-50222) goes through Shift-JIS (932), ISO-2022-KR
// (50225) through code page 949. Each bridge appends to out and returns
// false when the transcoders are not part of this build.
#pragma once

class DataBuffer;
class LogBase;

bool iso2022TranscodersAvailable();
bool iso2022JpToShiftJis(const unsigned char* p, unsigned int n, DataBuffer& out, LogBase& log);
bool shiftJisToIso2022Jp(const unsigned char* p, unsigned int n, DataBuffer& out, LogBase& log);
bool iso2022KrToKsc(const unsigned char* p, unsigned int n, DataBuffer& out);
bool kscToIso2022Kr(const unsigned char* p, unsigned int n, DataBuffer& out);
// Frees the transcoders' process-wide tables (library shutdown only).
void cleanupIso2022Tables();
