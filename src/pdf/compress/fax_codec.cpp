/*
 * Turns a picture of one bit a sample into a CCITT Group 4 stream, coding rows by where their
 * colours change against the row above. encode_group4 unpacks a row to one byte a sample, finds
 * the changes with next_change and picks a pass, vertical or horizontal code; horizontal ones
 * write two runs through put_run, which draws on the run tables. One BitWriter takes the codes of
 * the whole picture, so rows join without byte alignment. The row just coded becomes the reference
 * for the next, so rows must go from the top down.
 */
#include "pdf/compress/fax_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kavro::pdf {
namespace {

// A code of the fax tables, written as its bits.
struct Code {
  // The code's value, right-aligned; the longest code here has 13 bits.
  std::uint16_t bits = 0;
  // Needed beside the value because leading zeros count: kPass and kHorizontal both hold 1 and
  // differ only in length, 4 against 3.
  std::uint8_t length = 0;
};

// Shifts in one bit a character: "011" goes 0, 1, 3 and ends with length 3.
constexpr Code code(const char* text) {
  Code out;
  for (; *text != '\0'; ++text) {
    out.bits = static_cast<std::uint16_t>((out.bits << 1) | (*text == '1' ? 1 : 0));
    ++out.length;
  }
  return out;
}

// Runs of 0 to 63 samples, white and black.
constexpr std::array<Code, 64> kWhiteRuns = {
    code("00110101"), code("000111"),   code("0111"),     code("1000"),     code("1011"),     code("1100"),
    code("1110"),     code("1111"),     code("10011"),    code("10100"),    code("00111"),    code("01000"),
    code("001000"),   code("000011"),   code("110100"),   code("110101"),   code("101010"),   code("101011"),
    code("0100111"),  code("0001100"),  code("0001000"),  code("0010111"),  code("0000011"),  code("0000100"),
    code("0101000"),  code("0101011"),  code("0010011"),  code("0100100"),  code("0011000"),  code("00000010"),
    code("00000011"), code("00011010"), code("00011011"), code("00010010"), code("00010011"), code("00010100"),
    code("00010101"), code("00010110"), code("00010111"), code("00101000"), code("00101001"), code("00101010"),
    code("00101011"), code("00101100"), code("00101101"), code("00000100"), code("00000101"), code("00001010"),
    code("00001011"), code("01010010"), code("01010011"), code("01010100"), code("01010101"), code("00100100"),
    code("00100101"), code("01011000"), code("01011001"), code("01011010"), code("01011011"), code("01001010"),
    code("01001011"), code("00110010"), code("00110011"), code("00110100"),
};
// The index is the run length itself; entry 0 serves empty runs and the rest of exact multiples of
// 64.
constexpr std::array<Code, 64> kBlackRuns = {
    code("0000110111"),   code("010"),          code("11"),           code("10"),           code("011"),
    code("0011"),         code("0010"),         code("00011"),        code("000101"),       code("000100"),
    code("0000100"),      code("0000101"),      code("0000111"),      code("00000100"),     code("00000111"),
    code("000011000"),    code("0000010111"),   code("0000011000"),   code("0000001000"),   code("00001100111"),
    code("00001101000"),  code("00001101100"),  code("00000110111"),  code("00000101000"),  code("00000010111"),
    code("00000011000"),  code("000011001010"), code("000011001011"), code("000011001100"), code("000011001101"),
    code("000001101000"), code("000001101001"), code("000001101010"), code("000001101011"), code("000011010010"),
    code("000011010011"), code("000011010100"), code("000011010101"), code("000011010110"), code("000011010111"),
    code("000001101100"), code("000001101101"), code("000011011010"), code("000011011011"), code("000001010100"),
    code("000001010101"), code("000001010110"), code("000001010111"), code("000001100100"), code("000001100101"),
    code("000001010010"), code("000001010011"), code("000000100100"), code("000000110111"), code("000000111000"),
    code("000000100111"), code("000000101000"), code("000001011000"), code("000001011001"), code("000000101011"),
    code("000000101100"), code("000001011010"), code("000001100110"), code("000001100111"),
};
// Runs of 64 to 1728 samples in steps of 64, white and black.
constexpr std::array<Code, 27> kWhiteLongRuns = {
    code("11011"),     code("10010"),     code("010111"),    code("0110111"),   code("00110110"),  code("00110111"),
    code("01100100"),  code("01100101"),  code("01101000"),  code("01100111"),  code("011001100"), code("011001101"),
    code("011010010"), code("011010011"), code("011010100"), code("011010101"), code("011010110"), code("011010111"),
    code("011011000"), code("011011001"), code("011011010"), code("011011011"), code("010011000"), code("010011001"),
    code("010011010"), code("011000"),    code("010011011"),
};
// Entry 0 stands for 64 samples and entry 26 for 1728: the index is the multiple of 64 less one.
constexpr std::array<Code, 27> kBlackLongRuns = {
    code("0000001111"),    code("000011001000"),  code("000011001001"),  code("000001011011"),  code("000000110011"),
    code("000000110100"),  code("000000110101"),  code("0000001101100"), code("0000001101101"), code("0000001001010"),
    code("0000001001011"), code("0000001001100"), code("0000001001101"), code("0000001110010"), code("0000001110011"),
    code("0000001110100"), code("0000001110101"), code("0000001110110"), code("0000001110111"), code("0000001010010"),
    code("0000001010011"), code("0000001010100"), code("0000001010101"), code("0000001011010"), code("0000001011011"),
    code("0000001100100"), code("0000001100101"),
};
// Runs of 1792 to 2560 samples in steps of 64, either colour.
constexpr std::array<Code, 13> kLongerRuns = {
    code("00000001000"),  code("00000001100"),  code("00000001101"),  code("000000010010"), code("000000010011"),
    code("000000010100"), code("000000010101"), code("000000010110"), code("000000010111"), code("000000011100"),
    code("000000011101"), code("000000011110"), code("000000011111"),
};

constexpr Code kPass = code("0001");
constexpr Code kHorizontal = code("001");
// A change this many samples left of the one above (-3) to right of it (3).
constexpr std::array<Code, 7> kVertical = {code("0000010"), code("000010"), code("010"),    code("1"),
                                           code("011"),     code("000011"), code("0000011")};
constexpr Code kEndOfLine = code("000000000001");

// Packs codes into bytes, first bit topmost. Fewer than eight bits wait in byte_ between calls,
// counted by filled_, and only finish brings them out.
class BitWriter {
 public:
  void put(Code c) {
    for (int bit = c.length - 1; bit >= 0; --bit) {
      byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((c.bits >> bit) & 1));
      if (++filled_ == 8) {
        out_ += static_cast<char>(byte_);
        byte_ = 0;
        filled_ = 0;
      }
    }
  }

  // The bits written, the last byte filled with zeros.
  std::string finish() {
    // Three pending bits 101 move up by five and become 10100000.
    if (filled_ > 0) out_ += static_cast<char>(byte_ << (8 - filled_));
    filled_ = 0;
    byte_ = 0;
    return std::move(out_);
  }

 private:
  std::string out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

// A run of `length` samples of one colour: codes of 2560 while more than
// the longest single code holds, then the code of its multiple of 64, then
// that of the rest.
void put_run(BitWriter& out, bool black, int length) {
  // 2623 samples need no split: 40 steps of 64 give the code of 2560, and 63 are left. 5200 takes
  // the code of 2560 twice, then 64, then 16.
  while (length >= 2560 + 64) {
    out.put(kLongerRuns.back());
    length -= 2560;
  }
  if (length >= 64) {
    const int step = length / 64;
    // From step 28 (1792 samples) both colours share kLongerRuns. The loop above leaves at most
    // 2623, so the step is at most 40 and the index at most 12.
    out.put(step > 27 ? kLongerRuns[static_cast<std::size_t>(step - 28)]
                      : (black ? kBlackLongRuns : kWhiteLongRuns)[static_cast<std::size_t>(step - 1)]);
    length %= 64;
  }
  // Written even when nothing is left, since a code below 64 is what tells a reader that the run
  // is over.
  out.put((black ? kBlackRuns : kWhiteRuns)[static_cast<std::size_t>(length)]);
}

// The first sample after `from` (-1: before the row) whose colour differs
// from the one before it, white before the row; `width` when none does.
int next_change(const std::vector<std::uint8_t>& row, int from, int width) {
  for (int x = from + 1; x < width; ++x) {
    if (row[static_cast<std::size_t>(x)] != (x == 0 ? 0 : row[static_cast<std::size_t>(x) - 1])) return x;
  }
  return width;
}

}  // namespace

std::string encode_group4(std::string_view rows, int width, int height) {
  BitWriter out;
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  // The row above the first is white. 1 is black here.
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width), 0), row(static_cast<std::size_t>(width), 0);
  for (int y = 0; y < height; ++y) {
    const auto* bits = reinterpret_cast<const unsigned char*>(rows.data()) + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // Bits are flipped here, from 1 for white to 1 for black, to match the white (0) start that
      // next_change assumes.
      row[static_cast<std::size_t>(x)] = ((bits[x / 8] >> (7 - x % 8)) & 1) == 0 ? 1 : 0;
    }
    // Starting before the row lets next_change report a change at sample 0, which a first black
    // sample is.
    int a0 = -1;
    std::uint8_t colour = 0;
    while (a0 < width) {
      const int a1 = next_change(row, a0, width);
      // The first change above, right of a0, to the other colour, and the
      // one after it.
      int b1 = next_change(above, a0, width);
      while (b1 < width && above[static_cast<std::size_t>(b1)] == colour) b1 = next_change(above, b1, width);
      // A change above into the current colour was passed over, since a1 is a change out of it; b1
      // and b2 therefore bound a run of the other colour.
      const int b2 = b1 < width ? next_change(above, b1, width) : width;
      // That run above ends before this row changes, so it has no counterpart here. The position
      // moves below its end and the colour stays.
      if (b2 < a1) {
        out.put(kPass);
        a0 = b2;
      } else if (const int shift = a1 - b1; std::abs(shift) <= 3) {
        // Equal rows cost one bit a change. At the end of a row a1 and b1 may both be the width:
        // shift 0, and the row is closed.
        out.put(kVertical[static_cast<std::size_t>(shift) + 3]);
        a0 = a1;
        colour ^= 1;
      } else {
        const int a2 = a1 < width ? next_change(row, a1, width) : width;
        out.put(kHorizontal);
        // The first run counts from sample 0, not from -1; a row that starts black gets a white
        // run of 0 here.
        put_run(out, colour == 1, a1 - (a0 < 0 ? 0 : a0));
        put_run(out, colour == 0, a2 - a1);
        // Two runs were written, so the colour is the same again and is not flipped.
        a0 = a2;
      }
    }
    // The old reference is overwritten in full by the next row's unpacking.
    above.swap(row);
  }
  // Two end-of-line codes in a row make the end-of-block code.
  out.put(kEndOfLine);
  out.put(kEndOfLine);
  return out.finish();
}

}  // namespace kavro::pdf
