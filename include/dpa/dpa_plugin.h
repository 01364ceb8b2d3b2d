/* The boundary between a document-scanning host and a destination plug-in.
 *
 * A plug-in is a shared library that exports the fourteen DPA_ functions
 * below with C linkage. The host calls them one at a time, from one thread.
 *
 * Ownership:
 *  - Text the host passes in is a NUL-terminated UTF-16 string owned by the
 *    host and read only during the call. A NULL text counts as empty.
 *  - Text the plug-in returns (BSTR) is a new OLE string (see oleauto.h)
 *    that the host frees with SysFreeString.
 *  - The two strings a plug-in passes to the host's ProgressCallback are
 *    owned by the plug-in and freed as soon as the callback returns.
 * Results: DPA_ShowConfigUI and DPA_SendDocument return 0 for success and
 * 1 for failure. No entry point lets an exception or a signal out.
 *
 * Calling conventions: DPA_ShowConfigUI uses the standard Windows one
 * (DPA_STDCALL: __stdcall, which matters on 32-bit Windows), every other
 * entry point and the ProgressCallback the C one (DPA_CDECL). On other
 * systems there is one convention and both macros are empty. On Windows the
 * names are exported undecorated.
 */
#ifndef DPA_PLUGIN_H
#define DPA_PLUGIN_H

#include <stdint.h>

#include "dpa/oleauto.h"

#if defined(_WIN32)
#define DPA_STDCALL __stdcall
#define DPA_CDECL __cdecl
/* The exported set is named in the plug-in's module-definition file. */
#define DPA_EXPORTED
#else
#define DPA_STDCALL
#define DPA_CDECL
#define DPA_EXPORTED __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called after every queued file with a percentage (0..100), a caption and
 * the file's destination name. Returning 0 asks the plug-in to stop. */
typedef int32_t(DPA_CDECL* ProgressCallback)(int32_t percent, BSTR caption, BSTR fileName);

/* The fourteen entry points, as function types a host resolves with dlsym
 * (GetProcAddress on Windows). */
typedef int32_t(DPA_CDECL* DPA_Initialize_fn)(int32_t languageCode, int32_t reserved);
typedef void(DPA_CDECL* DPA_Uninitialize_fn)(void);
typedef BSTR(DPA_CDECL* DPA_GetDisplayName_fn)(void);
typedef BSTR(DPA_CDECL* DPA_GetDescription_fn)(void);
typedef BSTR(DPA_CDECL* DPA_GetUniqueID_fn)(void);
typedef int32_t(DPA_CDECL* DPA_IsCapable_fn)(uint32_t capability);
typedef int32_t(DPA_CDECL* DPA_GetSupportedDocTypes_fn)(void);
typedef void(DPA_CDECL* DPA_SetSettings_fn)(const char16_t* settings);
typedef BSTR(DPA_CDECL* DPA_GetSettings_fn)(void);
typedef BSTR(DPA_CDECL* DPA_GetSettingsSummary_fn)(void);
typedef int32_t(DPA_STDCALL* DPA_ShowConfigUI_fn)(void* reserved);
typedef int32_t(DPA_CDECL* DPA_SendDocument_fn)(const char16_t* jobDescription,
                                                ProgressCallback progress, int32_t reserved);
typedef BSTR(DPA_CDECL* DPA_GetFileList_fn)(const char16_t* relativeFolder);
typedef BSTR(DPA_CDECL* DPA_GetMetaDataDefinition_fn)(void);

/* The export names, in the order a host checks them. */
#define DPA_EXPORT_NAMES                                                                   \
  "DPA_Initialize", "DPA_Uninitialize", "DPA_GetDisplayName", "DPA_GetDescription",        \
      "DPA_GetUniqueID", "DPA_IsCapable", "DPA_GetSupportedDocTypes", "DPA_SetSettings",   \
      "DPA_GetSettings", "DPA_GetSettingsSummary", "DPA_ShowConfigUI", "DPA_SendDocument", \
      "DPA_GetFileList", "DPA_GetMetaDataDefinition"

#ifdef __cplusplus
}
#endif

#endif
