/* The boundary seen from plain C: the headers must compile as C11, the
 * export names must resolve, and host strings must be readable and freeable
 * through the OLE string functions alone. */
#include "c_host.h"

#include <dlfcn.h>
#include <string.h>

#include "dpa/dpa_plugin.h"

/* ISO C has no conversion from an object pointer to a function pointer;
 * copying the bytes is the portable way to use what dlsym gives. */
#define RESOLVE(handle, name, out)           \
  do {                                       \
    void* symbol_ = dlsym((handle), (name)); \
    memcpy(&(out), &symbol_, sizeof(out));   \
  } while (0)

/* Whether `text` holds exactly `expected`, terminator included; frees it. */
static int TakeText(BSTR text, const char16_t* expected) {
  size_t length = 0;
  int same = 0;
  while (expected[length] != 0) {
    ++length;
  }
  same = text != NULL && SysStringLen(text) == length && text[length] == 0 &&
         memcmp(text, expected, length * sizeof(char16_t)) == 0;
  SysFreeString(text);
  return same;
}

static int RunSteps(void* handle) {
  static const char* const names[] = {DPA_EXPORT_NAMES};
  DPA_Initialize_fn initialize = NULL;
  DPA_GetDisplayName_fn getDisplayName = NULL;
  DPA_GetUniqueID_fn getUniqueId = NULL;
  DPA_IsCapable_fn isCapable = NULL;
  DPA_SetSettings_fn setSettings = NULL;
  DPA_GetSettingsSummary_fn getSettingsSummary = NULL;
  DPA_SendDocument_fn sendDocument = NULL;
  size_t i = 0;

  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (dlsym(handle, names[i]) == NULL) {
      return 2;
    }
  }
  RESOLVE(handle, "DPA_Initialize", initialize);
  RESOLVE(handle, "DPA_GetDisplayName", getDisplayName);
  RESOLVE(handle, "DPA_GetUniqueID", getUniqueId);
  RESOLVE(handle, "DPA_IsCapable", isCapable);
  RESOLVE(handle, "DPA_SetSettings", setSettings);
  RESOLVE(handle, "DPA_GetSettingsSummary", getSettingsSummary);
  RESOLVE(handle, "DPA_SendDocument", sendDocument);

  if (initialize(5, 0) != 0) {
    return 3;
  }
  if (!TakeText(getDisplayName(), u"Evernote")) {
    return 4;
  }
  if (!TakeText(getUniqueId(), u"{7c3e91d2-5a40-4b8e-9f17-2d6b0e84c5a3}")) {
    return 5;
  }
  if (isCapable(4) != 1 || isCapable(5) != 0) {
    return 6;
  }
  setSettings(NULL);
  if (!TakeText(getSettingsSummary(), u"")) {
    return 7;
  }
  if (sendDocument(NULL, NULL, 0) != 1) {
    return 8;
  }
  return 0;
}

int RunCHost(const char* pluginPath) {
  void* handle = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
  int result = 0;
  if (handle == NULL) {
    return 1;
  }
  result = RunSteps(handle);
  dlclose(handle);
  return result;
}
