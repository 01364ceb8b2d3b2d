// What the process writes on standard error while a function runs, for
// tests of a plug-in that reports there (console message boxes, reports of
// its configuration).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace quillbox::fixtures {

template <typename Run>
std::string StandardErrorOf(Run run) {
  std::fflush(stderr);
  const test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "stderr";
  std::FILE* capture = std::fopen(file.c_str(), "w");
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fclose(capture);
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quillbox::fixtures
