// The plug-in without its windows: Quillbox.dpm links no GTK or WebKitGTK,
// and when the windows module is missing beside it, or no display opens,
// the plug-in still loads and shows its messages in the console form, with
// one line on standard error saying why no window is shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/plugin_loader.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;

constexpr char kUnreadableMessage[] =
    "Evernote: Failed to read the file names from the dezov xml file format";
constexpr char kNoWindowsLine[] = "Quillbox: windows cannot be shown (";

// Everything written to file descriptor 2 while the object lives.
class CapturedStandardError {
 public:
  explicit CapturedStandardError(const fs::path& file) : file_(file) {
    std::cerr.flush();
    saved_ = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~CapturedStandardError() { Restore(); }
  std::vector<std::string> Lines() {
    Restore();
    std::ifstream in(file_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      std::cerr.flush();
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
  }
  fs::path file_;
  int saved_ = -1;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool GtkIsLoaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr &&
            std::string(info->dlpi_name).find("libgtk-3") != std::string::npos) {
          *static_cast<bool*>(data) = true;
        }
        return 0;
      },
      &found);
  return found;
}

TEST(WindowsModule, PluginNeedsNoWindowLibrary) {
  // Every library the plug-in pulls in, directly or not.
  ChildProcess::Options options;
  options.args = {QUILLBOX_LDD, QUILLBOX_PLUGIN_PATH};
  const RunResult ldd = RunProgram(options);
  ASSERT_EQ(ldd.status, 0) << ldd.err;
  ASSERT_NE(ldd.out.find("liboleaut.so"), std::string::npos) << ldd.out;
  for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcoregtk"}) {
    EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " in\n" << ldd.out;
  }
}

TEST(WindowsModule, WithoutWindowsThePluginShowsMessagesOnTheConsole) {
  // No display at all: a module that loads still has nowhere to show.
  const ScopedEnv ui("QUILLBOX_UI", "gtk");
  const ScopedEnv display("DISPLAY", nullptr);
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const ScopedEnv backend("GDK_BACKEND", "x11");
  const fs::path module = fs::path(QUILLBOX_PLUGIN_PATH).parent_path() / "QuillboxWindows.so";
  ASSERT_TRUE(fs::exists(module)) << module;
  const struct {
    const char* what;
    bool withModule;
    // Loaded by a path relative to the working folder, which the host then
    // leaves before the first window.
    bool relative;
    const char* reason;  // part of the line on standard error
  } kCases[] = {
      // First: the module missing leaves GTK out of the process.
      {"module missing", false, false, "QuillboxWindows.so"},
      {"no display", true, false, "no display could be opened"},
      {"no display, loaded by a relative path", true, true, "no display could be opened"},
  };
  const fs::path start = fs::current_path();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A copy of the plug-in in a folder of its own, with or without the
    // module beside it; a fresh file, so it has fresh module state.
    fs::copy_file(QUILLBOX_PLUGIN_PATH, dir.Path() / "Quillbox.dpm");
    if (c.withModule) {
      fs::copy_file(module, dir.Path() / "QuillboxWindows.so");
    }
    std::vector<std::string> lines;
    {
      CapturedStandardError captured(dir.Path() / "stderr.txt");
      {
        if (c.relative) {
          fs::current_path(dir.Path());
        }
        LoadedPlugin plugin(/*fresh=*/false,
                            c.relative ? "./Quillbox.dpm" : (dir.Path() / "Quillbox.dpm").string());
        if (c.relative) {
          fs::current_path("/");
        }
        ASSERT_TRUE(plugin.Loaded());
        plugin.Initialize(0, 0);
        // Two messages: the reason is given once, with the first.
        EXPECT_EQ(plugin.SendDocument(u"this is not a job", nullptr, 0), 1);
        EXPECT_EQ(plugin.SendDocument(u"<still not", nullptr, 0), 1);
        if (!c.withModule) {
          EXPECT_FALSE(GtkIsLoaded());
        }
      }
      lines = captured.Lines();
    }
    fs::current_path(start);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind(kNoWindowsLine, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], kUnreadableMessage);
    EXPECT_EQ(lines[2], kUnreadableMessage);
  }
}

}  // namespace
}  // namespace quillbox::test
