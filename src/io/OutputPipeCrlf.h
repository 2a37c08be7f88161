// Output stage that rewrites line endings on the way to its target (ASCII
// FTP downloads stored with the line ends the application asks for).
#pragma once

#include "io/Output.h"

class OutputPipeCrlf : public Output {
public:
    static constexpr unsigned int kModePassThrough = 0;
    static constexpr unsigned int kModeCrlf = 1;
    static constexpr unsigned int kModeLf = 2;
    static constexpr unsigned int kModeCr = 3;

    OutputPipeCrlf();
    ~OutputPipeCrlf() override;

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    bool fseekAbsolute64(long long pos, LogBase& log) override;
    long long ftell64() override;
    bool resetOutput(LogBase& log) override;

    // Set directly by the pipe's user; the target is not owned.
    Output* m_target;
    unsigned int m_mode;
    // Last byte of the previous write, so a CR LF split across writes is
    // still one line end.
    unsigned int m_prevByte;
};
