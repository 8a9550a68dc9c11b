// The keys that received a certificate through the issue page during this
// run of the assistant: "serial@seconds@" items, one per download, kept by
// the main window until the program ends. The online new application
// refuses a key listed here, so that one key is not given a second new
// certificate by mistake while the holder works through several
// applications.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class IssuedKeys {
 public:
  // Adds `serial` with the time (seconds since 1970) it got its
  // certificate. An empty serial is not recorded.
  void Add(const std::string& serial, std::int64_t seconds);
  // The time the key got its certificate, the last one when it is listed
  // more than once; nothing when it is not listed.
  std::optional<std::int64_t> Find(const std::string& serial) const;
  // The record as text: items separated by "@".
  const std::string& Text() const { return text_; }

  // The entry the issue page forms after a download: serial, "@", the time
  // stamp, "@".
  static std::string Entry(const std::string& serial, std::int64_t seconds);

 private:
  std::string text_;
};
