// The few POSIX calls the portable tests use to arrange their environment
// and temporary folders, for the Windows build of those tests: it is
// included ahead of every test source there (tests/windows/CMakeLists.txt).
// Windows only; the plug-in's own code never sees it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}
#endif
