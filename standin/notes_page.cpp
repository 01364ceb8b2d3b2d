/*
 * Builds the HTML page of received notes, along with its script and security policy. NotesPage
 * takes one snapshot of the stored notes and appends markup to a single string, newest note first,
 * with a table row and then a figure for each resource. The MIME helpers decide whether that
 * figure is a picture, a link that opens or a download. Style sheet, script and markup share class
 * names and data attributes, so a renamed one must change wherever it is used.
 */
#include "standin/notes_page.h"

#include <time.h>

#include <array>
#include <cstdio>

#include "standin/html.h"
#include "util/ascii.h"

namespace quillbox::standin {

namespace {

// "2024-03-14T08:42:05Z" and "2024-03-14 08:42:05 UTC".
std::pair<std::string, std::string> FormatTime(std::int64_t milliseconds) {
  // Integer division drops the milliseconds. gmtime_r fills the caller's own struct instead of a
  // shared static one, so pages can be built on several threads at once.
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char machine[32];
  char person[32];
  std::strftime(machine, sizeof machine, "%Y-%m-%dT%H:%M:%SZ", &parts);
  std::strftime(person, sizeof person, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return {machine, person};
}

// The exact count comes first and a rounded figure follows from 1024 bytes up: 1 gives "1 byte",
// 1536 gives "1536 bytes (1.5 KB)". The unit is chosen before rounding, so 1048575 still reads
// "(1024.0 KB)" and one byte more reads "(1.0 MB)".
std::string FormatSize(std::int64_t bytes) {
  std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes >= 1024) {
    char scaled[32];
    if (bytes >= 1024 * 1024) {
      std::snprintf(scaled, sizeof scaled, " (%.1f MB)", static_cast<double>(bytes) / 1048576.0);
    } else {
      std::snprintf(scaled, sizeof scaled, " (%.1f KB)", static_cast<double>(bytes) / 1024.0);
    }
    text += scaled;
  }
  return text;
}

// The ok or bad class colours the state text through kStyle. The switch has no default, so a
// compiler can warn when StoredState gains a value; the empty cell after it keeps the table row
// complete for a value outside the enumeration.
std::string Md5Cell(const StoredResource& resource, StoredState state) {
  std::string cell = "<code>" + HtmlEscape(resource.md5Hex) + "</code> ";
  switch (state) {
    case StoredState::kMatches:
      return "<td class=\"md5 ok\">" + cell +
             "<span class=\"state\">checked on receipt; the stored file matches</span></td>";
    case StoredState::kDiffers:
      return "<td class=\"md5 bad\">" + cell +
             "<span class=\"state\">checked on receipt; the stored file differs now</span></td>";
    case StoredState::kMissing:
      return "<td class=\"md5 bad\">" + cell +
             "<span class=\"state\">checked on receipt; the stored file is missing now</span></td>";
  }
  return "<td></td>";
}

// The name a person knows the resource by: the one the note sent, or the
// stored one when it sent none.
std::string DisplayName(const StoredResource& resource) {
  return resource.fileName.empty() ? resource.storedName : resource.fileName;
}

constexpr char kStyle[] = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 0; background: #eef0f3; color: #1d232b; }
header { background: #1c4e96; color: #fff; padding: 18px 32px; }
header h1 { margin: 0; font-size: 22px; }
header p { margin: 4px 0 0; opacity: .85; }
main { padding: 20px 32px; }
.empty { color: #555; font-style: italic; }
.note { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.15);
        padding: 16px 20px; margin-bottom: 22px; }
.note h2 { margin: 0 0 4px; font-size: 19px; }
.meta { margin: 0 0 12px; color: #555; }
table { border-collapse: collapse; width: 100%; margin-bottom: 14px; }
th, td { text-align: left; padding: 5px 8px; border-bottom: 1px solid #e2e5ea;
         vertical-align: top; }
th { font-size: 13px; color: #555; font-weight: 600; }
td.mime, td.size { white-space: nowrap; }
td.md5 code { font-size: 12px; }
td.ok .state { color: #17753a; }
td.bad .state { color: #b3261e; font-weight: 600; }
.scans { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
figure { margin: 0; background: #f6f7f9; border: 1px solid #dde1e6; border-radius: 6px;
         padding: 8px; max-width: 260px; }
figure img { display: block; max-width: 240px; max-height: 320px; background: #fff; }
figcaption { font-size: 13px; margin-top: 6px; word-break: break-word; }
.picture-state { display: block; color: #555; }
figure[data-state="broken"] { border-color: #b3261e; }
figure[data-state="broken"] .picture-state { color: #b3261e; font-weight: 600; }
figure.link { padding: 14px; }
figure.link a { font-weight: 600; word-break: break-word; }
)";

}  // namespace

const char kNotesScript[] =
    R"(// Marks each picture of the page as loaded or broken, so a scan that did
// not arrive whole shows at a glance.
function markPicture(img) {
  const loaded = img.complete && img.naturalWidth > 0;
  img.dataset.state = loaded ? 'loaded' : 'broken';
  img.dataset.naturalWidth = String(img.naturalWidth);
  img.dataset.naturalHeight = String(img.naturalHeight);
  const figure = img.closest('figure');
  const state = figure && figure.querySelector('.picture-state');
  if (figure) {
    figure.dataset.state = img.dataset.state;
  }
  if (state) {
    state.textContent = loaded ? img.naturalWidth + ' \u00d7 ' + img.naturalHeight + ' pixels'
                               : 'the picture did not load';
  }
}
window.addEventListener('load', function () {
  document.querySelectorAll('img.scan').forEach(markPicture);
  document.body.dataset.picturesChecked = 'yes';
});
)";

const char kNotesPagePolicy[] =
    "default-src 'none'; img-src 'self'; script-src 'self'; style-src 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// SVG is left out of the list because an SVG opened by itself can run script. A type added here is
// also shown inline, since ShownInline builds on this test.
bool IsPicture(std::string_view mime) {
  static constexpr std::array<std::string_view, 5> kPictures = {
      "image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp"};
  for (const auto picture : kPictures) {
    if (util::EqualsIgnoreAsciiCase(mime, picture)) {
      return true;
    }
  }
  return false;
}

bool ShownInline(std::string_view mime) {
  return IsPicture(mime) || util::EqualsIgnoreAsciiCase(mime, "application/pdf");
}

// The folder goes into the path without encoding, which suits the digit names that NoteStorage
// gives. The first resource of note 0001 has the path /_standin/notes/0001/resources/1.
std::string ResourcePath(const StoredNote& note, std::size_t index) {
  return "/_standin/notes/" + note.folder + "/resources/" + std::to_string(index);
}

std::string NotesPage(const NoteStorage& storage,
                      const std::map<std::string, std::string>& notebookNames) {
  // Notes returns a copy, so the count, the list and the resources below agree with each other
  // even when another thread stores a note meanwhile; that note appears on the next load.
  const std::vector<StoredNote> notes = storage.Notes();
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Received notes - Evernote stand-in</title>\n<style>" +
      std::string(kStyle) +
      "</style>\n<script src=\"/_standin/notes.js\" defer></script>\n</head>\n<body>\n"
      "<header><h1>Received notes</h1><p>";
  html += std::to_string(notes.size()) + (notes.size() == 1 ? " note" : " notes") +
          " received by this Evernote stand-in since it started, stored in <code>" +
          HtmlEscape(storage.NotesDir().string()) + "</code></p></header>\n<main>\n";
  if (notes.empty()) {
    html += "<p class=\"empty\">No notes received yet.</p>\n";
  }
  // Newest first: the note just sent is the one a person looks for.
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    const StoredNote& note = *it;
    const auto [machineTime, personTime] = FormatTime(note.receivedMilliseconds);
    const auto notebook = notebookNames.find(note.notebookGuid);
    // Text that came with the note passes through HtmlEscape before it joins the markup, and a new
    // field needs the same. The notebook's guid is shown when notebookNames has no entry for it.
    html += "<article class=\"note\" id=\"note-" + HtmlEscape(note.folder) + "\">\n<h2>" +
            HtmlEscape(note.title) + "</h2>\n<p class=\"meta\">Received <time datetime=\"" +
            machineTime + "\">" + personTime + "</time> &middot; folder <code>" +
            HtmlEscape((storage.NotesDir() / note.folder).string()) + "</code> &middot; notebook " +
            HtmlEscape(notebook != notebookNames.end() ? notebook->second : note.notebookGuid) +
            " &middot; " + std::to_string(note.resources.size()) +
            (note.resources.size() == 1 ? " resource" : " resources") + "</p>\n";
    if (!note.resources.empty()) {
      html +=
          "<table><thead><tr><th>File name</th><th>Stored as</th><th>MIME type</th>"
          "<th>Size</th><th>MD5</th></tr></thead>\n<tbody>\n";
      for (const StoredResource& resource : note.resources) {
        // Check reads the stored file again for each row, so the state is that of this page load,
        // and large resources make the page slower to build.
        html += "<tr><td class=\"name\">" + HtmlEscape(DisplayName(resource)) + "</td><td><code>" +
                HtmlEscape(resource.storedName) + "</code></td><td class=\"mime\"><code>" +
                HtmlEscape(resource.mime) + "</code></td><td class=\"size\">" +
                FormatSize(resource.size) + "</td>" +
                Md5Cell(resource, storage.Check(note, resource)) + "</tr>\n";
      }
      html += "</tbody></table>\n<div class=\"scans\">\n";
      for (std::size_t i = 0; i < note.resources.size(); ++i) {
        const StoredResource& resource = note.resources[i];
        const std::string name = HtmlEscape(DisplayName(resource));
        const std::string href = ResourcePath(note, i + 1);
        if (IsPicture(resource.mime)) {
          html += "<figure class=\"picture\"><a href=\"" + href + "\"><img class=\"scan\" src=\"" +
                  href + "\" alt=\"" + name + "\"></a><figcaption>" + name +
                  "<span class=\"picture-state\"></span></figcaption></figure>\n";
        } else if (ShownInline(resource.mime)) {
          // Pictures were taken by the branch above, so application/pdf is the one type left that
          // ShownInline accepts, and the caption can say PDF outright.
          html += "<figure class=\"link document\"><a href=\"" + href + "\">Open " + name +
                  "</a><figcaption>PDF, " + FormatSize(resource.size) + "</figcaption></figure>\n";
        } else {
          html += "<figure class=\"link file\"><a href=\"" + href + "\" download>Download " + name +
                  "</a><figcaption>" + HtmlEscape(resource.mime) + ", " +
                  FormatSize(resource.size) + "</figcaption></figure>\n";
        }
      }
      html += "</div>\n";
    }
    html += "</article>\n";
  }
  html += "</main>\n</body></html>\n";
  return html;
}

}  // namespace quillbox::standin
