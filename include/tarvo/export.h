/*
 * The mark on every function the public headers declare: one per library,
 * TARVO_API for libtarvo and QUERNEX_API for libquernex. A Windows DLL
 * exports a function it builds with the mark and a host imports it; on
 * other systems the mark keeps the function visible in a library built with
 * hidden symbols.
 */
#ifndef TARVO_EXPORT_H
#define TARVO_EXPORT_H

#if defined(_WIN32)
#  define TARVO_IMPORT_ __declspec(dllimport)
#  define TARVO_EXPORT_ __declspec(dllexport)
#elif defined(__GNUC__)
#  define TARVO_IMPORT_ __attribute__((visibility("default")))
#  define TARVO_EXPORT_ __attribute__((visibility("default")))
#else
#  define TARVO_IMPORT_
#  define TARVO_EXPORT_
#endif

#ifdef TARVO_BUILDING_LIBRARY
#  define TARVO_API TARVO_EXPORT_
#else
#  define TARVO_API TARVO_IMPORT_
#endif

#ifdef QUERNEX_BUILDING_LIBRARY
#  define QUERNEX_API TARVO_EXPORT_
#else
#  define QUERNEX_API TARVO_IMPORT_
#endif

#endif /* TARVO_EXPORT_H */
