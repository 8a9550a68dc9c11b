#include "plugin/request_parser.h"

void RequestParams::ClearPerRequest() {
  label.clear();
  OldPwd.clear();
  Pwd.clear();
  Srcdata.clear();
  AuthType.clear();
  certType.clear();
  sealType.clear();
  certpem.clear();
  SerData.clear();
  SignNum.clear();
  BatchData.clear();
  KeyName.clear();
  KeyType.clear();
}

namespace {

// How the value of a part is taken once its key text has been found in it.
enum class Take {
  kAfterKey,        // the text after the key's length, counted from the part's start
  kSecondField,     // the text between the first '=' and the next '=' (or the end)
  kAfterEight,      // the text after the first 8 characters ("SerData=")
  kFirstCharAfter,  // one character after the key
  kTrueFlag,        // "true" in the four characters after the key
  kAfterKeyLines,   // after the key, with each backslash + 'n' made CR LF
};

struct KeyRule {
  std::string_view key;
  Take take;
  std::string RequestParams::*field;  // null for keyin
};

// Tested in this order against each part; the first key contained anywhere
// in the part decides. The order matters: "Pwd" comes before "Src",
// "sealType", "BatchData=" ..., so BatchData=xPwdy lands in Pwd.
const KeyRule kRules[] = {
    {"label", Take::kSecondField, &RequestParams::label},
    {"OldPwd=", Take::kAfterKey, &RequestParams::OldPwd},
    {"NewPwd=", Take::kAfterKey, &RequestParams::Pwd},
    {"Srcdata=", Take::kAfterKey, &RequestParams::Srcdata},
    {"Pwd", Take::kSecondField, &RequestParams::Pwd},
    {"AuthType=", Take::kAfterKey, &RequestParams::AuthType},
    {"SerData", Take::kAfterEight, &RequestParams::SerData},
    {"certtype=", Take::kFirstCharAfter, &RequestParams::certType},
    {"certType=", Take::kFirstCharAfter, &RequestParams::certType},
    {"sealType", Take::kSecondField, &RequestParams::sealType},
    {"szExOid", Take::kSecondField, &RequestParams::szExOid},
    {"Src", Take::kSecondField, &RequestParams::Srcdata},
    {"certpem=", Take::kAfterKey, &RequestParams::certpem},
    {"srcdata", Take::kSecondField, &RequestParams::Srcdata},
    {"AuthType", Take::kSecondField, &RequestParams::AuthType},
    {"keyin=", Take::kTrueFlag, nullptr},
    {"KeySN=", Take::kAfterKey, &RequestParams::KeySN},
    {"Passwd=", Take::kAfterKey, &RequestParams::Pwd},
    {"EncData=", Take::kAfterKeyLines, &RequestParams::EncData},
    {"SealType=", Take::kAfterKey, &RequestParams::sealType},
    {"SignNum=", Take::kAfterKey, &RequestParams::SignNum},
    {"KeyType=", Take::kSecondField, &RequestParams::KeyType},
    {"KeyName=", Take::kSecondField, &RequestParams::KeyName},
    {"BatchData=", Take::kSecondField, &RequestParams::BatchData},
};

std::string_view From(std::string_view part, size_t offset) {
  return offset < part.size() ? part.substr(offset) : std::string_view();
}

std::string SecondField(std::string_view part) {
  size_t first = part.find('=');
  if (first == std::string_view::npos) return {};
  size_t next = part.find('=', first + 1);
  size_t end = next == std::string_view::npos ? part.size() : next;
  return std::string(part.substr(first + 1, end - first - 1));
}

std::string WithLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out.append("\r\n");
      ++i;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

}  // namespace

CRequestParser& CRequestParser::Instance() {
  // Lives until the process ends; listener threads may still use it while
  // static objects are destroyed.
  static CRequestParser* parser = new CRequestParser();
  return *parser;
}

std::string CRequestParser::WithoutPins(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (true) {
    size_t amp = body.find('&');
    std::string_view part = body.substr(0, amp);
    size_t eq = part.find('=');
    bool pin = part.find("Pwd") != std::string_view::npos ||
               part.find("Passwd=") != std::string_view::npos;
    if (pin && eq != std::string_view::npos) {
      out.append(part.substr(0, eq + 1)).append("******");
    } else {
      out.append(part);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    body.remove_prefix(amp + 1);
  }
  return out;
}

std::vector<std::string_view> CRequestParser::Cut(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos || at == 0) {
      parts.push_back(text);
      break;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
    // Separators that follow one another count as one.
    while (!text.empty() && text.front() == separator) text.remove_prefix(1);
  }
  return parts;
}

void CRequestParser::Parse(std::string_view body) {
  // The body is handled as a C string: anything after a NUL byte is not part
  // of the form.
  size_t nul = body.find('\0');
  if (nul != std::string_view::npos) body = body.substr(0, nul);
  for (std::string_view part : Cut(body, '&')) ParsePart(part);
}

void CRequestParser::ParsePart(std::string_view part) {
  for (const KeyRule& rule : kRules) {
    if (part.find(rule.key) == std::string_view::npos) continue;
    switch (rule.take) {
      case Take::kAfterKey:
        params_.*rule.field = std::string(From(part, rule.key.size()));
        break;
      case Take::kSecondField:
        params_.*rule.field = SecondField(part);
        break;
      case Take::kAfterEight:
        params_.*rule.field = std::string(From(part, 8));
        break;
      case Take::kFirstCharAfter:
        params_.*rule.field = std::string(From(part, rule.key.size()).substr(0, 1));
        break;
      case Take::kTrueFlag:
        params_.keyin = From(part, rule.key.size()).substr(0, 4) == "true";
        break;
      case Take::kAfterKeyLines:
        params_.*rule.field = WithLineBreaks(From(part, rule.key.size()));
        break;
    }
    return;
  }
}
