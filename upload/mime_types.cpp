/*
 * Picks a MIME type by scanning a constant table for the lower-cased text after the path's last
 * dot, with one generic type for whatever finds no match. No state is kept between calls.
 */
#include "upload/mime_types.h"

#include "util/ascii.h"

namespace quillbox::upload {

namespace {

struct MimeEntry {
  const char16_t* extension;
  const char16_t* type;
};

// Extensions must be written in lower case and without the dot, since only the path's side is
// lowered before the comparison.
constexpr MimeEntry kMimeTypes[] = {
    {u"csv", u"text/csv"},
    {u"tsv", u"text/tab-separated-values"},
    {u"tab", u"text/tab-separated-values"},
    {u"htm", u"text/html"},
    {u"html", u"text/html"},
    {u"doc", u"application/msword"},
    {u"ods", u"application/x-vnd.oasis.opendocument.spreadsheet"},
    {u"odt", u"application/vnd.oasis.opendocument.text"},
    {u"rtf", u"application/rtf"},
    {u"sxw", u"application/vnd.sun.xml.writer"},
    {u"txt", u"text/plain"},
    {u"log", u"text/plain"},
    {u"xls", u"application/vnd.ms-excel"},
    {u"ppt", u"application/vnd.ms-powerpoint"},
    {u"pps", u"application/vnd.ms-powerpoint"},
    {u"pdf", u"application/pdf"},
    {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"},
    {u"gif", u"image/gif"},
    {u"png", u"image/png"},
    {u"bmp", u"image/bmp"},
    {u"tif", u"image/tiff"},
    {u"wpd", u"application/wordperfect"},
    {u"xml", u"application/xml"},
    {u"opf", u"application/opf"},
    {u"css", u"text/css"},
    {u"xmp", u"application/rdf+xml"},
};

constexpr char16_t kUnknownType[] = u"application/octet-stream";

}  // namespace

WideString MimeTypeForPath(WideView path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == WideView::npos) {
    return kUnknownType;
  }
  // With a trailing dot, dot + 1 equals the length, for which substr gives an empty text and does
  // not throw. For "a.b\scan" the text is "b\scan", which matches no entry.
  const WideString extension = util::AsciiLowered(path.substr(dot + 1));
  for (const MimeEntry& entry : kMimeTypes) {
    if (extension == entry.extension) {
      return entry.type;
    }
  }
  return kUnknownType;
}

}  // namespace quillbox::upload
