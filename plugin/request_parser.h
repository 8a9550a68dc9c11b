// Turns a POST body into RequestParams. One parser exists for the process;
// its parameters are shared by both listeners, so callers hold the request
// lock (request_routing.h) while they parse, run the operation and answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugin/request_params.h"

class CRequestParser {
 public:
  static CRequestParser& Instance();

  // Fills Params() from `body`. Parts that name no known key are ignored; a
  // later part for the same field overwrites an earlier one.
  void Parse(std::string_view body);

  RequestParams& Params() { return params_; }

  // Through this the PIN dialog hands a typed PIN to the operation that
  // opened it.
  std::string& PasswordSlot() { return passwordSlot_; }

  // The cutting rule for bodies, also used for batch data with '#': the text
  // before each separator is a part; a trailing separator adds no empty part;
  // a text that starts with the separator is one part as a whole; separators
  // that follow one another count as one.
  static std::vector<std::string_view> Cut(std::string_view text, char separator);

  // The body as the debug log may show it: the value of every part that
  // can carry a PIN ("Pwd" anywhere in it, or "Passwd=") replaced by
  // "******", the rest byte for byte. A PIN never reaches the log.
  static std::string WithoutPins(std::string_view body);

 private:
  void ParsePart(std::string_view part);

  RequestParams params_;
  std::string passwordSlot_;
};
