/*
 * Passes ZIP events on to the application's callback object, in a narrow and a wide form that
 * differ only in the path text. Each event clears its out flag if it has one, makes the path
 * non-null, and hands a lambda to the base class's forward(), which supplies the callback object.
 * The macro builds that lambda and casts the object to the ZIP callback type without a run-time
 * check, so it relies on the faces having accepted only that type.
 */
#include "archive/VnZipCb.h"
#include "archive/VnZipCbW.h"

#include <new>

#include "VnZipProgress.h"
#include "VnZipProgressW.h"
#include "core/XString.h"

// The Zip faces accept only VnZipProgress (VnZipProgressW) objects as their
// callback, so the cell's object is one.
#define VN_ZIP_FORWARD(Target, call) forward([&](auto& t) { static_cast<Target&>(t).call; })

namespace {

// Lets the application's code use the path without a null test: a null path arrives as an empty
// string.
const char* nz(const char* s)
{
    return s ? s : "";
}

// A path as wide text, converted before the cell is locked: the lock is held
// only around the application's code.
class WidePath {
public:
    // A null path is converted as an empty one.
    explicit WidePath(const char* utf8) { m_x.setFromUtf8(nz(utf8)); }
    const wchar_t* get()
    {
        // Falls back to an empty literal when there is no wide text, so the application is never
        // handed null.
        const wchar_t* w = m_x.getWideStr();
        return w ? w : L"";
    }

private:
    // Holds the converted text, so a WidePath has to outlive the call that uses the pointer from
    // get(). The events keep it as a local variable across forward().
    XString m_x;
};

}  // namespace

VnZipCb* VnZipCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnZipCb(cell); }

void VnZipCb::pevZipToBeAdded(const char* path, long long fileSize, bool& exclude)
{
    // Cleared before forwarding because the application's code may not run at all, as with a null
    // cell, or may leave the flag alone. In both cases the caller reads false and the entry is
    // kept.
    exclude = false;
    VN_ZIP_FORWARD(VnZipProgress, ToBeAdded(nz(path), fileSize, &exclude));
}

void VnZipCb::pevZipDirToBeAdded(const char* path, bool& exclude)
{
    exclude = false;
    VN_ZIP_FORWARD(VnZipProgress, DirToBeAdded(nz(path), &exclude));
}

void VnZipCb::pevZipFileAdded(const char* path, long long fileSize, bool& abort)
{
    // Here the flag is abort, not exclude: false lets the operation go on.
    abort = false;
    VN_ZIP_FORWARD(VnZipProgress, FileAdded(nz(path), fileSize, &abort));
}

void VnZipCb::pevToBeZipped(const char* path, long long fileSize, bool& abort)
{
    abort = false;
    VN_ZIP_FORWARD(VnZipProgress, ToBeZipped(nz(path), fileSize, &abort));
}

void VnZipCb::pevFileZipped(const char* path, long long fileSize, long long compressedSize, bool& abort)
{
    abort = false;
    // Size order differs between events: zipping passes fileSize before compressedSize, unzipping
    // the reverse. Both are long long, so the compiler would not notice a swap.
    VN_ZIP_FORWARD(VnZipProgress, FileZipped(nz(path), fileSize, compressedSize, &abort));
}

void VnZipCb::pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool& abort)
{
    abort = false;
    VN_ZIP_FORWARD(VnZipProgress, ToBeUnzipped(nz(path), compressedSize, fileSize, isDirectory, &abort));
}

// Purely a notice: there is no out flag, so the application cannot stop the operation from here.
void VnZipCb::pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
{
    VN_ZIP_FORWARD(VnZipProgress, SkippedForUnzip(nz(path), compressedSize, fileSize, isDirectory));
}

void VnZipCb::pevFileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool& abort)
{
    abort = false;
    VN_ZIP_FORWARD(VnZipProgress, FileUnzipped(nz(path), compressedSize, fileSize, isDirectory, &abort));
}

// The begin and end events carry neither path nor flag, so nothing is prepared before forwarding.
void VnZipCb::pevZipAddFilesBegin() { VN_ZIP_FORWARD(VnZipProgress, AddFilesBegin()); }
void VnZipCb::pevZipAddFilesEnd() { VN_ZIP_FORWARD(VnZipProgress, AddFilesEnd()); }
void VnZipCb::pevWriteZipBegin() { VN_ZIP_FORWARD(VnZipProgress, WriteZipBegin()); }
void VnZipCb::pevWriteZipEnd() { VN_ZIP_FORWARD(VnZipProgress, WriteZipEnd()); }
void VnZipCb::pevUnzipBegin() { VN_ZIP_FORWARD(VnZipProgress, UnzipBegin()); }
void VnZipCb::pevUnzipEnd() { VN_ZIP_FORWARD(VnZipProgress, UnzipEnd()); }

VnZipCbW* VnZipCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnZipCbW(cell); }

void VnZipCbW::pevZipToBeAdded(const char* path, long long fileSize, bool& exclude)
{
    exclude = false;
    // Built outside the lambda so that the conversion is done before forward() takes the lock, and
    // destroyed only after the application's call has returned.
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, ToBeAdded(w.get(), fileSize, &exclude));
}

void VnZipCbW::pevZipDirToBeAdded(const char* path, bool& exclude)
{
    exclude = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, DirToBeAdded(w.get(), &exclude));
}

void VnZipCbW::pevZipFileAdded(const char* path, long long fileSize, bool& abort)
{
    abort = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, FileAdded(w.get(), fileSize, &abort));
}

void VnZipCbW::pevToBeZipped(const char* path, long long fileSize, bool& abort)
{
    abort = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, ToBeZipped(w.get(), fileSize, &abort));
}

void VnZipCbW::pevFileZipped(const char* path, long long fileSize, long long compressedSize, bool& abort)
{
    abort = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, FileZipped(w.get(), fileSize, compressedSize, &abort));
}

void VnZipCbW::pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                               bool& abort)
{
    abort = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, ToBeUnzipped(w.get(), compressedSize, fileSize, isDirectory, &abort));
}

void VnZipCbW::pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
{
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, SkippedForUnzip(w.get(), compressedSize, fileSize, isDirectory));
}

void VnZipCbW::pevFileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                               bool& abort)
{
    abort = false;
    WidePath w(path);
    VN_ZIP_FORWARD(VnZipProgressW, FileUnzipped(w.get(), compressedSize, fileSize, isDirectory, &abort));
}

// With no path to convert, these differ from the narrow versions only in the target type.
void VnZipCbW::pevZipAddFilesBegin() { VN_ZIP_FORWARD(VnZipProgressW, AddFilesBegin()); }
void VnZipCbW::pevZipAddFilesEnd() { VN_ZIP_FORWARD(VnZipProgressW, AddFilesEnd()); }
void VnZipCbW::pevWriteZipBegin() { VN_ZIP_FORWARD(VnZipProgressW, WriteZipBegin()); }
void VnZipCbW::pevWriteZipEnd() { VN_ZIP_FORWARD(VnZipProgressW, WriteZipEnd()); }
void VnZipCbW::pevUnzipBegin() { VN_ZIP_FORWARD(VnZipProgressW, UnzipBegin()); }
void VnZipCbW::pevUnzipEnd() { VN_ZIP_FORWARD(VnZipProgressW, UnzipEnd()); }
#undef VN_ZIP_FORWARD
