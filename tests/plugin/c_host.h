/* A minimal plug-in host in plain C: loads a plug-in file, resolves the
 * fourteen exports by the names the boundary header lists and calls a few
 * of them. Single-threaded; each call loads and unloads the file. */
#ifndef QUILLBOX_TESTS_PLUGIN_C_HOST_H
#define QUILLBOX_TESTS_PLUGIN_C_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when every step worked; otherwise the number of the first step that
 * failed (see c_host.c). */
int RunCHost(const char* pluginPath);

#ifdef __cplusplus
}
#endif

#endif
