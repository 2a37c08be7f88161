// The converter's only contact with the stateful ISO-2022-KR transcoders:
// ISO-2022-KR (50225) goes through code page 949. Each bridge appends to out
// and returns false when the transcoders are not part of this build.
// (ISO-2022-JP is read and written by the converter itself.)
#pragma once

class DataBuffer;
class LogBase;

bool iso2022TranscodersAvailable();
bool iso2022KrToKsc(const unsigned char* p, unsigned int n, DataBuffer& out);
bool kscToIso2022Kr(const unsigned char* p, unsigned int n, DataBuffer& out);
// Frees the transcoders' process-wide tables (library shutdown only).
void cleanupIso2022Tables();
