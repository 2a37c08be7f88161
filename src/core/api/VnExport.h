/// @file VnExport.h
/// @brief VORN_EXPORT: what libvorn.so makes visible to applications.
///
/// The library is built with hidden visibility: only the public classes and
/// the few free functions marked with this macro are exported, so an
/// application's own classes never meet the library's internal ones at run
/// time, whatever their names.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VORN_EXPORT __attribute__((visibility("default")))
#else
#define VORN_EXPORT
#endif
