// An event base of the ZIP subsystem: every ZIP event of ProgressEvent (and
// the four general ones) passed on to a method of its own with the answer
// flag as a pointer, cleared before the call. The application forwarders of
// the public faces derive from ProgressEvent directly; this base is for
// internal users that want the pointer forms.
#pragma once

#include "frame/ProgressEvent.h"

class ZipCallback : public ProgressEvent {
public:
    ZipCallback() {}
    ~ZipCallback() override {}

    void pevTaskCompleted(ClsTask* task) override { TaskCompleted(task); }
    void pevPercentDone(int pct, bool& abort) override { abort = false; PercentDone(pct, &abort); }
    void pevAbortCheck(bool& abort) override { abort = false; AbortCheck(&abort); }
    void pevProgressInfo(const char* name, const char* value) override { ProgressInfo(name, value); }
    void pevZipToBeAdded(const char* p, long long size, bool& f) override { f = false; ToBeAdded(p, size, &f); }
    void pevZipDirToBeAdded(const char* p, bool& f) override { f = false; DirToBeAdded(p, &f); }
    void pevZipFileAdded(const char* p, long long size, bool& f) override { f = false; FileAdded(p, size, &f); }
    void pevToBeZipped(const char* p, long long size, bool& f) override { f = false; ToBeZipped(p, size, &f); }
    void pevFileZipped(const char* p, long long size, long long csize, bool& f) override
    {
        f = false;
        FileZipped(p, size, csize, &f);
    }
    void pevToBeUnzipped(const char* p, long long csize, long long size, bool dir, bool& f) override
    {
        f = false;
        ToBeUnzipped(p, csize, size, dir, &f);
    }
    void pevSkippedForUnzip(const char* p, long long csize, long long size, bool dir) override
    {
        SkippedForUnzip(p, csize, size, dir);
    }
    void pevFileUnzipped(const char* p, long long csize, long long size, bool dir, bool& f) override
    {
        f = false;
        FileUnzipped(p, csize, size, dir, &f);
    }
    void pevZipAddFilesBegin() override { AddFilesBegin(); }
    void pevZipAddFilesEnd() override { AddFilesEnd(); }
    void pevWriteZipBegin() override { WriteZipBegin(); }
    void pevWriteZipEnd() override { WriteZipEnd(); }
    void pevUnzipBegin() override { UnzipBegin(); }
    void pevUnzipEnd() override { UnzipEnd(); }

    // Each does nothing here.
    virtual void TaskCompleted(ClsTask*) {}
    virtual void AbortCheck(bool*) {}
    virtual void ProgressInfo(const char*, const char*) {}
    virtual void PercentDone(int, bool*) {}
    virtual void ToBeAdded(const char*, long long, bool*) {}
    virtual void DirToBeAdded(const char*, bool*) {}
    virtual void FileAdded(const char*, long long, bool*) {}
    virtual void ToBeZipped(const char*, long long, bool*) {}
    virtual void FileZipped(const char*, long long, long long, bool*) {}
    virtual void ToBeUnzipped(const char*, long long, long long, bool, bool*) {}
    virtual void SkippedForUnzip(const char*, long long, long long, bool) {}
    virtual void FileUnzipped(const char*, long long, long long, bool, bool*) {}
    virtual void AddFilesBegin() {}
    virtual void AddFilesEnd() {}
    virtual void WriteZipBegin() {}
    virtual void WriteZipEnd() {}
    virtual void UnzipBegin() {}
    virtual void UnzipEnd() {}
};
