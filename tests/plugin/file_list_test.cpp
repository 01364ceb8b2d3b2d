#include "plugin/file_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "support/temp_dir.h"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

const WideString kEmptyListing = u"<FileList>\r\n</FileList>";

// One entry line of a listing: "Folder" or "File", and the name as written.
using Entry = std::pair<std::string, WideString>;

// The entry lines of a listing, after checking its frame and line ends.
std::vector<Entry> Entries(const WideString& listing) {
  std::vector<Entry> entries;
  const WideString head = u"<FileList>\r\n";
  const WideString tail = u"</FileList>";
  if (!listing.starts_with(head) || !listing.ends_with(tail)) {
    ADD_FAILURE() << "not a file list: " << ToUtf8(listing);
    return entries;
  }
  WideView body(listing);
  body = body.substr(head.size(), body.size() - head.size() - tail.size());
  while (!body.empty()) {
    const std::size_t end = body.find(u"\r\n");
    if (end == WideView::npos) {
      ADD_FAILURE() << "entry line without CRLF: " << ToUtf8(body);
      break;
    }
    const WideView line = body.substr(0, end);
    body.remove_prefix(end + 2);
    for (const char* kind : {"Folder", "File"}) {
      const WideString open = u"<" + Ascii(kind) + u" name=\"";
      if (line.starts_with(open) && line.ends_with(u"\"/>")) {
        entries.emplace_back(kind,
                             WideString(line.substr(open.size(), line.size() - open.size() - 3)));
        break;
      }
      if (std::string(kind) == "File") {
        ADD_FAILURE() << "not an entry line: " << ToUtf8(line);
      }
    }
  }
  return entries;
}

Entry FolderLine(WideView name) {
  return {"Folder", WideString(name)};
}
Entry FileLine(WideView name) {
  return {"File", WideString(name)};
}

class FileListTest : public ::testing::Test {
 protected:
  FileListTest() {
    dir_.WriteFile("a.pdf", "a");
    dir_.WriteFile("R&D.pdf", "r");
    dir_.WriteFile("Sub/inner.txt", "i");
    dir_.WriteFile("Scan.pdf", "s");
    base_ = FromUtf8(dir_.Path().string());
  }

  WideString List(WideView relative) const { return BuildFileList(Files(), base_, relative); }
  static platform::FileSystem& Files() { return platform::SystemFileSystem(); }

  test::TempDir dir_;
  WideString base_;
};

TEST_F(FileListTest, ListsTheBaseFolderWithItsOwnEntries) {
  EXPECT_THAT(Entries(List(u"")), UnorderedElementsAre(FolderLine(u"."), FolderLine(u".."),
                                                       FileLine(u"a.pdf"), FileLine(u"R&amp;D.pdf"),
                                                       FolderLine(u"Sub"), FileLine(u"Scan.pdf")));
}

TEST_F(FileListTest, RelativeFolderEndingInASeparatorListsThatFolder) {
  EXPECT_THAT(Entries(List(u"Sub/")),
              UnorderedElementsAre(FolderLine(u"."), FolderLine(u".."), FileLine(u"inner.txt")));
  EXPECT_THAT(Entries(List(u"./Sub/")),
              UnorderedElementsAre(FolderLine(u"."), FolderLine(u".."), FileLine(u"inner.txt")));
}

TEST_F(FileListTest, RelativeFolderWithoutSeparatorIsANamePrefix) {
  EXPECT_THAT(Entries(List(u"S")), UnorderedElementsAre(FolderLine(u"Sub"), FileLine(u"Scan.pdf")));
  EXPECT_THAT(Entries(List(u"Sub")), UnorderedElementsAre(FolderLine(u"Sub")));
  EXPECT_THAT(Entries(List(u"Sub/in")), UnorderedElementsAre(FileLine(u"inner.txt")));
  EXPECT_THAT(Entries(List(u".")), UnorderedElementsAre(FolderLine(u"."), FolderLine(u"..")));
  // The prefix is compared as written: letter case matters, and wildcard
  // characters are plain characters.
  EXPECT_EQ(List(u"s"), kEmptyListing);
  EXPECT_EQ(List(u"*"), kEmptyListing);
  EXPECT_EQ(List(u"?ub"), kEmptyListing);
  dir_.WriteFile("*star", "");
  EXPECT_THAT(Entries(List(u"*")), UnorderedElementsAre(FileLine(u"*star")));
}

TEST_F(FileListTest, LinksAreListedAsWhatTheyName) {
  fs::create_directory_symlink(dir_.Path() / "Sub", dir_.Path() / "link-to-sub");
  fs::create_symlink(dir_.Path() / "a.pdf", dir_.Path() / "link-to-a");
  fs::create_symlink(dir_.Path() / "missing", dir_.Path() / "dangling");
  EXPECT_THAT(Entries(List(u"link-")),
              UnorderedElementsAre(FolderLine(u"link-to-sub"), FileLine(u"link-to-a")));
  EXPECT_THAT(Entries(List(u"dangling")), UnorderedElementsAre(FileLine(u"dangling")));
  // A link inside the base folder is the user's own and is followed.
  EXPECT_THAT(Entries(List(u"link-to-sub/")),
              UnorderedElementsAre(FolderLine(u"."), FolderLine(u".."), FileLine(u"inner.txt")));
}

TEST_F(FileListTest, NamesAreEscapedAndThoseXmlCannotCarryAreLeftOut) {
  dir_.WriteFile("\xc3\xa9t\xc3\xa9 <\"x\">.pdf", "");
  dir_.WriteFile("tab\tand\rcr.pdf", "");
  dir_.WriteFile("ctl\x01x.pdf", "");
  dir_.WriteFile("esc\x1b[31m.pdf", "");
  dir_.WriteFile("bad\xff.pdf", "");
  dir_.WriteFile("nonchar\xef\xbf\xbe.pdf", "");  // U+FFFE
  EXPECT_THAT(Entries(List(u"\u00e9")),
              UnorderedElementsAre(FileLine(u"\u00e9t\u00e9 &lt;&quot;x&quot;&gt;.pdf")));
  EXPECT_THAT(Entries(List(u"tab")), UnorderedElementsAre(FileLine(u"tab&#9;and&#13;cr.pdf")));
  for (const WideView prefix : {u"ctl", u"esc", u"bad", u"nonchar"}) {
    SCOPED_TRACE(ToUtf8(prefix));
    EXPECT_EQ(List(prefix), kEmptyListing);
  }
  // The rest of the folder is listed, and the text is XML a parser reads.
  const WideString whole = List(u"");
  EXPECT_THAT(Entries(whole), ::testing::Contains(FileLine(u"a.pdf")));
  pugi::xml_document document;
  const std::string utf8 = ToUtf8(whole);
  EXPECT_TRUE(document.load_buffer(utf8.data(), utf8.size()));
  EXPECT_EQ(std::distance(document.child("FileList").children().begin(),
                          document.child("FileList").children().end()),
            Entries(whole).size());
}

TEST_F(FileListTest, LongPathsAreNotCutShort) {
  std::string relative;
  for (int i = 0; i < 30; ++i) {
    relative += "folder-with-a-long-name-" + std::to_string(i) + "/";
  }
  dir_.WriteFile(relative + "deep.pdf", "d");
  ASSERT_GT(base_.size() + relative.size(), 300u);
  EXPECT_THAT(Entries(List(FromUtf8(relative) + u"deep")),
              UnorderedElementsAre(FileLine(u"deep.pdf")));
}

// Everything that finds nothing, or that would leave the base folder, gives
// exactly the empty listing.
TEST_F(FileListTest, EmptyListings) {
  const struct {
    const char* what;
    WideString base;
    WideString relative;
  } kCases[] = {
      {"no match", base_, u"zzz"},
      {"folder that does not exist", base_, u"Missing/"},
      {"base folder that does not exist", base_ + u"/missing", u""},
      {"a file taken as folder", base_, u"a.pdf/"},
      {"parent folder", base_, u".."},
      {"parent folder listed", base_, u"../"},
      {"parent folder inside", base_, u"Sub/../"},
      {"parent folder as prefix part", base_, u"Sub/../S"},
      {"absolute folder", base_, u"/"},
      {"absolute folder with name", base_, u"/etc/"},
      {"NUL in the relative folder", base_, WideString(u"Sub/\0x", 6)},
      {"no base folder", u"", u""},
      {"no base folder, named folder", u"", u"etc/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildFileList(Files(), c.base, c.relative), kEmptyListing);
  }
}

}  // namespace
}  // namespace quillbox
