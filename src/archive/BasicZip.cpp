/*
 * Passes archive calls on to one reference-counted ClsZip, holding the object's own lock while it
 * does so. The Zip object is attached by createNewObject; a facade built any other way has none,
 * so the methods test for it first and then return false or 0. UTF-8 paths and names become
 * XString on the way in, and entries are read by index through the Zip object's ZipSystem.
 */
#include "archive/BasicZip.h"

#include <new>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"

BasicZip::BasicZip() : m_zip(nullptr) {}

// The pointer is not shared, because both destructors would then give up the same single
// reference.
BasicZip::BasicZip(const BasicZip&) : NonRefCountedObj(), VornCritSec(), m_zip(nullptr) {}

BasicZip::~BasicZip()
{
    if (m_zip) {
        ClsZip* z = m_zip;
        m_zip = nullptr;
        z->decRefCount();
    }
}

BasicZip* BasicZip::createNewObject()
{
    ClsZip* z = ClsZip::createNewCls();
    if (!z)
        return nullptr;
    BasicZip* b = new (std::nothrow) BasicZip();
    if (!b) {
        // No facade exists yet to own the reference, so it is given back here. Once m_zip is set,
        // the destructor does that.
        z->decRefCount();
        return nullptr;
    }
    b->m_zip = z;
    return b;
}

bool BasicZip::newZip(const char* pathUtf8, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_zip)
        return false;
    XString p;
    p.setFromUtf8(pathUtf8);
    return m_zip->newZip(p, log);
}

bool BasicZip::openZip(const char* pathUtf8, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_zip)
        return false;
    XString p;
    p.setFromUtf8(pathUtf8);
    return m_zip->openZip(p, true, pm, log);
}

bool BasicZip::openFromMemory(const unsigned char* data, unsigned int n, LogBase& log)
{
    CritSecExitor lock(this);
    return m_zip && m_zip->openFromMemory(data, n, nullptr, log);
}

bool BasicZip::appendData(const char* nameUtf8, const unsigned char* data, unsigned int n, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_zip)
        return false;
    XString name;
    name.setFromUtf8(nameUtf8);
    ClsZipEntry* e = m_zip->appendData2("appendData", name, data, n, log);
    if (!e)
        return false;
    // The caller learns just success or failure, so the entry object handed back is released here.
    e->deleteSelf();
    return true;
}

bool BasicZip::writeZip(ProgressEvent* progress, LogBase& log)
{
    CritSecExitor lock(this);
    return m_zip && m_zip->writeZip(progress, log);
}

bool BasicZip::writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log)
{
    CritSecExitor lock(this);
    if (!m_zip)
        return false;
    // Cleared after the null test: without a Zip object the buffer keeps its old bytes.
    out.clear();
    return m_zip->writeToMemory(out, progress, log);
}

int BasicZip::get_NumEntries()
{
    CritSecExitor lock(this);
    return m_zip ? m_zip->get_NumEntries() : 0;
}

bool BasicZip::isDirectoryEntry(int index)
{
    CritSecExitor lock(this);
    if (!m_zip)
        return false;
    ZipEntryBase* e = m_zip->getZipSystem()->zipEntryAt(index);
    // False also stands for an index with no entry, so it does not prove that the entry is a file.
    return e && e->_get_IsDirectory();
}

bool BasicZip::getEntryFilename(int index, StringBuffer& name)
{
    CritSecExitor lock(this);
    // Cleared before anything can fail, so a false return leaves an empty name, not the one from
    // an earlier call.
    name.clear();
    if (!m_zip)
        return false;
    ZipEntryBase* e = m_zip->getZipSystem()->zipEntryAt(index);
    if (!e)
        return false;
    e->_get_FileNameUtf8(name);
    return true;
}

bool BasicZip::inflateEntryToDb(int index, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "inflateEntryToDb");
    if (!m_zip)
        return false;
    ZipEntryBase* e = m_zip->getZipSystem()->zipEntryAt(index);
    if (!e)
        return false;
    // The sink writes into the caller's buffer, which is not emptied first, unlike in
    // writeToMemory.
    OutputDataBuffer sink(&out);
    return e->_inflateToOutput(sink, pm, log, log.m_verbose);
}
