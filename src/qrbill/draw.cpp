#include "qrbill/draw.h"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/paper.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "fonts/winansi.h"
#include "pdf/fixed_number.h"
#include "qrbill/bill.h"

namespace kavro::qrbill {
namespace {

constexpr float kPointsPerMm = 72.0f / 25.4f;
constexpr float kMmPerPoint = 25.4f / 72.0f;
constexpr int kMaxVersion = 25;
// Readers that look for an alignment pattern by sliding a 5 x 5 module
// template around its expected place (zbar among them) take the white bars of
// the Swiss cross for a pattern one module off in these versions: the pattern
// lies under the cross at the code's centre while the bars span about two
// modules (9 to 13), or it lies two modules off the centre under a bar (22,
// 24). The bent sampling grid then loses the whole code, so the next version
// that holds the payload is taken instead (still at level M).
constexpr std::array<int, 7> kVersionsUnderCross{9, 10, 11, 12, 13, 22, 24};
constexpr const char* kLabelBill = "QR-facture";

struct Labels {
  const char* receipt;
  const char* payment_part;
  const char* account;
  const char* reference;
  const char* additional;
  const char* payable_by;
  const char* payable_by_blank;
  const char* currency;
  const char* amount;
  const char* acceptance;
  const char* separate;
};

constexpr Labels kEnglish{"Receipt",
                          "Payment part",
                          "Account / Payable to",
                          "Reference",
                          "Additional information",
                          "Payable by",
                          "Payable by (name/address)",
                          "Currency",
                          "Amount",
                          "Acceptance point",
                          "Separate before paying in"};
constexpr Labels kFrench{"Récépissé",
                         "Section paiement",
                         "Compte / Payable à",
                         "Référence",
                         "Informations supplémentaires",
                         "Payable par",
                         "Payable par (nom/adresse)",
                         "Monnaie",
                         "Montant",
                         "Point de dépôt",
                         "À détacher avant le versement"};
constexpr Labels kItalian{"Ricevuta",
                          "Sezione pagamento",
                          "Conto / Pagabile a",
                          "Riferimento",
                          "Informazioni supplementari",
                          "Pagabile da",
                          "Pagabile da (nome/indirizzo)",
                          "Valuta",
                          "Importo",
                          "Punto di accettazione",
                          "Da staccare prima del versamento"};
constexpr Labels kGerman{"Empfangsschein",
                         "Zahlteil",
                         "Konto / Zahlbar an",
                         "Referenz",
                         "Zusätzliche Informationen",
                         "Zahlbar durch",
                         "Zahlbar durch (Name/Adresse)",
                         "Währung",
                         "Betrag",
                         "Annahmestelle",
                         "Vor der Einzahlung abzutrennen"};

const Labels& labels_for(std::string_view lang) {
  if (lang == "de") return kGerman;
  if (lang == "it") return kItalian;
  if (lang == "fr") return kFrench;
  return kEnglish;
}

std::string num2(float value) { return pdf::fixed_number(value, 2); }
std::string num3(float value) { return pdf::fixed_number(value, 3); }

// Splits at Unicode white space.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Char next = base::decode_utf8(text, at);
    if (next.valid && base::is_white_space(next.code)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(at, next.length));
    }
    at += next.length;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::vector<std::string> display_address(const ipc::Address& a) {
  std::vector<std::string> lines;
  const auto add = [&](std::string line) {
    if (!line.empty()) lines.push_back(std::move(line));
  };
  add(a.name);
  add(std::string(base::trim_white_space(a.street + " " + a.number)));
  std::string town(base::trim_white_space(a.postcode + " " + a.town));
  if (!a.country.empty() && a.country != "CH" && a.country != "LI") town = a.country + "-" + town;
  add(std::move(town));
  return lines;
}

class Canvas {
 public:
  // `embedded`: every text in registry faces, else in the standard fonts.
  explicit Canvas(bool embedded) : embedded_(embedded) {}

  float width_pt(std::string_view text, bool bold, float size) const {
    if (embedded_) return pdf::glyph_text_width(text, std::nullopt, style(bold, size));
    return fonts::text_width(text, fonts::kFamilyHelvetica, bold, false, size);
  }

  // A text whose top-left lies at (x, y) mm from the area's top-left corner.
  void text(const char* font, std::string_view value, float size, float x, float y) {
    text_at(font, value, size, x * kPointsPerMm, (105.0f - y) * kPointsPerMm - 0.8f * size);
  }
  void text_at(const char* font, std::string_view value, float size, float x_pt, float y_pt) {
    if (embedded_) {
      pdf::emit_glyph_text(out_, subsets_, value, std::nullopt, style(std::string_view(font) == "QB", size), "0 0 0",
                           x_pt, y_pt);
      return;
    }
    if (!fonts::winansi_encodable(value)) beyond_winansi_ = true;
    out_ += "BT /";
    out_ += font;
    out_ += ' ' + size_text(size) + " Tf " + num2(x_pt) + ' ' + num2(y_pt) + " Td (";
    out_ += fonts::escape_literal_string(value);
    out_ += ") Tj ET\n";
  }

  // A heading and its value lines wrapped at words within `limit` mm.
  void field_block(float& y, std::string_view heading, const std::vector<std::string>& values, float heading_size,
                   float value_size, float x, float limit) {
    text("QB", heading, heading_size, x, y);
    y += (heading_size + 2) * kMmPerPoint;
    for (const std::string& value : values) {
      std::string line;
      const auto emit = [&] {
        text("QH", line, value_size, x, y);
        y += (value_size + 1) * kMmPerPoint;
        line.clear();
      };
      for (const std::string& word : fitting_pieces(words_of(value), value_size, limit)) {
        std::string candidate = line;
        if (!candidate.empty()) candidate += ' ';
        candidate += word;
        if (width_pt(candidate, false, value_size) / kPointsPerMm > limit && !line.empty()) {
          emit();
          line = word;
        } else {
          line = std::move(candidate);
        }
      }
      if (!line.empty()) emit();
    }
    y += value_size * kMmPerPoint;
  }

  // The four corner marks of an empty box whose top-left lies at (x, y) mm.
  void corner_marks(float x, float y, float w, float h) {
    const float x0 = x * kPointsPerMm;
    const float yt = (105.0f - y) * kPointsPerMm;
    const float x1 = x0 + w * kPointsPerMm;
    const float yb = yt - h * kPointsPerMm;
    const float a = 8.503937f;
    const std::array<std::array<float, 6>, 4> arms{{{x0, yt - a, x0, yt, x0 + a, yt},
                                                    {x1 - a, yt, x1, yt, x1, yt - a},
                                                    {x1, yb + a, x1, yb, x1 - a, yb},
                                                    {x0 + a, yb, x0, yb, x0, yb + a}}};
    out_ += "q 0.75 w 0 G";
    for (const auto& p : arms) {
      out_ += ' ' + num2(p[0]) + ' ' + num2(p[1]) + " m " + num2(p[2]) + ' ' + num2(p[3]) + " l " + num2(p[4]) + ' ' +
              num2(p[5]) + " l S";
    }
    out_ += " Q\n";
  }

  void raw(std::string_view operators) {
    out_ += operators;
    out_ += '\n';
  }

  // Drawn in the standard fonts, a text they cannot show.
  bool beyond_winansi() const { return beyond_winansi_; }

  pdf::GlyphDrawing finish() {
    if (!embedded_) return {std::move(out_), {}, {}};
    return pdf::finish_glyph_text(out_, subsets_);
  }

 private:
  static pdf::GlyphStyle style(bool bold, float size) { return {size, bold, false, fonts::kFamilyHelvetica}; }

  // Words wider than `limit` mm at `size` cut between characters: a whole
  // word would run across the QR code or off the page.
  std::vector<std::string> fitting_pieces(std::vector<std::string> words, float size, float limit) const {
    std::vector<std::string> pieces;
    for (std::string& word : words) {
      if (width_pt(word, false, size) / kPointsPerMm <= limit) {
        pieces.push_back(std::move(word));
        continue;
      }
      std::string piece;
      for (std::size_t at = 0; at < word.size();) {
        const std::size_t length = base::decode_utf8(word, at).length;
        const std::string_view next = std::string_view(word).substr(at, length);
        if (!piece.empty() && width_pt(piece + std::string(next), false, size) / kPointsPerMm > limit) {
          pieces.push_back(std::move(piece));
          piece.clear();
        }
        piece += next;
        at += length;
      }
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    return pieces;
  }

  static std::string size_text(float size) {
    std::string text = pdf::fixed_number(size, 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  }
  bool embedded_;
  bool beyond_winansi_ = false;
  fonts::FontSubsets subsets_;
  std::string out_;
};

void draw_qr_code(Canvas& canvas, const QrMatrix& qr) {
  const float m = 130.3937f / static_cast<float>(qr.size);
  std::string ops = "q 0 g";
  const auto dark = [&](int r, int c) {
    return qr.dark[static_cast<std::size_t>(r) * static_cast<std::size_t>(qr.size) + static_cast<std::size_t>(c)] != 0;
  };
  for (int r = 0; r < qr.size; ++r) {
    for (int c = 0; c < qr.size;) {
      if (!dark(r, c)) {
        ++c;
        continue;
      }
      const int c0 = c;
      while (c < qr.size && dark(r, c)) ++c;
      ops += ' ' + num3(189.92126f + static_cast<float>(c0) * m) + ' ' +
             num3(249.44882f - static_cast<float>(r + 1) * m) + ' ' + num3(static_cast<float>(c - c0) * m) + ' ' +
             num3(m) + " re";
    }
  }
  ops += " f";
  // The Swiss cross: a white 7 mm square, a black 6 mm one, two white bars.
  ops +=
      " 1 g 245.197 174.331 19.843 19.843 re f 0 g 246.614 175.748 17.008 17.008 re f"
      " 1 g 253.417 179.150 3.402 10.205 re f 250.016 182.551 10.205 3.402 re f Q";
  canvas.raw(ops);
}

// Steps shared by the two columns: the account, the reference and the payer.
struct Column {
  float x;
  float width;
  float heading;
  float value;
  float box_w;
  float box_h;
};

void draw_column(Canvas& canvas, float& y, const Column& col, const ipc::Bill& bill, const Labels& labels,
                 bool with_additional) {
  std::vector<std::string> account{format_grouped("IBAN", bill.iban)};
  for (auto& line : display_address(bill.creditor)) account.push_back(std::move(line));
  canvas.field_block(y, labels.account, account, col.heading, col.value, col.x, col.width);
  if (bill.ref_type != "NON" && !bill.reference.empty()) {
    canvas.field_block(y, labels.reference, {format_grouped(bill.ref_type, bill.reference)}, col.heading, col.value,
                       col.x, col.width);
  }
  if (with_additional) {
    std::vector<std::string> lines;
    if (!bill.message.empty()) lines.push_back(bill.message);
    if (!bill.bill_info.empty()) lines.push_back(bill.bill_info);
    if (!lines.empty()) canvas.field_block(y, labels.additional, lines, col.heading, col.value, col.x, col.width);
  }
  if (is_empty_address(bill.debtor)) {
    canvas.text("QB", labels.payable_by_blank, col.heading, col.x, y);
    canvas.corner_marks(col.x, y + (col.heading + 2) * kMmPerPoint, col.box_w, col.box_h);
  } else {
    canvas.field_block(y, labels.payable_by, display_address(bill.debtor), col.heading, col.value, col.x, col.width);
  }
}

}  // namespace

pdf::Result<QrMatrix> encode_qr(std::string_view bytes) {
  if (bytes.size() > 0x7FFFFFFF) return pdf::fail(ipc::EngineError::too_large(kLabelBill));
  using Code = std::unique_ptr<QRcode, decltype(&QRcode_free)>;
  Code code(nullptr, &QRcode_free);
  for (int at_least = 0;;) {
    code = Code(QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  at_least, QR_ECLEVEL_M),
                &QRcode_free);
    if (!code || code->version > kMaxVersion) return pdf::fail(ipc::EngineError::too_large(kLabelBill));
    if (std::ranges::find(kVersionsUnderCross, code->version) == kVersionsUnderCross.end()) break;
    at_least = code->version + 1;
  }
  QrMatrix matrix{code->width, {}, code->version};
  const auto count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
  matrix.dark.resize(count);
  for (std::size_t i = 0; i < count; ++i) matrix.dark[i] = code->data[i] & 1;
  return matrix;
}

std::string format_grouped(std::string_view ref_type, std::string_view value) {
  const std::string c = compact(value);
  std::string out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const bool space = ref_type == "QRR" ? (i == 2 || (i > 2 && (i - 2) % 5 == 0)) : (i > 0 && i % 4 == 0);
    if (space) out += ' ';
    out += c[i];
  }
  return out;
}

std::string format_amount(std::string_view amount) {
  const auto parsed = parse_amount(base::trim_white_space(amount));
  if (!parsed) return std::string(amount);
  std::string out;
  const std::string& units = parsed->units;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i > 0 && (units.size() - i) % 3 == 0) out += ' ';
    out += units[i];
  }
  return out + "." + parsed->cents;
}

namespace {

void draw_bill(Canvas& canvas, const ipc::Bill& bill, const Labels& labels, const QrMatrix& qr) {
  const std::string_view amount = base::trim_white_space(bill.amount);
  const std::string page_width = pdf::fixed_number(base::kA4Width2, 2);
  canvas.raw("q 1 g 0 0 " + page_width + " 297.64 re f Q");
  canvas.raw("q 0.5 w 0 G 0 297.64 m " + page_width + " 297.64 l S 175.75 0 m 175.75 297.64 l S Q");
  canvas.raw("BT /QZ 9 Tf 14.17 294.44 Td (\") Tj ET");
  canvas.raw("q 0 g BT /QZ 9 Tf 0 -1 1 0 172.55 283.46 Tm (\") Tj ET Q");
  canvas.text_at("QH", labels.separate, 7,
                 (static_cast<float>(base::kA4WidthPoints) - canvas.width_pt(labels.separate, false, 7)) / 2, 299.64f);

  // Receipt.
  canvas.text("QB", labels.receipt, 11, 5, 5);
  float y = 12;
  draw_column(canvas, y, {5, 52, 6, 8, 52, 20}, bill, labels, false);
  canvas.text("QB", labels.currency, 6, 5, 68);
  canvas.text("QB", labels.amount, 6, 22, 68);
  canvas.text("QH", bill.currency, 8, 5, 71);
  if (!amount.empty()) {
    canvas.text("QH", format_amount(bill.amount), 8, 22, 71);
  } else {
    canvas.corner_marks(27, 71, 30, 10);
  }
  canvas.text_at("QB", labels.acceptance, 6, 161.57481f - canvas.width_pt(labels.acceptance, true, 6), 60.40f);

  // Payment part.
  canvas.text("QB", labels.payment_part, 11, 67, 5);
  draw_qr_code(canvas, qr);
  canvas.text("QB", labels.currency, 8, 67, 68);
  canvas.text("QB", labels.amount, 8, 87, 68);
  canvas.text("QH", bill.currency, 10, 67, 72);
  if (!amount.empty()) {
    canvas.text("QH", format_amount(bill.amount), 10, 87, 72);
  } else {
    canvas.corner_marks(75, 72, 40, 15);
  }
  y = 5;
  draw_column(canvas, y, {118, 87, 8, 10, 65, 25}, bill, labels, true);

  const std::array<float, 2> alt_y{90.0f, 93.5f};
  for (std::size_t i = 0; i < bill.alt.size() && i < 2; ++i) {
    const std::string& entry = bill.alt[i];
    const std::size_t colon = entry.find(':');
    const std::string name = entry.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : entry.substr(colon + 1);
    canvas.text("QB", name + ":", 7, 67, alt_y[i]);
    canvas.text("QH", base::trim_white_space(value), 7, 67 + canvas.width_pt(name + ": ", true, 7) / kPointsPerMm,
                alt_y[i]);
  }
}

}  // namespace

pdf::Result<pdf::GlyphDrawing> draw_qr_bill(const ipc::Bill& bill, std::string_view lang) {
  auto qr = encode_qr(qr_bill_payload(bill));
  if (!qr) return std::unexpected(qr.error());
  const Labels& labels = labels_for(lang);
  Canvas standard(false);
  draw_bill(standard, bill, labels, *qr);
  if (!standard.beyond_winansi()) return standard.finish();
  // Texts in one face throughout, wrapped by its own widths.
  Canvas embedded(true);
  draw_bill(embedded, bill, labels, *qr);
  return embedded.finish();
}

}  // namespace kavro::qrbill
