// The privacy module's byte-level readers on their own: revision ends, the
// report's text cut, XMP properties, camera data, the JPEG segments that
// cleaning drops and the JPEG inside an image stream's filters.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>
#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/privacy/internal.h"
#include "pdf/privacy/privacy.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using namespace std::string_literals;

// The shortest whole file the revision tests build on. Joined copies stand for a file and its
// updates, so the ends expected below are sums of its size. The tests need it to stop at the
// marker and one newline, which the first assertion checks.
const std::string kOne = test::simple_pdf({test::PageSpec{100, 100, 0, "", ""}});

TEST(Revisions, EndsOfLoadableEarlierStatesOnly) {
  // simple_pdf ends with "%%EOF\n".
  ASSERT_TRUE(kOne.ends_with("%%EOF\n"));
  // Without the final newline the file stops on the marker itself, so each case can add its own
  // bytes after it. A newline directly behind the marker belongs to the revision, giving
  // kOne.size(), while with a space in between the revision ends at the marker, giving
  // bare.size().
  const std::string bare = kOne.substr(0, kOne.size() - 1);
  // The length of 11 covers the marker (5), CR LF (2), the three characters after it and a
  // newline, so the marker is wholly stream data. A catalog and a page stand before it, so only
  // its place in the stream rules it out.
  const std::string stream_marker =
      test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
                       "<< /Length 11 >>\nstream\n%%EOF\r\n% x\nendstream"});
  // Cross-references two bytes off, a slip readers repair: taken when the
  // update after it names them as its previous ones, not otherwise, and the
  // marker of a PDF held in a stream never (its catalog and page come first,
  // so a repaired prefix would have pages).
  const std::string off = test::shifted_xref_entries(kOne, 2);
  const std::string info = "<< /Title (Later) >>";
  // The inner file is complete and brings its own marker. The case using this expects
  // holder.size() alone, so the inner marker must add no end of its own.
  const std::string holder = test::shifted_xref_entries(
      test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                       "<< /Length " + std::to_string(kOne.size()) + " >>\nstream\n" + kOne + "endstream"}),
      2);
  // The ends are byte offsets from the start of the data, one for each earlier state. An empty
  // list means the file has no revision but its present one.
  struct Case {
    std::string name, data;
    std::vector<std::uint64_t> ends;
  };
  const Case cases[] = {
      {"single, nothing after", bare, {}},
      {"single, CR LF after", bare + "\r\n", {}},
      {"single, blanks after", bare + " \n \t\f", {}},
      {"saved, then updated", kOne + kOne, {kOne.size()}},
      {"marker, space, newline", bare + " \n" + kOne, {bare.size()}},
      {"junk after the last marker", kOne + "junk", {kOne.size()}},
      {"marker inside a stream", stream_marker, {}},
      {"no pages before the marker", "%PDF-1.4\n%%EOF\n" + kOne, {}},
      {"offsets off, then an update naming them", test::with_update(off, {{9, info}}), {off.size()}},
      {"offsets off, then a file of its own", off + kOne, {}},
      {"a PDF in a stream, the file updated", test::with_update(holder, {{9, info}}), {holder.size()}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_revisions(c.data), c.ends) << c.name;

  // A linearized file's first marker closes its first-page section; a file of
  // 1024 bytes or less is never taken as linearized.
  const auto with_catalog = [](const std::string& extra) {
    // The extra text goes into the first object, so it lies near the start of the file. The three
    // files below differ in nothing else.
    return test::build_pdf({"<< /Type /Catalog /Pages 2 0 R " + extra + " >>",
                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
  };
  // The 1100 characters alone carry a file past the 1024 bytes below which a linearization key is
  // ignored.
  const std::string pad = "/Pad (" + std::string(1100, 'x') + ")";
  const std::string large = with_catalog(pad);
  const std::string linearized = with_catalog("/Linearized 1 " + pad);
  const std::string small = with_catalog("/Linearized 1");
  // The 4 is the length of the "junk" added below: the whole input has to stay under the limit,
  // not just the file before it.
  ASSERT_LT(small.size() + 4, 1024u);
  // The same four trailing bytes make the first marker an earlier end in the plain large file and
  // in the small one, but not in the large file with the key.
  EXPECT_EQ(find_revisions(large + "junk"), std::vector<std::uint64_t>{large.size()});
  EXPECT_EQ(find_revisions(linearized + "junk"), std::vector<std::uint64_t>{});
  EXPECT_EQ(find_revisions(small + "junk"), std::vector<std::uint64_t>{small.size()});
  // Only ends among the first 65 markers count.
  std::string many;
  // Of the 70 markers, 69 have something after them, so without the limit there would be more than
  // 65 ends.
  for (int i = 0; i < 70; ++i) many += kOne;
  EXPECT_EQ(find_revisions(many).size(), 65u);
}

TEST(CollapseTruncate, CollapsesThenCuts) {
  EXPECT_EQ(collapse_truncate("  a \t\n b  ", 10), "a b");
  EXPECT_EQ(collapse_truncate("abc", 3), "abc");
  // The limit counts the text kept, not the ellipsis: a limit of 3 gives four characters here.
  // Text of exactly the limit, as above, gets no ellipsis.
  EXPECT_EQ(collapse_truncate("abcd", 3), "abc\u2026");
  // Characters are counted, not bytes: the three kept take five bytes in UTF-8. The no-break space
  // counts as a blank like the others.
  EXPECT_EQ(collapse_truncate("é\u00A0é é", 3), "é é\u2026");
  EXPECT_EQ(collapse_truncate(" \u3000 ", 3), "");
}

TEST(Xmp, PropertiesInBothFormsDecodedOnce) {
  // The list holds one pair for each value, so a property with several values repeats its name.
  // The second A is dropped as a duplicate, an item with an attribute is still read, and the
  // element left unclosed gives no pair.
  std::vector<std::pair<std::string, std::string>> pairs;
  read_xmp_fields(
      "<x pdf:Producer=\"P &amp;lt; 1\"/><xmpMM:DocumentID>uuid:1</xmpMM:DocumentID>"
      "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>A</rdf:li><rdf:li x='1'>B</rdf:li></rdf:Seq></dc:creator>"
      "<xmp:CreatorTool>unclosed",
      pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"producer", "P < 1"}, {"documentId", "uuid:1"}, {"creator", "A"}, {"creator", "B"}}));
}

// High byte first, as JPEG stores its lengths: 300 becomes 01 2C.
std::string u16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// The length counts its own two bytes but not the marker, so the payload "scan" is written with
// length 6. A payload above 65533 bytes would not fit the field.
std::string segment(unsigned marker, const std::string& payload) {
  return std::string{'\xFF', static_cast<char>(marker)} + u16(static_cast<unsigned>(payload.size() + 2)) + payload;
}
// Little-endian Exif with the given (tag, text) entries, texts after the directory.
std::string exif(const std::vector<std::pair<unsigned, std::string>>& entries) {
  // Low byte first, the reverse of u16, because the header written below declares "II" order.
  auto le16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto le32 = [&](unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  std::string dir = le16(static_cast<unsigned>(entries.size()));
  std::string texts;
  // Offsets count from the "II", not from the "Exif" prefix: 8 bytes of header, 2 for the entry
  // count, 12 for each entry and 4 for the next directory's offset. With two entries the texts
  // start at 38.
  unsigned text_at = 8 + 2 + 12 * static_cast<unsigned>(entries.size()) + 4;
  for (const auto& [tag, text] : entries) {
    dir += le16(tag) + le16(2) + le32(static_cast<unsigned>(text.size()));
    // A value of up to four bytes sits in the entry itself, padded with zeros, where a longer one
    // has its offset. "Cam" is stored in place with count 3, while "Make" with its zero takes five
    // bytes and goes after the directory.
    if (text.size() <= 4) {
      dir += text + std::string(4 - text.size(), '\0');
    } else {
      dir += le32(text_at + static_cast<unsigned>(texts.size()));
      texts += text;
    }
  }
  // The explicit length of 6 keeps the two zero bytes, at which a plain literal would end. The 8
  // places the directory right behind the header, and the closing zero says that no other
  // directory follows.
  return std::string("Exif\0\0", 6) + "II" + le16(42) + le32(8) + dir + le32(0) + texts;
}

TEST(JpegMetadata, CamerasAndPositions) {
  const std::string start = "\xFF\xD8";
  const std::string scan = segment(0xDA, "scan") + "data";
  struct Case {
    std::string name, jpeg;
    std::uint64_t exif, gps;
    std::vector<std::string> cameras;
  };
  // A model is reported without the make, which stands in only when there is no model. An Exif
  // segment too broken to read still counts as one, and nothing after the start of the scan is
  // looked at.
  const Case cases[] = {
      {"make and model",
       start + segment(0xE1, exif({{271, "Make\0"s}, {272, " Model  X\0\0"s}})) + scan,
       1,
       0,
       {"Model X"}},
      {"make alone", start + segment(0xE1, exif({{271, "Nik"}})) + scan, 1, 0, {"Nik"}},
      {"gps", start + segment(0xE1, exif({{34853, ""}, {272, "Cam"}})) + scan, 1, 1, {"Cam"}},
      {"broken tiff", start + segment(0xE1, "Exif\0\0II"s) + scan, 1, 0, {}},
      {"not exif", start + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>") + scan, 0, 0, {}},
      {"exif after the scan", start + scan + segment(0xE1, exif({{272, "Cam"}})), 0, 0, {}},
  };
  for (const Case& c : cases) {
    ipc::Report report;
    std::vector<std::string> cameras;
    read_jpeg_metadata(c.jpeg, report, cameras);
    EXPECT_EQ(report.images_exif, c.exif) << c.name;
    EXPECT_EQ(report.images_gps, c.gps) << c.name;
    EXPECT_EQ(cameras, c.cameras) << c.name;
  }
}

// TEM, a restart marker and fill bytes before the EXIF segment carry no
// length: read as segments, they hid the camera from the report and left it in
// the cleaned picture.
TEST(JpegMetadata, MarkersWithoutLengthBeforeTheCamera) {
  const std::string start = "\xFF\xD8";
  const std::string scan = segment(0xDA, "scan") + "data";
  const std::string app1 = segment(0xE1, exif({{272, "Cam"}}));
  for (const std::string& lone : {"\xFF\x01"s, "\xFF\xD3"s, "\xFF\xFF\xFF\x01"s}) {
    // Were the lone marker taken for a segment, the FF E0 after it would be read as a length of
    // 65504, far past the end of the data.
    const std::string jpeg = start + lone + segment(0xE0, "JFIF\0"s) + app1 + scan;
    ipc::Report report;
    std::vector<std::string> cameras;
    read_jpeg_metadata(jpeg, report, cameras);
    EXPECT_EQ(report.images_exif, 1u) << lone.size();
    EXPECT_EQ(cameras, std::vector<std::string>{"Cam"}) << lone.size();
    EXPECT_EQ(strip_jpeg_metadata(jpeg), start + lone + segment(0xE0, "JFIF\0"s) + scan) << lone.size();
  }
}

TEST(JpegMetadata, CleaningDropsAppOneAppThirteenAndComments) {
  const std::string start = "\xFF\xD8";
  const std::string kept = segment(0xE0, "JFIF\0"s) + segment(0xDB, "tables");
  // The stuffed FF 00 and the end marker have to come through untouched, since everything from the
  // scan on is copied and not parsed. The s suffix keeps the zero byte in the literal.
  const std::string scan = segment(0xDA, "scan") + "\xFF\x00 entropy \xFF\xD9"s;
  const std::string full =
      start + segment(0xE1, "Exif\0\0.."s) + kept + segment(0xED, "iptc") + segment(0xFE, "comment") + scan;
  EXPECT_EQ(strip_jpeg_metadata(full), start + kept + scan);
  EXPECT_EQ(strip_jpeg_metadata(start + kept + scan), std::nullopt) << "nothing to drop";
  // The comment segment could be dropped, but "junk" stands where a marker is due, so nothing is
  // returned instead of a picture cleaned halfway.
  EXPECT_EQ(strip_jpeg_metadata(start + segment(0xFE, "c") + "junk" + scan), std::nullopt) << "unparsable";
  // What the cleaning tells apart: something to drop, and whether the rest parses.
  const auto seen = strip_jpeg_segments(start + segment(0xFE, "c") + "junk" + scan);
  EXPECT_TRUE(seen.removed && !seen.parsed);
  const auto none = strip_jpeg_segments(start + kept + scan);
  EXPECT_TRUE(!none.removed && none.parsed);
  EXPECT_EQ(strip_jpeg_metadata(start + "\xFF\xFE\x00\x01"s + scan), std::nullopt) << "length below 2";
  EXPECT_EQ(strip_jpeg_metadata("\xFF"), std::nullopt);
}

std::string zlib_of(const std::string& data) {
  // Holds the room available going in and the bytes written coming out, which is why the string is
  // cut to it afterwards.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// Hexadecimal digits in lower case, two and a space for each byte.
std::string spaced_hex(const std::string& data) {
  std::string text;
  for (const char c : data) {
    // Where char is signed, a byte such as FF would be negative and shift to an index outside the
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    text += "0123456789abcdef"[byte >> 4U];
    text += "0123456789abcdef"[byte & 15U];
    text += ' ';
  }
  return text;
}

// The JPEG is read through the Flate, ASCIIHex and ASCII85 layers before it,
// as stored, and written back through the same; any other wrapping, or more
// than eight layers, is left alone, though still known for a JPEG.
TEST(JpegMetadata, TheJpegInsideAnImageStream) {
  const std::string jpeg = "\xFF\xD8" + segment(0xE1, exif({{272, "Cam"}})) + segment(0xDA, "scan") + "data";
  std::string nine_layers = jpeg;
  for (int i = 0; i < 9; ++i) nine_layers = zlib_of(nine_layers);
  struct Case {
    const char* name;
    // The filter and parameters are PDF source, parsed below. Empty parameters leave the key out
    // altogether.
    std::string data, filter, params;
    bool read;
    // Apart from whether the bytes can be reached: the image counts as a JPEG when DCTDecode is
    // the last filter listed, even if a layer before it cannot be undone.
    bool jpeg_image = true;
  };
  const Case cases[] = {
      {"stored", jpeg, "/DCTDecode", "", true},
      {"in an array of one", jpeg, "[/DCTDecode]", "", true},
      {"under Flate", zlib_of(jpeg), "[/FlateDecode /DCTDecode]", "", true},
      {"under Flate twice", zlib_of(zlib_of(jpeg)), "[/FlateDecode /FlateDecode /DCTDecode]", "", true},
      {"under Flate, parameters of nothing", zlib_of(jpeg), "[/FlateDecode /DCTDecode]", "[null null]", true},
      {"under Flate with a predictor", zlib_of(jpeg), "[/FlateDecode /DCTDecode]", "[<< /Predictor 12 >> null]", false},
      {"under ASCIIHex, spaced, without its end", spaced_hex(jpeg), "[/ASCIIHexDecode /DCTDecode]", "", true},
      {"under ASCIIHex over Flate", spaced_hex(zlib_of(jpeg)) + ">", "[/ASCIIHexDecode /FlateDecode /DCTDecode]", "",
       true},
      {"under nine layers", nine_layers,
       "[/FlateDecode /FlateDecode /FlateDecode /FlateDecode /FlateDecode /FlateDecode /FlateDecode /FlateDecode "
       "/FlateDecode /DCTDecode]",
       "", false},
      {"under another filter", jpeg, "[/LZWDecode /DCTDecode]", "", false},
      {"under ASCIIHex that is not", "FFD8 XY>", "[/ASCIIHexDecode /DCTDecode]", "", false},
      {"Flate over the JPEG's own", zlib_of(jpeg), "[/DCTDecode /FlateDecode]", "", false, false},
      {"not a JPEG", zlib_of(jpeg), "/FlateDecode", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPDF doc;
    doc.emptyPDF();
    // The data is stored as given. The filter set below only describes the layers already applied
    // to it, and encodes nothing.
    QPDFObjectHandle image = doc.newStream(c.data);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Filter", QPDFObjectHandle::parse(c.filter));
    if (!c.params.empty()) dict.replaceKey("/DecodeParms", QPDFObjectHandle::parse(c.params));
    EXPECT_EQ(is_jpeg_image(image), c.jpeg_image);
    const auto read = jpeg_of_image(image);
    EXPECT_EQ(read.has_value(), c.read);
    if (!read) continue;
    EXPECT_EQ(*read, jpeg);
    const auto stripped = strip_jpeg_metadata(*read);
    ASSERT_TRUE(stripped.has_value());
    replace_image_jpeg(image, *stripped);
    EXPECT_EQ(image.getDict().getKey("/Filter").unparse(), QPDFObjectHandle::parse(c.filter).unparse());
    // Compares the JPEG after decoding, not the stored bytes, so the layers may be packed
    // differently from before as long as they open to the cleaned picture.
    EXPECT_EQ(jpeg_of_image(image), stripped);
  }
}

}  // namespace
}  // namespace kavro::pdf
