// Included first into every file that uses qpdf, in the fuzz build only
// (fuzz/compile). qpdf's JSON holds a std::vector<JSON> in a class nested in
// JSON itself; in C++23 libstdc++'s vector destructor is constexpr, and clang
// defines constexpr functions as soon as they are named, there while JSON is
// still incomplete. Declared here as our own specialisation, the destructor
// is defined only once JSON is complete, and does what the library's does.
// Our own headers declare qpdf's classes where they only name them; one with
// a defaulted vector of object handles meets the same eager definition, so
// the handle's class comes complete before any of them.
#pragma once

#include <vector>

class JSON;

namespace std {
template <>
constexpr vector<JSON>::~vector() noexcept;
}  // namespace std

#include <qpdf/JSON.hh>

namespace std {
template <>
constexpr vector<JSON>::~vector() noexcept {
  clear();
}
}  // namespace std

#include <qpdf/QPDFObjectHandle.hh>
