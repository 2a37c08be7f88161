// One PEM block: its label, the header lines ("Proc-Type", "DEK-Info")
// and the base64 body, and the text before it (attribute lines). Reads the
// "-----BEGIN" form and the RFC 4716 "---- BEGIN" form.
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;

class PemCoder {
public:
    PemCoder();
    ~PemCoder();

    // The first block of the text; "Invalid encapsulation boundary (1)" to
    // "(4)" and false when there is no complete block.
    bool loadPemSb(const StringBuffer& text, LogBase& log);
    // The block starting at or after pos; pos moves past its END line.
    bool nextBlock(const char* text, unsigned& pos, LogBase& log);
    // The body decoded into bytes (appended).
    bool getPemBody(DataBuffer& out) const;
    // The value of a header line ("DEK-Info"), trimmed; false when absent.
    bool getHeader(const char* name, StringBuffer& value) const;
    bool hasHeaders() const { return m_headers.getSize() > 0; }

    StringBuffer m_label;
    StringBuffer m_headers;
    StringBuffer m_body;
    // The text between the previous block (or the start) and BEGIN.
    StringBuffer m_preamble;
};
