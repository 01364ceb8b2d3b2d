// The platform's file system seam on a real temporary folder.
#include "platform/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileError;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Checks listing, folder making and reading against real files in a temporary folder, then checks
// the test double that fails on purpose. Each test builds its own folder with TempDir and
// std::filesystem, calls the file system through its interface with paths converted by Wide, and
// compares the answer with what is on disk. Nothing is shared between tests but the system object
// returned here.
platform::FileSystem& Files() {
  return platform::SystemFileSystem();
}

// The path's bytes are read as UTF-8, so this suits only paths whose names are UTF-8.
WideString Wide(const fs::path& path) {
  return FromUtf8(path.string());
}

// Gives the entries in the order the system lists them, so callers compare without regard to
// order. A failed listing is recorded with ADD_FAILURE because the ASSERT macros cannot be used in
// a function that returns a value.
std::vector<std::pair<WideString, EntryKind>> Listed(const fs::path& folder) {
  std::vector<std::pair<WideString, EntryKind>> listed;
  const auto entries = Files().ListFolder(Wide(folder));
  if (!entries) {
    ADD_FAILURE() << "cannot list " << folder;
    return listed;
  }
  for (const auto& entry : *entries) {
    listed.emplace_back(entry.name, entry.kind);
  }
  return listed;
}

TEST(FileSystemTest, AnEntrysKindIsThatOfWhatItNames) {
  test::TempDir dir;
  dir.WriteFile("a.pdf", "a");
  dir.WriteFile("Sub/inner.txt", "i");
  // The name is split in two because a hex escape takes in every hex digit that follows, and the
  // "be" of "ber" would become part of "\x9C".
  dir.WriteFile(
      "\xC3\x9C"
      "ber.pdf",
      "u");
  dir.WriteFile("bad\xFF.pdf", "not UTF-8");
  fs::create_directory_symlink(dir.Path() / "Sub", dir.Path() / "to-sub");
  fs::create_symlink(dir.Path() / "a.pdf", dir.Path() / "to-a");
  // This link has no target to take a kind from, yet it is listed, as a file, and not left out.
  fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling");
  fs::create_directory_symlink("/", dir.Path() / "to-root");

  const std::vector<std::pair<WideString, EntryKind>> expected = {
      {u"a.pdf", EntryKind::kFile},         {u"Sub", EntryKind::kFolder},
      {u"\u00dcber.pdf", EntryKind::kFile}, {u"to-sub", EntryKind::kFolder},
      {u"to-a", EntryKind::kFile},          {u"dangling", EntryKind::kFile},
      {u"to-root", EntryKind::kFolder},
  };
  // No "." or "..", and no name that is not UTF-8.
  EXPECT_THAT(Listed(dir.Path()), UnorderedElementsAreArray(expected));
  // A folder reached through a link lists as the folder itself.
  EXPECT_THAT(Listed(dir.Path() / "to-sub"),
              UnorderedElementsAreArray(
                  std::vector<std::pair<WideString, EntryKind>>{{u"inner.txt", EntryKind::kFile}}));
}

// Failure is an empty optional and not an empty list, so a caller can tell it from a folder with
// nothing in it.
TEST(FileSystemTest, WhatCannotBeListedGivesNothing) {
  test::TempDir dir;
  const auto file = dir.WriteFile("a.pdf", "a");
  EXPECT_FALSE(Files().ListFolder(Wide(dir.Path() / "missing")).has_value());
  EXPECT_FALSE(Files().ListFolder(Wide(file)).has_value());
}

TEST(FileSystemTest, MakeFolderIsTrueWhenAFolderIsThereAfterwards) {
  test::TempDir dir;
  const auto file = dir.WriteFile("a.pdf", "a");
  fs::create_directory(dir.Path() / "old");
  fs::create_directory_symlink(dir.Path() / "old", dir.Path() / "link");
  const struct {
    const char* what;
    fs::path path;
    bool made;
  } kCases[] = {
      {"new folder", dir.Path() / "new", true},
      {"folder made before", dir.Path() / "old", true},
      {"link to a folder", dir.Path() / "link", true},
      {"a file stands there", file, false},
      {"parent missing", dir.Path() / "none" / "new", false},
      {"below a file", file / "new", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files().MakeFolder(Wide(c.path)), c.made);
    // Checks the disk as well as the answer. is_directory follows links, so the link to a folder
    // counts, and the case with a missing parent shows that parents are not created.
    EXPECT_EQ(fs::is_directory(c.path), c.made);
  }
}

TEST(FileSystemTest, AnOpenFileReadsAtOffsetsAndTellsItsIdentity) {
  test::TempDir dir;
  const auto path = dir.WriteFile("a.pdf", "0123456789");
  const auto file = Files().OpenForReading(Wide(path));
  char buffer[16] = {};
  EXPECT_EQ(file->ReadAt(3, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  // Ten bytes less the offset 8 leaves 2, so a read near the end is short. Only those 2 bytes are
  // new in the buffer; "56" from the read before still follows them.
  EXPECT_EQ(file->ReadAt(8, buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  // Reading at the end or far past it gives 0 and is not an error.
  EXPECT_EQ(file->ReadAt(10, buffer, sizeof buffer), 0u);
  EXPECT_EQ(file->ReadAt(1000, buffer, sizeof buffer), 0u);

  const auto before = file->Identity();
  EXPECT_EQ(before.size, 10u);
  EXPECT_EQ(Files().OpenForReading(Wide(path))->Identity(), before) << "same file, same identity";
  // Grown: the open file shows the change.
  std::ofstream(path, std::ios::app) << "ab";
  // The temporary stream above closes at the end of its statement, so both bytes are in the file
  // by now.
  const auto grown = file->Identity();
  EXPECT_EQ(grown.size, 12u);
  EXPECT_NE(grown, before);
  // Replaced by another file under the same name: the open file is still
  // the old one, a new open shows another file.
  const auto other = dir.WriteFile("b.pdf", "0123456789ab");
  // The new file has the same 12 bytes as the grown one, so size cannot tell them apart and the
  // file id has to.
  fs::rename(other, path);
  EXPECT_EQ(file->Identity(), grown);
  EXPECT_NE(Files().OpenForReading(Wide(path))->Identity().fileId, grown.fileId);
}

TEST(FileSystemTest, WhatCannotBeOpenedIsAFileErrorNamingThePath) {
  test::TempDir dir;
  fs::create_directory(dir.Path() / "folder");
  // The folder matters because on Linux a plain open for reading succeeds on one.
  for (const auto& path : {dir.Path() / "missing.pdf", dir.Path() / "folder"}) {
    SCOPED_TRACE(path.string());
    try {
      Files().OpenForReading(Wide(path));
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test.
      ADD_FAILURE() << "opened";
    } catch (const FileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path.string()));
    }
  }
}

TEST(FileSystemTest, TheFaultyDoubleFailsTheFirstCallOfEachKindOnly) {
  test::TempDir dir;
  const auto path = dir.WriteFile("a.pdf", "a");
  test::FaultyFileSystem files;
  // Each kind of call has its own first failure, so the failed listing does not use up the one for
  // MakeFolder or OpenForReading.
  EXPECT_FALSE(files.ListFolder(Wide(dir.Path())).has_value());
  EXPECT_TRUE(files.ListFolder(Wide(dir.Path())).has_value());
  EXPECT_FALSE(files.MakeFolder(Wide(dir.Path() / "new")));
  // The failed call must leave the disk untouched, or the retry below would prove nothing.
  EXPECT_FALSE(fs::exists(dir.Path() / "new"));
  EXPECT_TRUE(files.MakeFolder(Wide(dir.Path() / "new")));
  EXPECT_THROW(files.OpenForReading(Wide(path)), FileError);
  EXPECT_EQ(files.OpenForReading(Wide(path))->Identity().size, 1u);
}

}  // namespace
}  // namespace quillbox
