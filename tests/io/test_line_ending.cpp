// The line-ending pipe: every mode against a reference conversion of the
// whole text, for the text written at once, split in two at every point,
// and written a byte at a time; pass-through, unknown modes and the
// forwarding of positions to the target.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputPipeCrlf.h"

namespace {

// Target that keeps what it receives and can be told to fail. calls also counts the refused
// writes. With failAt at 0 no write fails; with n, the n-th write and those after it do, and their
// bytes are not stored.
class RecordingOutput : public Output {
public:
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        ++calls;
        if (failAt && calls >= failAt)
            return false;
        data.append(d, n);
        return true;
    }
    std::string data;
    int calls = 0;
    int failAt = 0;
};

// The conversion of a whole text, stated as line-end rules rather than as
// a byte loop. CR LF mode cannot know what follows a final CR, so that one
// stays bare.
std::string reference(const std::string& in, unsigned int mode)
{
    // In each pattern the pair stands first, so CR LF is taken as one line end and not as two. The
    // lookahead in mode 1 asks for one more character of any kind, which a dot would not match if
    // it were a line end: "a\rb" becomes "a\r\nb", while "x\r" stays as it is.
    switch (mode) {
    case 1:
        return std::regex_replace(in, std::regex("\r\n|\n|\r(?=[\\s\\S])"), "\r\n");
    case 2:
        return std::regex_replace(in, std::regex("\r\n|\r|\n"), "\n");
    case 3:
        return std::regex_replace(in, std::regex("\r\n|\r|\n"), "\r");
    default:
        return in;
    }
}

// Builds a new pipe for each run, because a pipe carries state from one write to the next, such as
// a CR whose LF may still come.
std::string runPipe(unsigned int mode, const std::vector<std::string>& pieces)
{
    RecordingOutput target;
    OutputPipeCrlf pipe;
    pipe.m_target = &target;
    pipe.m_mode = mode;
    LogNull log;
    for (const std::string& p : pieces)
        EXPECT_TRUE(pipe.writeBytes(p.data(), (unsigned)p.size(), nullptr, log));
    return target.data;
}

const std::vector<std::pair<const char*, std::string>>& samples()
{
    // Built once and returned by reference. The sample with binary bytes needs its explicit length
    // of 8, since it begins with a zero byte that would otherwise end the string at once.
    static const std::vector<std::pair<const char*, std::string>> s = {
        {"bare LF", "one\ntwo\n"},
        {"bare CR", "one\rtwo\rthree"},
        {"CR LF", "one\r\ntwo\r\n"},
        {"mixed", "a\r\nb\nc\rd\n\r\ne\r\r\nf\n\ng"},
        {"runs of CR", "\r\r\r\nx\r"},
        {"leading LF", "\nstart"},
        {"leading CR LF", "\r\n\r\n"},
        {"binary bytes", std::string("\x00\r\xff\n\x00\r\n\x80", 8)},
        {"no line ends", "plain text"},
    };
    return s;
}

}  // namespace

TEST(LineEndingPipe, EveryModeMatchesTheReferenceForEverySplit)
{
    for (unsigned int mode = 1; mode <= 3; ++mode) {
        for (const auto& sample : samples()) {
            const std::string& text = sample.second;
            std::string expect = reference(text, mode);
            EXPECT_EQ(expect, runPipe(mode, {text})) << "mode " << mode << ", " << sample.first << ", one write";
            // Runs up to and including the full size, so the first and the last round also pass an
            // empty piece.
            for (size_t cut = 0; cut <= text.size(); ++cut) {
                EXPECT_EQ(expect, runPipe(mode, {text.substr(0, cut), text.substr(cut)}))
                    << "mode " << mode << ", " << sample.first << ", split at " << cut;
            }
            // One byte per write puts the two halves of each CR LF pair into separate writes.
            std::vector<std::string> bytes;
            for (char c : text)
                bytes.emplace_back(1, c);
            EXPECT_EQ(expect, runPipe(mode, bytes)) << "mode " << mode << ", " << sample.first << ", byte by byte";
        }
    }
}

TEST(LineEndingPipe, NamedCases)
{
    struct Case {
        const char* name;
        unsigned int mode;
        std::vector<std::string> writes;
        std::string expect;
    } cases[] = {
        {"CR LF: LF and CR become CR LF", 1, {"a\nb\rc\r\nd"}, "a\r\nb\r\nc\r\nd"},
        {"CR LF: pair split between writes stays one pair", 1, {"a\r", "\nb"}, "a\r\nb"},
        {"LF: CR LF split between writes gives one LF", 2, {"a\r", "\nb"}, "a\nb"},
        {"LF: bare CR becomes LF", 2, {"a\rb"}, "a\nb"},
        {"CR: bare LF first in a write", 3, {"a", "\nb"}, "a\rb"},
        {"CR: CR LF becomes CR", 3, {"a\r\nb"}, "a\rb"},
        {"pass-through", 0, {"a\r\nb\nc\r"}, "a\r\nb\nc\r"},
    };
    // The expected strings here are spelled out by hand, so an error in reference() cannot hide
    // one in the pipe.
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, runPipe(c.mode, c.writes)) << c.name;
}

TEST(LineEndingPipe, GrowingOutputIsPassedOnCompletely)
{
    // All line feeds doubles the size, past the n + n/8 collect limit.
    std::string text(100000, '\n');
    // One ordinary byte among the line feeds makes the output 2 * 99999 + 1 = 199999 bytes, well
    // over the limit of 100000 + 12500 = 112500.
    text[500] = 'x';
    RecordingOutput target;
    OutputPipeCrlf pipe;
    pipe.m_target = &target;
    LogNull log;
    ASSERT_TRUE(pipe.writeBytes(text.data(), (unsigned)text.size(), nullptr, log));
    EXPECT_EQ(reference(text, 1), target.data);
    EXPECT_GT(target.calls, 1) << "the collect buffer was written out on the way";
    // The count is of input bytes, not of the 199999 written. It has to be read before the failing
    // write below uses the same pipe.
    EXPECT_EQ(100000ull, pipe.getByteCount()) << "the pipe counts what it accepted";

    RecordingOutput failing;
    // The very first target write fails, so a single call proves that the pipe neither retries nor
    // goes on with the rest.
    failing.failAt = 1;
    pipe.m_target = &failing;
    EXPECT_FALSE(pipe.writeBytes(text.data(), (unsigned)text.size(), nullptr, log));
    EXPECT_EQ(1, failing.calls) << "a failed target write ends the write";
}

TEST(LineEndingPipe, TargetlessUnknownModesAndForwarding)
{
    LogNull log;
    OutputPipeCrlf pipe;
    EXPECT_EQ(3u, pipe.m_outputKind);
    EXPECT_EQ(1u, pipe.m_mode);
    EXPECT_FALSE(pipe.writeBytes("x\n", 2, nullptr, log)) << "no target";
    // Only writing needs a target. Without one, seeking and resetting succeed and do nothing
    // visible, and the position reads as 0.
    EXPECT_TRUE(pipe.seekToEnd(log));
    EXPECT_TRUE(pipe.fseekAbsolute64(3, log));
    EXPECT_EQ(0, pipe.ftell64());
    EXPECT_TRUE(pipe.resetOutput(log));

    // runPipe also expects writeBytes to return true, so in an unknown mode the input is accepted
    // and dropped without an error.
    EXPECT_EQ(std::string(), runPipe(9, {"some\ntext"})) << "an unknown mode passes nothing on";

    DataBuffer db;
    db.append("0123456789", 10);
    OutputDataBuffer target(&db);
    pipe.m_target = &target;
    EXPECT_EQ(10, pipe.ftell64());
    // After the seek the line feed goes out as two bytes and overwrites "23" at offsets 2 and 3.
    // Nothing is inserted, so the size stays at 10.
    ASSERT_TRUE(pipe.fseekAbsolute64(2, log));
    ASSERT_TRUE(pipe.writeBytes("\n", 1, nullptr, log));
    EXPECT_EQ(std::string("01\r\n456789"), std::string((const char*)db.getData2(), db.getSize()));
    ASSERT_TRUE(pipe.seekToEnd(log));
    EXPECT_EQ(10, pipe.ftell64());
    // The reset reaches the target too and empties its buffer.
    ASSERT_TRUE(pipe.resetOutput(log));
    EXPECT_EQ(0u, db.getSize());
}
