// Records carried inside requests (and, for Bill, Address and ObjectRef,
// inside replies too). Field order is the declaration order of the protocol:
// the array form and every writer follow it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::ipc {

// Travels only as the array [num, gen]: num 12 with gen 0 is [12,0], never an object with keys.
struct ObjectRef {
  std::uint32_t num = 0;
  std::uint16_t gen = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

struct TextEdit {
  std::uint16_t page = 0;
  std::vector<std::uint32_t> ids;
  std::string text;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

struct Part {
  std::string path;
  std::string title;
  friend bool operator==(const Part&, const Part&) = default;
};

// Every key may be missing and then keeps the value given here, so these initialisers are part of
// the protocol.
struct Options {
  std::string title;
  std::string subtitle;
  std::string author;
  std::string date;
  bool toc = false;
  bool numbers = false;
  bool bookmarks = false;
  std::string lang;
  friend bool operator==(const Options&, const Options&) = default;
};

struct Decor {
  std::string kind;
  std::string text;
  std::string pos;
  float size = 0;
  std::string color;
  float opacity = 0;
  // A request without `start` keeps 1, while a missing `size` or `opacity` stays 0.
  std::uint32_t start = 1;
  bool skip_first = false;
  friend bool operator==(const Decor&, const Decor&) = default;
};

struct Item {
  std::string path;
  // On by default: an item sent with only its path is read with straighten true and rotate 0.
  bool straighten = true;
  std::uint16_t rotate = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Address {
  std::string kind;
  std::string name;
  std::string street;
  std::string number;
  std::string postcode;
  std::string town;
  std::string country;
  friend bool operator==(const Address&, const Address&) = default;
};

// Only iban, creditor, currency and ref_type must be present when read; the other six members may
// be missing.
struct Bill {
  std::string iban;
  // The key is required, but Address has no required field of its own, so an empty object
  // satisfies it.
  Address creditor;
  std::string amount;
  std::string currency;
  Address debtor;
  std::string ref_type;
  std::string reference;
  std::string message;
  std::string bill_info;
  std::vector<std::string> alt;
  friend bool operator==(const Bill&, const Bill&) = default;
};

}  // namespace kavro::ipc
