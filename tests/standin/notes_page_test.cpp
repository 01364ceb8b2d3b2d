// The stand-in's page of received notes at its root address: what it
// lists, that every name a note sent is escaped, how resources are served,
// and, in headless Chromium, that the page shows and its pictures load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "standin_client.h"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kNoteStore[] = "/shard/s1/notestore";

// A 4 x 3 pixel RGB PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
    "\x00\x04\x00\x00\x00\x03\x08\x02\x00\x00\x00\x3b\x96\x39\x91\x00\x00\x00"
    "\x28\x49\x44\x41\x54\x78\xda\x0d\xc7\x41\x01\x00\x30\x10\xc2\xb0\x0a\x43"
    "\x09\x4a\x4e\x18\x22\x2a\x6b\xcb\x2f\x80\xc1\xc3\x21\xd4\xd4\xab\xeb\xcf"
    "\xcc\xbc\xb9\xf9\x00\x27\x4a\x11\xd1\x60\xbf\xc1\xc7\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82",
    97);

class NotesPageTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use client_ without
  // checking it for null.
  void SetUp() override {
    ASSERT_TRUE(standIn_.Started());
    client_ = standIn_.Client();
  }

  // ASSERT_TRUE may only be used in a function returning void, which is why this helper gives
  // nothing back. On a refusal it ends this helper with a fatal failure and prints the service's
  // own text, or "no reply" when no user exception came.
  void Create(const NoteSpec& note) {
    const auto reply = PostThrift(*client_, kNoteStore, EncodeCreateNote(kTestToken, note));
    ASSERT_TRUE(reply.note.has_value())
        << "the stand-in refused the note: "
        << (reply.userException ? reply.userException->text : "no reply");
  }

  // Asks for the page afresh on each call, so a test can compare it before and after a change on
  // disk. As it returns a value it has to use EXPECT, and a failed request yields an empty string
  // in which later searches find nothing.
  std::string Page() {
    const auto res = client_->Get("/");
    EXPECT_TRUE(res && res->status == 200);
    return res ? res->body : "";
  }

  fs::path StoredFile(const std::string& folder, const std::string& name) const {
    return standIn_.DataDir() / "notes" / folder / "resources" / name;
  }

  StandIn standIn_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(NotesPageTest, BeforeAnyNoteThePageSaysSoUnderItsOwnPolicy) {
  const auto res = client_->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THAT(res->get_header_value("Content-Security-Policy"), HasSubstr("script-src 'self'"));
  EXPECT_THAT(res->body, HasSubstr("No notes received yet."));
  EXPECT_THAT(res->body, HasSubstr("0 notes received"));
}

TEST_F(NotesPageTest, ListsEachNoteWithItsResourcesNewestFirst) {
  NoteSpec first;
  first.title = "Scans of 14 March";
  first.resources = {
      {.body = kPng, .mime = "image/png", .fileName = "letter.png"},
      {.body = "%PDF-1.4 two pages", .mime = "application/pdf", .fileName = "invoice.pdf"},
      {.body = std::string(3000, 'x'),
       .mime = "application/octet-stream",
       .fileName = "notes.tiff"},
  };
  Create(first);
  NoteSpec second;
  second.title = "Later scan";
  second.resources = {{.body = "%PDF-1.4", .fileName = "later.pdf"}};
  Create(second);

  const std::string page = Page();
  EXPECT_THAT(page, HasSubstr("2 notes received"));
  // The search includes the h2 tags, so a title that turns up elsewhere on the page is not taken
  // for the note's heading.
  const std::size_t later = page.find("<h2>Later scan</h2>");
  const std::size_t earlier = page.find("<h2>Scans of 14 March</h2>");
  // Both headings must exist before they are compared. npos is the largest size_t, so a missing
  // first note would pass the order check below, and substr(npos) would then throw.
  ASSERT_NE(earlier, std::string::npos);
  ASSERT_NE(later, std::string::npos);
  EXPECT_LT(later, earlier);

  // With the newest note on top, the first note comes last. Cutting from its heading leaves the
  // later note out, so the checks below can't be met by the wrong entry.
  const std::string note = page.substr(earlier);
  // Numbers follow the order of receipt, not the order on the page: the note listed second is
  // 0001.
  EXPECT_THAT(note, HasSubstr((standIn_.DataDir() / "notes" / "0001").string()));
  EXPECT_THAT(note, HasSubstr("notebook Scans"));
  // The time depends on the clock, so only its shape is checked: date, T, time and a closing Z for
  // UTC.
  EXPECT_TRUE(std::regex_search(
      note, std::regex(R"(Received <time datetime="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ">)")));
  // One row per resource: name, stored name, MIME type, size, MD5 state.
  EXPECT_THAT(
      note,
      HasSubstr("<td class=\"name\">letter.png</td><td><code>letter.png</code></td>"
                "<td class=\"mime\"><code>image/png</code></td><td class=\"size\">97 bytes</td>"
                "<td class=\"md5 ok\"><code>" +
                HexOf(Md5Raw(kPng)) + "</code>"));
  // 3000 / 1024 is 2.93, shown as 2.9 KB. The 97-byte picture above is under one KB and gets the
  // plain byte count alone.
  EXPECT_THAT(note, HasSubstr("<td class=\"size\">3000 bytes (2.9 KB)</td>"));
  EXPECT_THAT(note, HasSubstr("checked on receipt; the stored file matches"));
  // The picture is shown from the stand-in, the PDF linked, the rest offered
  // as a download.
  EXPECT_THAT(note, HasSubstr("<img class=\"scan\" src=\"/_standin/notes/0001/resources/1\""));
  EXPECT_THAT(note, HasSubstr("<a href=\"/_standin/notes/0001/resources/2\">Open invoice.pdf</a>"));
  EXPECT_THAT(note, HasSubstr("<a href=\"/_standin/notes/0001/resources/3\" download>Download "
                              "notes.tiff</a>"));
}

// Between them the title and file names hold the five characters that matter in HTML text and
// attributes: <, >, &, and both quotes. The checks cover the heading, the alt attribute, the link
// text and a name that tries to close its table cell.
TEST_F(NotesPageTest, EveryNameFromTheNoteIsEscaped) {
  NoteSpec note;
  note.title = "<b>Bold</b> & \"quoted\" 'title'";
  note.resources = {
      {.body = kPng, .mime = "image/png", .fileName = "<img src=x onerror=alert(1)>.png"},
      {.body = "%PDF-1.4", .mime = "application/pdf", .fileName = "a\"b'c&d.pdf"},
      {.body = "<script>alert(2)</script>", .mime = "text/html", .fileName = "</td><script>.html"},
  };
  Create(note);
  const std::string page = Page();
  EXPECT_THAT(page, HasSubstr("<h2>&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;quoted&quot; "
                              "&#39;title&#39;</h2>"));
  EXPECT_THAT(page, HasSubstr("alt=\"&lt;img src=x onerror=alert(1)&gt;.png\""));
  EXPECT_THAT(page, HasSubstr("Open a&quot;b&#39;c&amp;d.pdf"));
  EXPECT_THAT(page, HasSubstr("&lt;/td&gt;&lt;script&gt;.html"));
  // These are beginnings of the unescaped input, chosen to be longer than a bare tag name because
  // the page has img elements of its own. The last one comes from a resource's body, so it also
  // shows that contents don't leak into the list.
  for (const char* raw : {"<b>Bold", "<img src=x", "a\"b'c", "</td><script>", "<script>alert"}) {
    EXPECT_THAT(page, Not(HasSubstr(raw))) << raw;
  }
}

TEST_F(NotesPageTest, ServesResourcesByNumberPicturesInlineAndTheRestAsDownloads) {
  NoteSpec note;
  note.resources = {
      {.body = kPng, .mime = "image/png", .fileName = "page 1.png"},
      {.body = "%PDF-1.4 doc", .mime = "application/pdf", .fileName = "doc.pdf"},
      {.body = "<script>alert(1)</script>", .mime = "text/html", .fileName = "page.html"},
      {.body = "<svg onload=\"alert(1)\"/>", .mime = "image/svg+xml", .fileName = "logo.svg"},
  };
  Create(note);

  struct Case {
    int index;
    std::string type;
    std::string disposition;
    std::string body;
  };
  const std::vector<Case> cases = {
      {1, "image/png", "inline; filename*=UTF-8''page%201.png", kPng},
      {2, "application/pdf", "inline; filename*=UTF-8''doc.pdf", "%PDF-1.4 doc"},
      {3, "application/octet-stream", "attachment; filename*=UTF-8''page.html",
       "<script>alert(1)</script>"},
      {4, "application/octet-stream", "attachment; filename*=UTF-8''logo.svg",
       "<svg onload=\"alert(1)\"/>"},
  };
  for (const Case& c : cases) {
    // Resource numbers start at 1 and follow the order in the note, so index 3 is page.html.
    const auto res = client_->Get("/_standin/notes/0001/resources/" + std::to_string(c.index));
    ASSERT_TRUE(res) << c.index;
    EXPECT_EQ(res->status, 200) << c.index;
    EXPECT_EQ(res->body, c.body) << c.index;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.index;
    // The client decodes %XX in header values; the raw reply shows the bytes sent.
    const RawResult raw = RawExchange(standIn_.Port(), "GET /_standin/notes/0001/resources/" +
                                                           std::to_string(c.index) +
                                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                           "Connection: close\r\n\r\n");
    // The line breaks on both sides make this match the whole header line, so extra text after the
    // file name would fail.
    EXPECT_THAT(raw.bytes, HasSubstr("\r\nContent-Disposition: " + c.disposition + "\r\n"))
        << c.index;
    // nosniff is expected for the inline types too, so that a browser keeps to the declared type
    // instead of guessing one from the bytes.
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.index;
    if (c.type == "application/octet-stream") {
      EXPECT_THAT(res->get_header_value("Content-Security-Policy"), HasSubstr("sandbox"));
    }
  }

  // Only the numbers of stored notes and their resources are served.
  for (const char* path : {"/_standin/notes/0001/resources/0", "/_standin/notes/0001/resources/5",
                           "/_standin/notes/0002/resources/1", "/_standin/notes/1/resources/1",
                           "/_standin/notes/0001/resources/..%2f..%2fsummary.txt",
                           "/_standin/notes/0001/resources/page%201.png"}) {
    // The note has four resources, so 0 and 5 lie just outside the range. The others try a note
    // that was never created, a note number without its leading zeros, an encoded climb out of the
    // folder, and a file name in place of a number.
    const auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
  }
}

TEST_F(NotesPageTest, TheMd5StateFollowsTheStoredFile) {
  NoteSpec note;
  note.resources = {
      {.body = "%PDF-1.4 one", .mime = "application/pdf", .fileName = "one.pdf"},
      {.body = "%PDF-1.4 two", .mime = "application/pdf", .fileName = "two.pdf"},
  };
  Create(note);
  // A baseline: with both files untouched no row may be marked bad, so the states found further
  // down come from the changes made here.
  EXPECT_THAT(Page(), Not(HasSubstr("md5 bad")));

  // Same length, other bytes: only the digest can tell.
  std::ofstream(StoredFile("0001", "one.pdf"), std::ios::binary | std::ios::trunc)
      << "%PDF-1.4 One";
  // The temporary ofstream above is destroyed at the end of its statement, so the new bytes are
  // flushed and the file closed before the page is asked for again.
  fs::remove(StoredFile("0001", "two.pdf"));
  const std::string page = Page();
  EXPECT_THAT(page, HasSubstr("checked on receipt; the stored file differs now"));
  EXPECT_THAT(page, HasSubstr("checked on receipt; the stored file is missing now"));
  // two.pdf keeps its number 2 after its file is gone. The page still lists it, but asking for its
  // contents gives 404.
  const auto missing = client_->Get("/_standin/notes/0001/resources/2");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// ---- in a real browser ----

// The attributes of the <img> element whose src is `src`, as the DOM has them.
std::string ImageTag(const std::string& dom, const std::string& src) {
  // The closing quote is part of the search, so a src ending in resources/1 does not also match
  // one ending in resources/10.
  const std::size_t at = dom.find("src=\"" + src + "\"");
  if (at == std::string::npos) {
    return "";
  }
  // Searches backwards from the src for the nearest <img, so other attributes may stand before it.
  // An empty result means no such element, and the HasSubstr checks on it then fail.
  const std::size_t start = dom.rfind("<img", at);
  const std::size_t end = dom.find('>', at);
  return start == std::string::npos || end == std::string::npos
             ? ""
             : dom.substr(start, end - start + 1);
}

TEST_F(NotesPageTest, InHeadlessChromiumThePageListsTheNoteAndItsPictureLoads) {
  // The install script provides chromium; without it this test fails.
  ASSERT_TRUE(fs::exists("/usr/bin/chromium"))
      << "chromium is missing: run scripts/install-deps.sh";
  NoteSpec note;
  note.title = "Scanned in the browser test";
  note.resources = {
      {.body = kPng, .mime = "image/png", .fileName = "page.png"},
      // Digest and size are right, the picture is not: the page says so.
      {.body = "not a picture", .mime = "image/png", .fileName = "broken.png"},
      {.body = "%PDF-1.4", .mime = "application/pdf", .fileName = "doc.pdf"},
  };
  Create(note);

  // Gives the browser a profile directory of its own, so settings or cache from another run can't
  // affect the result.
  TempDir profile;
  // --dump-dom prints the document as it stands after loading, not the HTML that was sent, so
  // attributes set by script in the browser are visible in run.out.
  const RunResult run = RunChromium(standIn_.BaseUrl() + "/", "--dump-dom", profile.Path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("<h2>Scanned in the browser test</h2>"));
  EXPECT_THAT(run.out, HasSubstr("data-pictures-checked=\"yes\""));
  const std::string good = ImageTag(run.out, "/_standin/notes/0001/resources/1");
  EXPECT_THAT(good, HasSubstr("data-state=\"loaded\"")) << good;
  // 4 by 3 is the real size of kPng, so these two values show that the browser decoded the picture
  // and did not merely fetch it.
  EXPECT_THAT(good, HasSubstr("data-natural-width=\"4\"")) << good;
  EXPECT_THAT(good, HasSubstr("data-natural-height=\"3\"")) << good;
  EXPECT_THAT(run.out, HasSubstr("4 \xc3\x97 3 pixels"));
  const std::string broken = ImageTag(run.out, "/_standin/notes/0001/resources/2");
  EXPECT_THAT(broken, HasSubstr("data-state=\"broken\"")) << broken;
  EXPECT_THAT(run.out, HasSubstr("the picture did not load"));
  EXPECT_THAT(run.out, HasSubstr("Open doc.pdf"));
}

}  // namespace
}  // namespace quillbox::test
