/* The boundary seen from plain C: the headers must compile as C11, the
 * export names must resolve, host strings must be readable and freeable
 * through the OLE string functions alone, and the plug-in must call a
 * progress callback written in C with strings the callback can read. */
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

/* What the progress callback saw: how often it was called, and the last
 * call's percentage and whether its strings were the expected ones. */
static int progressCalls = 0;
static int32_t lastPercent = -1;
static int lastStringsRead = 0;

static int32_t RecordProgress(int32_t percent, BSTR caption, BSTR fileName) {
  static const char16_t expectedName[] = u"a.pdf";
  ++progressCalls;
  lastPercent = percent;
  lastStringsRead = caption != NULL && SysStringLen(caption) > 0 && fileName != NULL &&
                    SysStringLen(fileName) == 5 &&
                    memcmp(fileName, expectedName, sizeof expectedName) == 0;
  return 1; /* go on */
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
  /* A job that cannot be read, or names no file, queues nothing: the host
   * hears of no file, and sending nothing is a failure. */
  if (sendDocument(NULL, NULL, 0) != 1) {
    return 8;
  }
  if (sendDocument(u"<Job></Job>", RecordProgress, 0) != 1 || progressCalls != 0) {
    return 9;
  }
  /* A job naming one file: the C callback is called once, at 100 percent,
   * with a caption and the file's destination name. Without a sign-in the
   * send itself fails, which this host does not look at. */
  sendDocument(
      u"<Job><File LocalPathName=\"/nonexistent/a.pdf\" DestinationFileName=\"a.pdf\"/>"
      u"</Job>",
      RecordProgress, 0);
  if (progressCalls != 1 || lastPercent != 100 || !lastStringsRead) {
    return 10;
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
