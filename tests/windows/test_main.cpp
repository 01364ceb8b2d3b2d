// The main of every test program of the Windows build, run under Wine.
// Before any test runs it gives the process the environment the tests rely
// on: no developer configuration (APPDATA names a folder that does not
// exist), console windows, no proxy. Children inherit it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  std::wstring folder(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, folder.data(), MAX_PATH);
  folder.resize(length);
  folder = folder.substr(0, folder.find_last_of(L"\\/")) + L"\\no-config";
  SetEnvironmentVariableW(L"APPDATA", folder.c_str());
  _wputenv_s(L"APPDATA", folder.c_str());
  SetEnvironmentVariableW(L"QUILLBOX_UI", L"console");
  _wputenv_s(L"QUILLBOX_UI", L"console");
  for (const wchar_t* variable :
       {L"http_proxy", L"https_proxy", L"HTTP_PROXY", L"HTTPS_PROXY", L"all_proxy", L"ALL_PROXY",
        L"no_proxy", L"NO_PROXY", L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    SetEnvironmentVariableW(variable, nullptr);
    _wputenv_s(variable, L"");
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
