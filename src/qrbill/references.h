// Payment references of the Swiss QR bill, also built by the application for
// the page's reference helper.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::qrbill {

// The decimal digits of `input` (anything else ignored), 1 to 26 of them,
// left-padded with zeros to 26 and followed by the modulo-10 recursive check
// digit: a 27-digit QR reference. None for no digit or more than 26.
std::optional<std::string> qr_reference(std::string_view input);

// ISO 11649: "RF", two check digits, then `input` without Unicode white space,
// which must hold 1 to 21 ASCII letters or digits. None otherwise.
std::optional<std::string> creditor_reference(std::string_view input);

// The modulo-10 recursive check digit of ASCII digits (anything else must not
// be passed), as a character.
char qr_check_digit(std::string_view digits);

// The ISO 7064 remainder modulo 97 of ASCII letters and digits read left to
// right, a letter counting 10 (A or a) to 35; used by IBANs and RF references.
int mod97(std::string_view text);

}  // namespace kavro::qrbill
