// How long the intake takes for jobs of 1,000, 10,000 and 100,000 files:
// parse, check, count and queue, with a trivial progress callback and no
// base folder (so no folder is made). The time per file should not grow
// with the size of the job.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "plugin/job_intake.h"

namespace {

class SilentMessageBoxes : public quillbox::platform::MessageBoxes {
 public:
  void Show(quillbox::WideView, quillbox::WideView, quillbox::platform::MessageIcon) override {}
};

int32_t KeepGoing(int32_t, BSTR, BSTR) {
  return 1;
}

quillbox::WideString MakeJob(int64_t files) {
  std::string job = "<Job><Document><Folder DestinationName=\"Scans\">";
  for (int64_t i = 0; i < files; ++i) {
    const std::string name = "scan-" + std::to_string(i) + ".pdf";
    job += "<File LocalPathName=\"/home/user/scans/" + name + "\" DestinationFileName=\"" + name +
           "\"/>";
  }
  job += "</Folder></Document></Job>";
  return quillbox::Ascii(job);
}

void BM_JobIntake(benchmark::State& benchState) {
  const int64_t files = benchState.range(0);
  const quillbox::WideString job = MakeJob(files);
  quillbox::ModuleState state;
  state.languageId = 1033;
  state.messageBoxes = std::make_unique<SilentMessageBoxes>();
  for (auto _ : benchState) {
    state.app.Queue.clear();
    const auto result = quillbox::RunJobIntake(state, job, KeepGoing);
    benchmark::DoNotOptimize(result);
    if (state.app.Queue.size() != static_cast<std::size_t>(files)) {
      benchState.SkipWithError("not every file was queued");
      break;
    }
  }
  benchState.SetItemsProcessed(benchState.iterations() * files);
  benchState.SetBytesProcessed(benchState.iterations() *
                               static_cast<int64_t>(job.size() * sizeof(char16_t)));
  benchState.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_JobIntake)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
