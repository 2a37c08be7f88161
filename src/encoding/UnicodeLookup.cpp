/*
 * Creates blank tables: every unit 0 and the ASCII shortcut off until a caller fills them.
 */
#include "encoding/UnicodeLookup.h"

#include <cstring>
#include <new>

UnicodeLookup::UnicodeLookup() : m_asciiIdentity(false) { memset(m_units, 0, sizeof(m_units)); }

UnicodeLookup::~UnicodeLookup() {}

UnicodeLookup* UnicodeLookup::createNewObject() { return new (std::nothrow) UnicodeLookup; }
