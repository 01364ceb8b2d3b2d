// The Windows implementations of the platform seams, run under Wine: the
// configuration file under %APPDATA%, the interface language, the path
// rules with '\', '/' and drive letters, the Win32 file system (read
// sharing, long paths), the BCrypt digests and random source, and the
// system's OLE strings.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/config.h"
#include "platform/file_system.h"
#include "platform/hashing.h"
#include "platform/locale.h"
#include "platform/path_rules.h"
#include "platform/random.h"
#include "support/temp_dir.h"
#include "util/ascii.h"

namespace quillbox::platform {
namespace {

std::string Hex(std::string_view bytes) {
  return util::LowerHex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// Gives configuration sources that see only the given variables and files. The rest of the
// process's sources stays as it is; the two lookups are replaced, and each holds its own copy of
// its map, so the result may outlive the arguments. A missing name gives nullopt, which differs
// from a variable set to the empty text.
ConfigSources Sources(std::map<std::string, std::string> env,
                      std::map<std::string, std::string> files = {}) {
  ConfigSources sources = ProcessConfigSources();
  sources.environment = [env](const char* name) -> std::optional<std::string> {
    if (auto it = env.find(name); it != env.end()) {
      return it->second;
    }
    return std::nullopt;
  };
  sources.readFile = [files](const std::string& path) -> std::optional<std::string> {
    if (auto it = files.find(path); it != files.end()) {
      return it->second;
    }
    return std::nullopt;
  };
  return sources;
}

TEST(WindowsConfig, TheFileLivesUnderAppData) {
  struct Case {
    std::optional<std::string> appData;
    std::string path;
  };
  // A trailing separator is not doubled, and forward slashes already in the value are kept while
  // the added part uses backslashes. An empty path in the second column means that no
  // configuration file is looked for.
  const Case cases[] = {
      {"C:\\Users\\ann\\AppData\\Roaming",
       "C:\\Users\\ann\\AppData\\Roaming\\Quillbox\\quillbox.conf"},
      {"C:\\Users\\ann\\AppData\\Roaming\\",
       "C:\\Users\\ann\\AppData\\Roaming\\Quillbox\\quillbox.conf"},
      {"d:/profiles/ann", "d:/profiles/ann\\Quillbox\\quillbox.conf"},
      {"\\\\server\\profiles\\ann", "\\\\server\\profiles\\ann\\Quillbox\\quillbox.conf"},
      {"AppData\\Roaming", ""},  // relative: never read from the working folder
      {"\\Users\\ann", ""},      // relative to the current drive
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    // An unset variable gets no entry at all, so the last two cases stay distinct: one is present
    // but empty, the other absent.
    if (c.appData) {
      env["APPDATA"] = *c.appData;
    }
    EXPECT_EQ(ConfigFilePath(Sources(env)), c.path) << c.appData.value_or("(unset)");
  }
}

TEST(WindowsConfig, FileValuesAreReadAndTheEnvironmentWins) {
  const std::string path = "C:\\AppData\\Quillbox\\quillbox.conf";
  // The consumer key is given in both places and the timeout only in the file. One load thus shows
  // that the environment overrides value by value and does not switch the whole file off.
  auto sources = Sources({{"APPDATA", "C:\\AppData"}, {"QUILLBOX_CONSUMER_KEY", "from-env"}},
                         {{path, "consumer_key = from-file\nstall_timeout = 7\n"}});
  std::ostringstream errors;
  const Config config = LoadConfig(sources, errors);
  EXPECT_EQ(config.consumerKey, "from-env");
  EXPECT_EQ(config.stallTimeoutSeconds, 7);
  EXPECT_EQ(errors.str(), "");
}

TEST(WindowsConfig, WindowsAreShownWithoutADisplayVariableUnlessConsoleIsAsked) {
  std::ostringstream errors;
  EXPECT_EQ(LoadConfig(Sources({}), errors).ui, UiKind::kGtk);
  EXPECT_EQ(LoadConfig(Sources({{"QUILLBOX_UI", "console"}}), errors).ui, UiKind::kConsole);
}

TEST(WindowsConfig, TheRealFileIsReadThroughAWidePath) {
  test::TempDir dir;
  // The accented folder name shows that the path is converted from UTF-8 to UTF-16 on its way to
  // the system. Taken as bytes in another code page, it would name a folder that does not exist,
  // and the key would not be found.
  const auto folder = dir.Path() / L"\u00e9t\u00e9" / "Quillbox";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "quillbox.conf") << "consumer_key = wide\n";
  const std::string appData = ToUtf8(WideString((dir.Path() / L"\u00e9t\u00e9").u16string()));
  // Only the environment is replaced here; the file reader stays the process's own, so a real file
  // is opened. The lambda refers to appData, which must live until LoadConfig returns.
  auto sources = ProcessConfigSources();
  sources.environment = [&](const char* name) -> std::optional<std::string> {
    return std::string(name) == "APPDATA" ? std::optional(appData) : std::nullopt;
  };
  std::ostringstream errors;
  EXPECT_EQ(LoadConfig(sources, errors).consumerKey, "wide");
}

TEST(WindowsLocale, InterfaceLanguagesMapToTheNine) {
  // In most rows the low ten bits decide: 0x0407 and 0x0807 both leave 7. They are not enough in
  // every row: 0x0416 gives 1046 while 0x0816 falls back to 1033, and 0x0804 gives 4 while 0x0404
  // gives 3076. Values without a language of their own, zero included, give 1033.
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x0407, 7},    {0x0807, 7},    {0x040C, 12},   {0x0C0C, 12},   {0x0C0A, 10},
      {0x040A, 10},   {0x0410, 16},   {0x0416, 1046}, {0x0816, 1033}, {0x0804, 4},
      {0x1004, 4},    {0x0404, 3076}, {0x0C04, 3076}, {0x1404, 3076}, {0x0412, 18},
      {0x0409, 1033}, {0x0809, 1033}, {0x0411, 1033}, {0x0000, 1033},
  };
  for (const auto& [windows, expected] : cases) {
    EXPECT_EQ(LanguageIdForWindowsLanguage(windows), expected) << std::hex << windows;
  }
  const uint16_t own = PlatformLanguageId();
  // The machine's language is not known to the test, so only the agreement of the two functions is
  // checked.
  EXPECT_EQ(own, LanguageIdForWindowsLanguage(GetUserDefaultUILanguage()));
}

TEST(WindowsPathRules, FolderNamesAreOneComponent) {
  // Win32 drops trailing dots and spaces from a name, so "name." would reach "name" and ".. "
  // could act as "..". A colon marks a drive or a stream of a file. The last case needs its
  // explicit length, or the view would end at the NUL and hold only "a".
  const std::pair<WideView, bool> cases[] = {
      {u"Invoices", true},
      {u"2024 Q1", true},
      {u".hidden", true},
      {u"a.b", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"...", false},
      {u". .", false},
      {u".. ", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"\\", false},
      {u"C:", false},
      {u"C:x", false},
      {u"file:stream", false},
      {u"name.", false},
      {u"name ", false},
      {WideView(u"a\0b", 3), false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(IsOnePathComponent(name), expected) << ToUtf8(name);
  }
}

TEST(WindowsPathRules, RelativeFoldersStayBelowTheBase) {
  // The empty path is accepted and stands for the base itself. A ".." is refused wherever it
  // appears, even in "Scans/../x", which would still resolve to a place below the base; no
  // resolving is relied on. "C:Windows" has no leading separator but is relative to the current
  // folder of drive C, not to the base.
  const std::pair<WideView, bool> cases[] = {
      {u"", true},
      {u"Scans", true},
      {u"Scans/2024", true},
      {u"Scans\\2024", true},
      {u"Scans\\.\\2024", true},
      {u"Sc", true},
      {u"..", false},
      {u"..\\x", false},
      {u"Scans\\..\\..\\x", false},
      {u"Scans/../x", false},
      {u"Scans\\...\\x", false},
      {u"Scans\\.. \\x", false},
      {u"\\Windows", false},
      {u"/etc", false},
      {u"\\\\server\\share", false},
      {u"C:\\Windows", false},
      {u"C:Windows", false},
      {u"Scans\\file:stream", false},
  };
  for (const auto& [relative, expected] : cases) {
    EXPECT_EQ(StaysBelow(relative), expected) << ToUtf8(relative);
  }
  // Whichever separator comes last counts: in "a/b\c" the backslash is at index 3, and in "a\b/c"
  // the slash is.
  EXPECT_EQ(FindLastPathSeparator(u"a/b\\c"), 3u);
  EXPECT_EQ(FindLastPathSeparator(u"a\\b/c"), 3u);
  EXPECT_EQ(FindLastPathSeparator(u"abc"), WideView::npos);
}

// Paths hold wchar_t on Windows while the file system seam takes char16_t. The units have the same
// width but are distinct types, hence the conversion.
WideString Wide(const std::filesystem::path& path) {
  return WideString(path.u16string());
}

TEST(WindowsFileSystem, FoldersWithEitherSeparatorListAndOpen) {
  test::TempDir dir;
  FileSystem& files = SystemFileSystem();
  const WideString base = Wide(dir.Path());
  // The order matters: "Deeper" can be made only once "Sub" exists, because missing parents are
  // not created, as the "Missing\Child" case shows. Asking for a folder that exists already counts
  // as success.
  EXPECT_TRUE(files.MakeFolder(base + u"\\Sub"));
  EXPECT_TRUE(files.MakeFolder(base + u"/Sub/Deeper"));
  EXPECT_TRUE(files.MakeFolder(base + u"\\Sub"));  // there already
  EXPECT_FALSE(files.MakeFolder(base + u"\\Missing\\Child"));
  dir.WriteFile("Sub/a.pdf", "%PDF");
  EXPECT_FALSE(files.MakeFolder(base + u"\\Sub\\a.pdf"));  // a file is in the way

  const auto entries = files.ListFolder(base + u"/Sub");
  ASSERT_TRUE(entries.has_value());
  // A map makes the comparison independent of the order in which the system lists entries. Since
  // it must match exactly, "." and ".." may not appear in the listing either.
  std::map<WideString, EntryKind> kinds;
  for (const auto& entry : *entries) {
    kinds[entry.name] = entry.kind;
  }
  EXPECT_EQ(kinds, (std::map<WideString, EntryKind>{{u"Deeper", EntryKind::kFolder},
                                                    {u"a.pdf", EntryKind::kFile}}));
  // A folder that cannot be listed gives no value, which callers can tell from an empty folder.
  EXPECT_FALSE(files.ListFolder(base + u"\\Missing").has_value());
  EXPECT_THROW(files.OpenForReading(base + u"\\Sub"), FileError);
}

TEST(WindowsFileSystem, AFileOpenForReadingElsewhereCanBeRead) {
  test::TempDir dir;
  const auto path = dir.WriteFile("scan.pdf", "0123456789");
  // The host may still hold the scan open for reading.
  const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The other handle shares reading only, so this open works only if it asks for no write access
  // and itself shares reading with the handle already there.
  auto file = SystemFileSystem().OpenForReading(Wide(path));
  char buffer[4] = {};
  // Offset 6 of ten bytes leaves exactly four, "6789". Reading at offset 10, the end, gives 0 and
  // does not throw.
  EXPECT_EQ(file->ReadAt(6, buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->ReadAt(10, buffer, sizeof buffer), 0u);
  EXPECT_EQ(file->Identity().size, 10u);
  CloseHandle(other);
}

TEST(WindowsFileSystem, IdentityShowsAFileRewrittenInPlace) {
  test::TempDir dir;
  const auto path = dir.WriteFile("scan.pdf", "first");
  auto file = SystemFileSystem().OpenForReading(Wide(path));
  const FileIdentity before = file->Identity();
  EXPECT_EQ(before, file->Identity());
  // A second, separate open must give the same identity, so it has to describe the file and not
  // the handle.
  EXPECT_EQ(before, SystemFileSystem().OpenForReading(Wide(path))->Identity());
  {
    // Another writer may change the file, since only reading is ours.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The writer shares reading, which does not conflict with a reader, so the refusal expected
    // here rests on the share mode that the seam opened its file with.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer shares a file opened for reading only";
    if (writer != INVALID_HANDLE_VALUE) {
      CloseHandle(writer);
    }
  }
  // The reader has to be closed first. With it open the append would be refused, and an ofstream
  // reports that only through its state, so the file would silently stay as it was.
  file.reset();
  // Appending nine characters takes the size from 5 to 14, so the identities differ even if the
  // time stamps are too coarse to show the change.
  std::ofstream(path, std::ios::app) << " and more";
  EXPECT_NE(SystemFileSystem().OpenForReading(Wide(path))->Identity(), before);
}

TEST(WindowsFileSystem, LongPathsAreNotCutShort) {
  test::TempDir dir;
  FileSystem& files = SystemFileSystem();
  WideString path = Wide(dir.Path());
  const WideString part(60, u'd');
  for (int i = 0; i < 6; ++i) {  // well past MAX_PATH (260)
    // Each round adds 61 characters, so six add 366 and the path passes 300 however short the
    // temporary folder's own path is. Each level is the parent of the next, hence the ASSERT.
    path += u"\\" + part;
    ASSERT_TRUE(files.MakeFolder(path)) << path.size();
  }
  ASSERT_GT(path.size(), 300u);
  const WideString filePath = path + u"\\scan.pdf";
  const HANDLE handle =
      CreateFileW((L"\\\\?\\" + std::wstring(filePath.begin(), filePath.end())).c_str(),
                  GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(handle, "long", 4, &written, nullptr);
  // The handle was opened with share mode 0, so the read below would be refused while it is open.
  CloseHandle(handle);
  char buffer[8] = {};
  // Eight bytes are asked for and four exist: a read that reaches the end returns the shorter
  // count.
  EXPECT_EQ(files.OpenForReading(filePath)->ReadAt(0, buffer, sizeof buffer), 4u);
  const auto entries = files.ListFolder(path);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, u"scan.pdf");
}

TEST(WindowsDigests, Md5AndHmacSha1MatchTheirReferenceValues) {
  // RFC 1321 and RFC 2202.
  auto md5 = [](std::string_view bytes) {
    const Md5Digest digest = Md5Of(bytes);
    return util::LowerHex(digest);
  };
  EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // The digest must not depend on how the input is cut up, and an empty piece in the middle must
  // change nothing.
  Md5 pieces;
  pieces.Update("mess", 4);
  pieces.Update("", 0);
  pieces.Update("age digest", 10);
  const Md5Digest joined = pieces.Finish();
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(joined.data()), joined.size())),
            md5("message digest"));

  EXPECT_EQ(Hex(HmacSha1(std::string(20, '\x0b'), "Hi There")),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hex(HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // A key longer than the block is hashed first.
  EXPECT_EQ(Hex(HmacSha1(std::string(80, '\xaa'),
                         "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  // An empty key with an empty message must still give a full digest of 20 bytes.
  EXPECT_EQ(HmacSha1("", "").size(), 20u);
}

TEST(WindowsRandom, FillsWithBytesThatDiffer) {
  // Both buffers start as zeros, so a Fill that reports success without writing fails the
  // comparisons below. Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so the test
  // does not fail at random.
  std::string a(32, '\0');
  std::string b(32, '\0');
  ASSERT_TRUE(SystemRandom().Fill(a.data(), a.size()));
  ASSERT_TRUE(SystemRandom().Fill(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(32, '\0'));
  // Asking for no bytes succeeds even without a buffer.
  EXPECT_TRUE(SystemRandom().Fill(nullptr, 0));
}

TEST(WindowsOleStrings, TheSystemsStringsHaveTheLayoutHostsRelyOn) {
  // The explicit length keeps the NUL inside the text, which shows that the string is made by
  // count and not up to the first NUL.
  BSTR text = MakeHostString(WideView(u"a\0b", 3));
  ASSERT_NE(text, nullptr);
  uint32_t bytes = 0;
  // A BSTR points at its first character, and the four bytes before it hold the length in bytes
  // without the terminator: 3 units of 2 bytes give 6, while SysStringLen counts units and gives
  // 3.
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);
  // OLE treats a null BSTR as an empty string: freeing it does nothing and its length is 0.
  SysFreeString(nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

}  // namespace
}  // namespace quillbox::platform
