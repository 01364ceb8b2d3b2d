// The main of every test program. Before any test runs it gives the process
// the environment tests rely on, whoever starts the program (ctest or a
// developer by hand): no developer configuration file, console windows, the
// C locale, no proxy. Children the tests start inherit it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("XDG_CONFIG_HOME", QUILLBOX_TEST_NO_CONFIG_DIR, 1);
  setenv("QUILLBOX_UI", "console", 1);
  setenv("LC_ALL", "C", 1);
  setenv("LANG", "C", 1);
  unsetenv("LC_MESSAGES");
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                            "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(proxy);
  }
#ifdef QUILLBOX_LSAN_SUPPRESSIONS
  // ctest gives each test program LSAN_OPTIONS before it starts (see
  // tests/CMakeLists.txt); the program's own leak check reads it then, and
  // setting it here would be too late for that. A program started by hand
  // without it still hands the suppressions to the programs its tests start
  // (the host, which loads the plug-in and with it GTK).
  setenv("LSAN_OPTIONS", "suppressions=" QUILLBOX_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
#endif
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
