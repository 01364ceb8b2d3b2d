// The MIME table: which part of a path is the extension, how it is folded,
// and what an extension outside the table gives.
#include "upload/mime_types.h"

#include <gtest/gtest.h>

namespace quillbox::upload {
namespace {

TEST(MimeTypeForPath, ChoosesByTheTextAfterTheLastDot) {
  const struct {
    const char16_t* path;
    const char16_t* type;
  } kCases[] = {
      // Every extension of the table.
      {u"a.csv", u"text/csv"},
      {u"a.tsv", u"text/tab-separated-values"},
      {u"a.tab", u"text/tab-separated-values"},
      {u"a.htm", u"text/html"},
      {u"a.html", u"text/html"},
      {u"a.doc", u"application/msword"},
      {u"x.ods", u"application/x-vnd.oasis.opendocument.spreadsheet"},
      {u"x.odt", u"application/vnd.oasis.opendocument.text"},
      {u"a.rtf", u"application/rtf"},
      {u"a.sxw", u"application/vnd.sun.xml.writer"},
      {u"a.txt", u"text/plain"},
      {u"a.log", u"text/plain"},
      {u"a.xls", u"application/vnd.ms-excel"},
      {u"a.ppt", u"application/vnd.ms-powerpoint"},
      {u"a.pps", u"application/vnd.ms-powerpoint"},
      {u"scan.pdf", u"application/pdf"},
      {u"a.jpg", u"image/jpeg"},
      {u"a.jpeg", u"image/jpeg"},
      {u"a.gif", u"image/gif"},
      {u"a.png", u"image/png"},
      {u"a.bmp", u"image/bmp"},
      {u"photo.tif", u"image/tiff"},
      {u"a.wpd", u"application/wordperfect"},
      {u"a.xml", u"application/xml"},
      {u"a.opf", u"application/opf"},
      {u"a.css", u"text/css"},
      {u"a.xmp", u"application/rdf+xml"},
      // Case folding, whole paths, bare extensions.
      {u"scan.PDF", u"application/pdf"},
      {u"photo.JpEg", u"image/jpeg"},
      {u"/home/me/Scans/page 1.PNG", u"image/png"},
      {u"/home/me/v1.2/page.Tif", u"image/tiff"},
      {u".pdf", u"application/pdf"},
      // Nothing in the table: the service's generic binary type.
      {u"photo.tiff", u"application/octet-stream"},
      {u"archive.tar.gz", u"application/octet-stream"},
      {u"/home/me/my.scans/page1", u"application/octet-stream"},
      {u"C:\\my.scans\\page1", u"application/octet-stream"},
      {u"scan.", u"application/octet-stream"},
      {u"scan", u"application/octet-stream"},
      {u"", u"application/octet-stream"},
      {u"a.pdf ", u"application/octet-stream"},
      {u"a.pd", u"application/octet-stream"},
      {u"a.pdfx", u"application/octet-stream"},
      // Only A-Z fold: a capital I with a dot (U+0130) and a full-width
      // letter are not ASCII letters.
      {u"a.G\u0130F", u"application/octet-stream"},
      {u"a.\uFF50df", u"application/octet-stream"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MimeTypeForPath(c.path), c.type) << ToUtf8(c.path);
  }
}

}  // namespace
}  // namespace quillbox::upload
