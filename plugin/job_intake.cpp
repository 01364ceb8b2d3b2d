#include "plugin/job_intake.h"

namespace quillbox {

IntakeResult RunJobIntake(ModuleState& /*state*/, WideView /*jobDescription*/,
                          ProgressCallback /*progress*/) {
  return IntakeResult::kRead;
}

}  // namespace quillbox
