// The C++ faces of the Compression class: what each face adds over the
// implementation (argument forms, the ring twins, LastMethodSuccess, the
// Async twins and their task bodies), checked against python's zlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnCompression.h"
#include "VnCompressionW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"
#include "frame/ClsBase.h"

namespace {

// The length comes from getSize, not from a terminator, so zero bytes inside the data survive the
// copy.
std::string asString(VnByteData& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

// Takes the bytes without the terminating zero: bytesOf("x") has size 1, which the test without an
// implementation relies on.
VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

// The repeated phrase gives the compressors a match to find. The text has no quote or backslash,
// because ZlibBytesAgreeWithPython pastes it straight into a Python bytes literal.
const std::string kText = "The quick brown fox jumps over the lazy dog. The quick brown fox again.";

// Records what a task reports back to the application. The task reads as
// finished just before its TaskCompleted event runs on the pool worker.
class TaskEvents : public VnBaseProgress {
public:
    // A destructor body runs before the members are destroyed, so the detach happens while record
    // still exists.
    ~TaskEvents() override { detachProgressImpl(); }
    // Runs on a pool thread, so a test has to wait on record for this entry; a finished Wait on
    // the task does not prove that it has been added.
    void TaskCompleted(VnTask&) override { record.add("TaskCompleted"); }
    vorntest::EventRecord record;
};

// Strips a face of its implementation, as a failed creation leaves it.
class CompressionAccess : public VnCompression {
public:
    // The pointer is saved first because it is still needed for deleteSelf after the face has let
    // go of it. Detaching before deleting means the face at no point refers to a deleted object.
    void dropImpl()
    {
        ClsBase* impl = m_impl;
        attachImpl(nullptr);
        impl->deleteSelf();
    }
};

// Shows only that the task ran and finished, not that its operation worked: the missing-file case
// passes through here and reports its failure afterwards. A fatal assertion returns from this
// helper alone, and the calling test goes on with its next statement.
void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run()) << t->lastErrorText();
    ASSERT_TRUE(t->Wait(20000));
}

}  // namespace

// Each direction is paired with Python's counterpart, since a compressor and decompressor sharing
// the same mistake would still agree with each other.
TEST(CompressionFaces, ZlibBytesAgreeWithPython)
{
    VnCompression c;
    c.put_Algorithm("zlib");
    VnByteData in = bytesOf(kText), z;
    ASSERT_TRUE(c.CompressBytes(in, z)) << c.lastErrorText();
    EXPECT_TRUE(c.get_LastMethodSuccess());
    EXPECT_EQ(in.getSize(), kText.size()) << "the synchronous form leaves its input alone";

    // Hex lets the binary stream travel inside the script text without any escaping.
    std::string hex = vorntest::toHex(z.getData(), z.getSize());
    bool ok = false;
    std::string py = vorntest::runPython("import zlib,sys; sys.stdout.write(zlib.decompress(bytes.fromhex(\"" + hex +
                                             "\")).decode())",
                                         &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(py, kText);

    std::string pyz = vorntest::runPython("import zlib; print(zlib.compress(b\"" + kText + "\", 9).hex())", &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> zb = vorntest::fromHex(pyz);
    VnByteData fromPy, back;
    fromPy.append2(zb.data(), zb.size());
    ASSERT_TRUE(c.DecompressBytes(fromPy, back)) << c.lastErrorText();
    EXPECT_EQ(asString(back), kText);
}

TEST(CompressionFaces, TextFormsAndRingTwins)
{
    VnCompression c;
    c.put_Algorithm("deflate");
    c.put_EncodingMode("base64");
    EXPECT_STREQ(c.encodingMode(), "base64");
    EXPECT_STREQ(c.algorithm(), "deflate");
    // The input is given as UTF-8 bytes. Each \xA9 escape ends at the following 'l', which is not
    // a hex digit, so the literal needs no splitting.
    const char* enc = c.compressStringENC("h\xC3\xA9llo h\xC3\xA9llo h\xC3\xA9llo");
    ASSERT_NE(enc, nullptr) << c.lastErrorText();
    // Copied before the object is called again, so the argument of the decompress call does not
    // depend on text the object handed out.
    std::string encoded = enc;
    EXPECT_STREQ(c.decompressStringENC(encoded.c_str()), "h\xC3\xA9llo h\xC3\xA9llo h\xC3\xA9llo");

    VnByteData in = bytesOf(kText);
    const char* b64 = c.compressBytesENC(in);
    ASSERT_NE(b64, nullptr);
    VnByteData back;
    ASSERT_TRUE(c.DecompressBytesENC(b64, back));
    EXPECT_EQ(asString(back), kText);

    // The calls above succeeded, so the false LastMethodSuccess below must come from this failure.
    // The text form reports it as a null pointer, not as an empty string.
    c.put_Algorithm("ppmd");
    EXPECT_EQ(c.compressBytesENC(in), nullptr) << "a failed operation gives no text";
    EXPECT_FALSE(c.get_LastMethodSuccess());
}

TEST(CompressionFaces, WideFaceLeavesLastMethodSuccessAlone)
{
    VnCompressionW w;
    w.put_Algorithm(L"deflate");
    VnByteData in = bytesOf(kText), out;
    ASSERT_TRUE(w.CompressBytes(in, out));
    // Set to false by hand so that the next successful call would turn it true if the wide face
    // stored outcomes.
    w.put_LastMethodSuccess(false);
    EXPECT_TRUE(w.CompressBytes(in, out));
    EXPECT_FALSE(w.get_LastMethodSuccess()) << "the wide face does not store the outcome";

    const wchar_t* enc = w.compressStringENC(L"wide \u00e9 text");
    ASSERT_NE(enc, nullptr);
    std::wstring keep = enc;
    EXPECT_STREQ(w.decompressStringENC(keep.c_str()), L"wide \u00e9 text");
}

TEST(CompressionFaces, StreamEndAppendsToTheCallersBytes)
{
    VnCompression c;
    c.put_Algorithm("deflate");
    // The buffer for the end of the stream starts with four bytes of its own, which shows whether
    // EndCompressBytes replaces or appends.
    VnByteData piece = bytesOf(kText), first, last = bytesOf("KEEP");
    ASSERT_TRUE(c.BeginCompressBytes(piece, first));
    ASSERT_TRUE(c.EndCompressBytes(last));
    ASSERT_GT(last.getSize(), 4u);
    EXPECT_EQ(asString(last).substr(0, 4), "KEEP");

    VnByteData whole;
    whole.append(first);
    // Skips the four bytes of "KEEP". The output of Begin followed directly by the output of End
    // is one deflate stream; the extra bytes in between would corrupt it.
    whole.append2(last.getData() + 4, last.getSize() - 4);
    VnByteData back;
    ASSERT_TRUE(c.DecompressBytes(whole, back)) << c.lastErrorText();
    EXPECT_EQ(asString(back), kText);
}

TEST(CompressionFaces, AsyncBytesMoveIntoTheTaskAndComeBackCompressed)
{
    VnCompression c;
    c.put_Algorithm("bz2");
    TaskEvents events;
    c.put_EventCallbackObject(&events);
    VnByteData in = bytesOf(kText);
    // The caller owns the returned task, and nothing is compressed until Run is called.
    std::unique_ptr<VnTask> t(c.CompressBytesAsync(in));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(in.getSize(), kText.size()) << "the task holds a copy of the bytes";
    // Read before the task runs, so this log describes the creation of the task and not the
    // compression.
    std::string log = c.lastErrorText();
    EXPECT_NE(log.find("CompressBytesAsync"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos) << log;
    runToEnd(t.get());
    EXPECT_TRUE(t->get_TaskSuccess()) << t->resultErrorText();
    EXPECT_STREQ(t->resultType(), "bytes");
    VnByteData z;
    ASSERT_TRUE(t->GetResultBytes(z));
    // The task already reads as finished before its event is delivered, so the count is taken only
    // after this wait.
    ASSERT_TRUE(events.record.waitFor("TaskCompleted")) << "TaskCompleted reaches the object from the pool";
    EXPECT_EQ(events.record.count("TaskCompleted"), 1);

    // The old task is destroyed here. The compressed bytes were fetched into z beforehand and
    // outlive it.
    t.reset(c.DecompressBytesAsync(z));
    runToEnd(t.get());
    VnByteData back;
    ASSERT_TRUE(t->GetResultBytes(back));
    EXPECT_EQ(asString(back), kText);
    // Locals are destroyed in reverse order, events before c, so the pointer is cleared while its
    // target still exists.
    c.put_EventCallbackObject(nullptr);
}

TEST(CompressionFaces, AsyncTextStreamAndFileTwins)
{
    VnCompression c;
    c.put_Algorithm("deflate");
    c.put_EncodingMode("hex");
    std::unique_ptr<VnTask> t(c.CompressStringENCAsync("abcabcabc"));
    runToEnd(t.get());
    // A null result becomes an empty string, so that a failed task ends in the assertion below and
    // not in building a string from null.
    std::string enc = t->getResultString() ? t->getResultString() : "";
    ASSERT_FALSE(enc.empty());
    t.reset(c.DecompressStringENCAsync(enc.c_str()));
    runToEnd(t.get());
    EXPECT_STREQ(t->getResultString(), "abcabcabc");

    // An End twin takes no argument and still reaches the object's stream.
    VnByteData piece = bytesOf(kText), first;
    // Begin runs synchronously and End as a task, which works because the open stream belongs to
    // the object and not to the call.
    ASSERT_TRUE(c.BeginCompressBytes(piece, first));
    t.reset(c.EndCompressBytesAsync());
    runToEnd(t.get());
    VnByteData rest;
    ASSERT_TRUE(t->GetResultBytes(rest));
    first.append(rest);
    VnByteData back;
    ASSERT_TRUE(c.DecompressBytes(first, back));
    EXPECT_EQ(asString(back), kText);

    std::string dir = vorntest::makeTempDir("compfaces");
    std::string src = dir + "/in.txt", packed = dir + "/in.z", unpacked = dir + "/out.txt";
    FILE* f = std::fopen(src.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(kText.data(), 1, kText.size(), f);
    std::fclose(f);
    t.reset(c.CompressFileAsync(src.c_str(), packed.c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
    t.reset(c.DecompressFileAsync(packed.c_str(), unpacked.c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    std::vector<unsigned char> out = vorntest::readFile(unpacked);
    EXPECT_EQ(std::string(out.begin(), out.end()), kText);

    // A source that does not exist does not stop the task from being created or run; the failure
    // appears in both the boolean result and TaskSuccess.
    t.reset(c.CompressFileAsync((dir + "/missing").c_str(), packed.c_str()));
    runToEnd(t.get());
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_FALSE(t->get_TaskSuccess());
    vorntest::removeTree(dir);
}

TEST(CompressionFaces, WideAsyncTwins)
{
    VnCompressionW w;
    w.put_Algorithm(L"zlib");
    std::unique_ptr<VnTaskW> t(w.CompressStringAsync(L"wide wide wide"));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    VnByteData z;
    ASSERT_TRUE(t->GetResultBytes(z));
    // Remembered to show that creating the decompress task leaves the caller's bytes in place.
    unsigned long packedSize = z.getSize();
    t.reset(w.DecompressStringAsync(z));
    EXPECT_EQ(z.getSize(), packedSize);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_STREQ(t->getResultString(), L"wide wide wide");
}

// Every return kind has its own refusal: false for a boolean, null for text and null for a task.
// The error text stays readable, as a fixed message.
TEST(CompressionFaces, NoImplementationFailsEveryFormQuietly)
{
    CompressionAccess c;
    c.dropImpl();
    VnByteData in = bytesOf("x"), out;
    EXPECT_FALSE(c.CompressBytes(in, out));
    EXPECT_EQ(c.compressBytesENC(in), nullptr);
    EXPECT_EQ(c.CompressBytesAsync(in), nullptr);
    EXPECT_EQ(in.getSize(), 1u) << "a refused twin takes nothing";
    EXPECT_EQ(c.EndCompressStringENCAsync(), nullptr);
    EXPECT_STREQ(c.lastErrorText(), "m_base is NULL.");
}
