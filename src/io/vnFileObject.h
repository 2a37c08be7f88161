// One entry collected by a file selection list: where it is on disk and the
// path under which it is handed on.
#pragma once

#include "core/DataBuffer.h"
#include "core/VornObject.h"
#include "core/XString.h"

class _vnFileObject : public VornObject {
public:
    _vnFileObject() : m_explicitEntry(false), m_isDirectory(false) {}
    ~_vnFileObject() override {}

    // Null when memory is exhausted.
    static _vnFileObject* createNewObject();

    // Added through appendDirEntry.
    bool m_explicitEntry;
    bool m_isDirectory;
    // Absolute path on disk.
    XString m_diskPath;
    // Bytes of the entry; nothing fills them yet.
    DataBuffer m_data;
    // The relative path the consumer sees.
    XString m_archivePath;
};
