// A destination plug-in that stands in for a real one in the host's tests.
// It answers with fixed texts (some outside ASCII, to show the host's text
// conversion), keeps the settings text it is given when it is XML (as a
// plug-in keeps its settings when it cannot read a text), and records what
// the host does, in files named by environment variables:
//   FAKE_PLUGIN_LOG     one line per entry point call, appended
//   FAKE_PLUGIN_JOB     the job description DPA_SendDocument received
//   FAKE_PLUGIN_SEND    "steps" (default): three progress calls; "until-stop":
//                       progress calls every 20 ms until the host answers 0
//                       (at most 1000 calls); "ignore-stop": the same, but
//                       the answers are ignored
//   FAKE_PLUGIN_RESULT  the result of DPA_SendDocument and DPA_ShowConfigUI
//                       (default 0)
//   FAKE_PLUGIN_SEND_RESULT  the result of DPA_SendDocument alone, when set
//   FAKE_PLUGIN_ID      the unique id (default {0f1e2d3c-fake-4b5a-9687-a5b4c3d2e1f0})
// Built twice: complete, and with FAKE_PLUGIN_PARTIAL, lacking two exports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <pugixml.hpp>

#include "dpa/dpa_plugin.h"
#include "platform/text.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using quillbox::FromUtf8;
using quillbox::ToUtf8;

std::u16string gSettings =
    u"<Settings>\r\n<DestinationSettings>\r\n<UserName></UserName>\r\n</DestinationSettings>\r\n"
    u"<CommonSettings>\r\n</CommonSettings>\r\n</Settings>";

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

void Log(const std::string& line) {
  const std::string path = Env("FAKE_PLUGIN_LOG");
  if (!path.empty()) {
    std::ofstream(path, std::ios::app) << line << "\n";
  }
}

std::string Text(const char16_t* text) {
  return text == nullptr ? "(null)" : ToUtf8(text);
}

BSTR Host(const std::u16string& text) {
  return SysAllocString(text.c_str());
}

int32_t Result() {
  return static_cast<int32_t>(std::atoi(Env("FAKE_PLUGIN_RESULT", "0").c_str()));
}

int32_t SendResult() {
  const std::string result = Env("FAKE_PLUGIN_SEND_RESULT");
  return result.empty() ? Result() : static_cast<int32_t>(std::atoi(result.c_str()));
}

int32_t Report(ProgressCallback progress, int32_t percent, const std::u16string& file) {
  BSTR caption = SysAllocString(u"Sending: ");
  BSTR name = SysAllocString(file.c_str());
  const int32_t answer = progress(percent, caption, name);
  SysFreeString(caption);
  SysFreeString(name);
  return answer;
}

}  // namespace

FAKE_EXPORT int32_t DPA_Initialize(int32_t languageCode, int32_t reserved) {
  Log("Initialize " + std::to_string(languageCode) + " " + std::to_string(reserved));
  return 0;
}

FAKE_EXPORT void DPA_Uninitialize() {
  Log("Uninitialize");
}

FAKE_EXPORT BSTR DPA_GetDisplayName() {
  Log("GetDisplayName");
  // A letter outside Latin-1 and one outside the Basic Multilingual Plane.
  return Host(u"Fake \u00dcber \U0001F4C4");
}

FAKE_EXPORT BSTR DPA_GetDescription() {
  return Host(u"A destination for tests");
}

FAKE_EXPORT BSTR DPA_GetUniqueID() {
  return Host(FromUtf8(Env("FAKE_PLUGIN_ID", "{0f1e2d3c-fake-4b5a-9687-a5b4c3d2e1f0}")));
}

FAKE_EXPORT int32_t DPA_IsCapable(uint32_t capability) {
  Log("IsCapable " + std::to_string(capability));
  return capability == 2 || capability == 4 ? 1 : 0;
}

FAKE_EXPORT int32_t DPA_GetSupportedDocTypes() {
  return 0x105;
}

FAKE_EXPORT void DPA_SetSettings(const char16_t* settings) {
  Log("SetSettings " + Text(settings));
  if (settings == nullptr || settings[0] == u'\0') {
    return;
  }
  pugi::xml_document document;
  if (document.load_string(ToUtf8(settings).c_str())) {
    gSettings = settings;
  }
}

FAKE_EXPORT BSTR DPA_GetSettings() {
  return Host(gSettings);
}

FAKE_EXPORT BSTR DPA_GetSettingsSummary() {
  return Host(u"summary of the fake");
}

FAKE_EXPORT int32_t DPA_STDCALL DPA_ShowConfigUI(void* reserved) {
  Log(std::string("ShowConfigUI ") + (reserved == nullptr ? "null" : "not null"));
  const int32_t result = Result();
  if (result == 0) {
    gSettings =
        u"<Settings>\r\n<DestinationSettings>\r\n<UserName>ann</UserName>\r\n"
        u"</DestinationSettings>\r\n<CommonSettings>\r\n</CommonSettings>\r\n</Settings>";
  }
  return result;
}

FAKE_EXPORT int32_t DPA_SendDocument(const char16_t* jobDescription, ProgressCallback progress,
                                     int32_t reserved) {
  Log("SendDocument " + std::to_string(reserved));
  const std::string jobFile = Env("FAKE_PLUGIN_JOB");
  if (!jobFile.empty()) {
    std::ofstream(jobFile, std::ios::binary) << Text(jobDescription);
  }
  if (progress == nullptr) {
    Log("no callback");
    return 1;
  }
  const std::string mode = Env("FAKE_PLUGIN_SEND");
  if (mode == "until-stop" || mode == "ignore-stop") {
    for (int call = 1; call <= 1000; ++call) {
      if (Report(progress, call % 101, u"page") == 0 && mode == "until-stop") {
        Log("stopped after " + std::to_string(call));
        return 1;
      }
      usleep(20000);
    }
    Log("never stopped");
    return SendResult();
  }
  const struct {
    int32_t percent;
    const char16_t* file;
  } steps[] = {{33, u"one.pdf"}, {66, u"zw\u00f6lf.pdf"}, {100, u"three.pdf"}};
  for (const auto& step : steps) {
    if (Report(progress, step.percent, step.file) == 0) {
      Log("stopped");
      return 1;
    }
  }
  return SendResult();
}

#ifndef FAKE_PLUGIN_PARTIAL
FAKE_EXPORT BSTR DPA_GetFileList(const char16_t* relativeFolder) {
  Log("GetFileList " + Text(relativeFolder));
  return Host(u"<FileList>\r\n<File name=\"" + std::u16string(relativeFolder) +
              u"\"/>\r\n</FileList>");
}

FAKE_EXPORT BSTR DPA_GetMetaDataDefinition() {
  return Host(u"<MetadataDefs>\r\n\t<Fake/>\r\n</MetadataDefs >\r\n");
}
#endif
