// The fourteen exported entry points of Quillbox.dpm. Each is a noexcept
// wrapper that passes the process's module state to entry_points.cpp and
// keeps every exception inside: a text result then becomes an empty host
// string and an outcome result becomes failure (1).
//
// Thread rules: the host contract is one call at a time, but a host may
// still call from two threads (a window thread listing folders while a
// send runs on another). Every entry point that reaches the module state
// therefore holds one module-wide lock for the whole call; it is
// recursive, so a progress callback or a window that calls back into the
// plug-in on the same thread goes through. A second thread waits until the
// call in progress returns, a sign-in or an upload included.
#include <mutex>

#include "dpa/dpa_plugin.h"
#include "plugin/entry_points.h"

#define DPA_EXPORT extern "C" DPA_EXPORTED

namespace {

using quillbox::Module;
using quillbox::WideString;

// The module state is made while the library loads, before any entry point.
const bool kModuleReady = (static_cast<void>(Module()), true);

std::recursive_mutex& ModuleLock() {
  static std::recursive_mutex lock;
  return lock;
}

template <typename Fn>
BSTR TextResult(Fn&& fn) noexcept {
  try {
    const std::lock_guard hold(ModuleLock());
    return quillbox::MakeHostString(fn());
  } catch (...) {
    return quillbox::MakeHostString(WideString());
  }
}

template <typename Fn>
int32_t Outcome(Fn&& fn, int32_t onException) noexcept {
  try {
    const std::lock_guard hold(ModuleLock());
    return fn();
  } catch (...) {
    return onException;
  }
}

}  // namespace

DPA_EXPORT int32_t DPA_Initialize(int32_t languageCode, int32_t /*reserved*/) noexcept {
  return Outcome([&] { return quillbox::entry::Initialize(Module(), languageCode); }, 0);
}

DPA_EXPORT void DPA_Uninitialize() noexcept {}

DPA_EXPORT BSTR DPA_GetDisplayName() noexcept {
  return TextResult([] { return quillbox::entry::DisplayName(Module()); });
}

DPA_EXPORT BSTR DPA_GetDescription() noexcept {
  return TextResult([] { return quillbox::entry::Description(Module()); });
}

DPA_EXPORT BSTR DPA_GetUniqueID() noexcept {
  return TextResult([] { return WideString(quillbox::entry::kUniqueId); });
}

DPA_EXPORT int32_t DPA_IsCapable(uint32_t capability) noexcept {
  return quillbox::entry::IsCapable(capability);
}

DPA_EXPORT int32_t DPA_GetSupportedDocTypes() noexcept {
  return quillbox::entry::SupportedDocTypes();
}

DPA_EXPORT void DPA_SetSettings(const char16_t* settings) noexcept {
  Outcome(
      [&] {
        quillbox::entry::SetSettings(Module(), quillbox::HostText(settings));
        return 0;
      },
      0);
}

DPA_EXPORT BSTR DPA_GetSettings() noexcept {
  return TextResult([] { return quillbox::entry::Settings(Module()); });
}

DPA_EXPORT BSTR DPA_GetSettingsSummary() noexcept {
  return TextResult([] { return quillbox::entry::SettingsSummary(Module()); });
}

DPA_EXPORT int32_t DPA_STDCALL DPA_ShowConfigUI(void* /*reserved*/) noexcept {
  return Outcome([] { return quillbox::entry::ShowConfigUI(Module()); }, 1);
}

DPA_EXPORT int32_t DPA_SendDocument(const char16_t* jobDescription, ProgressCallback progress,
                                    int32_t /*reserved*/) noexcept {
  return Outcome(
      [&] {
        return quillbox::entry::SendDocument(Module(), quillbox::HostText(jobDescription),
                                             progress);
      },
      1);
}

DPA_EXPORT BSTR DPA_GetFileList(const char16_t* relativeFolder) noexcept {
  return TextResult(
      [&] { return quillbox::entry::FileList(Module(), quillbox::HostText(relativeFolder)); });
}

DPA_EXPORT BSTR DPA_GetMetaDataDefinition() noexcept {
  return TextResult([] { return quillbox::entry::MetaDataDefinition(); });
}
