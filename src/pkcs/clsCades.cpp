/*
 * Starts the CAdES options of a signing object switched off.
 */
#include "pkcs/clsCades.h"

_clsCades::_clsCades() : m_cadesEnabled(false) {}

_clsCades::~_clsCades() {}
