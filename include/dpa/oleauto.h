/* OLE strings with the Windows layout.
 *
 * A BSTR points at the first UTF-16 unit of a block laid out as: a 32-bit
 * byte count (the number of bytes of text, not counting the terminator)
 * stored just before the first unit, the UTF-16 units, then a 16-bit NUL.
 * The plug-in and every host link this one library, so a string allocated
 * on one side of the boundary is freed on the other with the same allocator.
 *
 * All functions accept a null BSTR where Windows does: SysStringLen(NULL)
 * is 0 and SysFreeString(NULL) does nothing. Allocation failure gives NULL.
 * The functions are thread-safe.
 */
#ifndef DPA_OLEAUTO_H
#define DPA_OLEAUTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char16_t OLECHAR;
#else
#include <uchar.h>
typedef char16_t OLECHAR;
#endif

typedef OLECHAR* BSTR;

/* On Windows these are the system's own, from OleAut32.dll, with the
 * standard Windows calling convention; elsewhere the project's library. */
#if defined(_WIN32)
#define DPA_OLEAUTO_API __declspec(dllimport)
#define DPA_OLEAUTO_CALL __stdcall
#elif defined(__GNUC__)
#define DPA_OLEAUTO_API __attribute__((visibility("default")))
#define DPA_OLEAUTO_CALL
#else
#define DPA_OLEAUTO_API
#define DPA_OLEAUTO_CALL
#endif

/* Copies the NUL-terminated text; NULL text gives NULL. */
DPA_OLEAUTO_API BSTR DPA_OLEAUTO_CALL SysAllocString(const OLECHAR* text);
/* Copies `length` units of `text` (which may hold NULs); NULL text gives a
 * string of `length` units with unspecified content, as on Windows. */
DPA_OLEAUTO_API BSTR DPA_OLEAUTO_CALL SysAllocStringLen(const OLECHAR* text, uint32_t length);
/* The number of UTF-16 units, from the stored byte count. */
DPA_OLEAUTO_API uint32_t DPA_OLEAUTO_CALL SysStringLen(BSTR text);
DPA_OLEAUTO_API void DPA_OLEAUTO_CALL SysFreeString(BSTR text);

#ifdef __cplusplus
}
#endif

#endif
