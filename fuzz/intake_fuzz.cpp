// Feeds arbitrary job descriptions to the intake: the input's bytes, taken
// two at a time as UTF-16 units (so unpaired surrogates and NULs occur),
// form the job. Each run gets a fresh module state with no base folder, so
// nothing is made on disk, and a message box that shows nothing. The
// progress callback asks to stop now and then, driven by the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugin/job_intake.h"

namespace {

class SilentMessageBoxes : public quillbox::platform::MessageBoxes {
 public:
  void Show(quillbox::WideView, quillbox::WideView, quillbox::platform::MessageIcon) override {}
};

uint32_t gStopMask = 0;
uint32_t gCalls = 0;

int32_t Progress(int32_t percent, BSTR caption, BSTR fileName) {
  if (percent < 0 || percent > 100) {
    __builtin_trap();
  }
  // Touch both texts, as a host would.
  static_cast<void>(SysStringLen(caption) + SysStringLen(fileName));
  const uint32_t call = gCalls++;
  return (call < 32 && (gStopMask >> call & 1u) != 0) ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillbox::ModuleState state;
  state.languageId = 1033;
  state.messageBoxes = std::make_unique<SilentMessageBoxes>();

  gStopMask = 0;
  gCalls = 0;
  if (size >= 1) {
    // The first byte chooses when the callback stops: 0 means never.
    gStopMask = data[0];
    ++data;
    --size;
  }
  quillbox::WideString job(size / 2, u'\0');
  if (!job.empty()) {
    std::memcpy(job.data(), data, job.size() * sizeof(char16_t));
  }
  const quillbox::IntakeResult result =
      quillbox::RunJobIntake(state, job, (gStopMask & 0x80u) != 0 ? nullptr : Progress);
  if (result != quillbox::IntakeResult::kRead && !state.app.Queue.empty()) {
    __builtin_trap();
  }
  return 0;
}
