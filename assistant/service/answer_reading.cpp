// Reading the authority's answers into the answer record of CMyFun.
#include <json/json.h>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "assistant/markup/markup_doc.h"
#include "assistant/service/my_fun.h"
#include "platform/text.h"

namespace {

using Names = std::vector<std::string_view>;

// The fields ReadXmlAnswer stores for each answer key. The map is built once, on the first call,
// and every listed name has an entry in CMyFun::Field, whose result is dereferenced without a
// check.
const std::map<std::string_view, Names>& XmlKeys() {
  static const std::map<std::string_view, Names> keys = [] {
    // Shared by operateCert and downloadCert, which take the same fields.
    const Names downloadLike = {"code",     "msg",     "type",    "status", "lraInfo",
                                "signCert", "encCert", "onlyNum", "tips"};
    return std::map<std::string_view, Names>{
        {"checkCert", {"code", "msg", "type"}},
        {"checkCertStatus", {"code", "msg", "type", "tip"}},
        {"handleCert",
         {"code", "msg", "type", "status", "url", "lraInfo", "signCert", "encCert", "onlyNum",
          "tips"}},
        {"operateCert", downloadLike},
        {"downloadCert", downloadLike},
        {"installResult", {"code", "msg"}},
        {"unlockResult", {"code", "msg"}},
        {"checkPay", {"code", "msg", "type", "status"}},
        {"getCertType", {"code", "msg", "certType", "tips"}},
        {"downloadSeal",
         {"code", "msg", "sealName1", "sealName2", "sealName3", "sealName4", "sealName5", "seal1",
          "seal2", "seal3", "seal4", "seal5"}},
        {"certUnlockApply",
         {"code", "msg", "type", "status", "unlockNum", "phone", "url", "onlyNum"}},
        {"checkPhone", {"code", "msg", "type", "status", "SmsUniqued"}},
        {"verify", {"code", "msg", "type", "status", "unlockNum", "phone"}},
        {"unlockInfoCheck", {"code", "msg", "type", "status", "url"}},
    };
  }();
  return keys;
}

// The fields ReadJsonAnswer writes for each answer key. Every listed name must have an entry in
// CMyFun::Field, because the pointer it returns is dereferenced directly.
const std::map<std::string_view, Names>& JsonKeys() {
  static const std::map<std::string_view, Names> keys = {
      {"issueCert",
       {"code", "msg", "lraInfo", "signCert", "encCert", "entSeal", "frSeal", "frSign"}},
      {"issueCert2",
       {"code", "msg", "lraInfo", "signCert", "encCert", "sealName1", "sealName2", "sealName3",
        "sealImg1", "sealImg2", "sealImg3"}},
      {"installResult_new", {"code", "msg"}},
      {"getCertType_new", {"code", "msg", "certType"}},
      {"applycertnew", {"adminid", "applyid", "certid", "function", "uniqueId", "issueType"}},
  };
  return keys;
}

// The walk of the answer: every field two levels below the root, handed to
// `store` with its name and its text as it stands.
template <typename Store>
void WalkFields(CMarkupDoc& doc, Store store) {
  // Each EnterChild is matched by a ReturnToParent before the next FindChildElement at that level,
  // so the outer loop goes on among the root's children.
  while (doc.FindChildElement()) {
    doc.EnterChild();
    while (doc.FindChildElement()) {
      doc.EnterChild();
      store(doc.ElementName(), doc.ElementText());
      doc.ReturnToParent();
    }
    doc.ReturnToParent();
  }
}

}  // namespace

// The answer is returned as it stands when it converts to GBK whole. Otherwise it goes through GBK
// and back, which keeps only what GBK can hold.
std::string CMyFun::AsAnsiText(std::string_view answer) {
  std::string gbk;
  std::string utf8(answer);
  if (platform::text::Utf8ToGbk(utf8, gbk)) return utf8;
  return platform::text::FromGbk(platform::text::ToGbk(utf8));
}

// There is one shared record, created on first use, so each answer read overwrites fields that
// earlier answers left in it.
CMyFun& CMyFun::Instance() {
  static CMyFun instance;
  return instance;
}

// Maps a field name to its member through a pointer-to-member table built once. A name not in the
// table gives nullptr.
std::string* CMyFun::Field(std::string_view name) {
  static const std::map<std::string_view, std::string CMyFun::*> members = {
      {"code", &CMyFun::code},
      {"msg", &CMyFun::msg},
      {"type", &CMyFun::type},
      {"status", &CMyFun::status},
      {"url", &CMyFun::url},
      {"lraInfo", &CMyFun::lraInfo},
      {"signCert", &CMyFun::signCert},
      {"encCert", &CMyFun::encCert},
      {"onlyNum", &CMyFun::onlyNum},
      {"tips", &CMyFun::tips},
      {"tip", &CMyFun::tip},
      {"unlockNum", &CMyFun::unlockNum},
      {"phone", &CMyFun::phone},
      {"SmsUniqued", &CMyFun::SmsUniqued},
      {"certType", &CMyFun::certType},
      {"sealName1", &CMyFun::sealName1},
      {"sealName2", &CMyFun::sealName2},
      {"sealName3", &CMyFun::sealName3},
      {"sealName4", &CMyFun::sealName4},
      {"sealName5", &CMyFun::sealName5},
      {"seal1", &CMyFun::seal1},
      {"seal2", &CMyFun::seal2},
      {"seal3", &CMyFun::seal3},
      {"seal4", &CMyFun::seal4},
      {"seal5", &CMyFun::seal5},
      {"sealImg1", &CMyFun::sealImg1},
      {"sealImg2", &CMyFun::sealImg2},
      {"sealImg3", &CMyFun::sealImg3},
      {"entSeal", &CMyFun::entSeal},
      {"frSeal", &CMyFun::frSeal},
      {"frSign", &CMyFun::frSign},
      {"adminid", &CMyFun::adminid},
      {"applyid", &CMyFun::applyid},
      {"certid", &CMyFun::certid},
      {"function", &CMyFun::function},
      {"uniqueId", &CMyFun::uniqueId},
      {"issueType", &CMyFun::issueType},
  };
  auto it = members.find(name);
  return it == members.end() ? nullptr : &(this->*(it->second));
}

// The same lookup over the smaller set of unlock fields. Names outside it give nullptr, which
// ReadUnlockAnswer skips.
std::string* UnlockFields::Field(std::string_view name) {
  static const std::map<std::string_view, std::string UnlockFields::*> members = {
      {"code", &UnlockFields::code},
      {"msg", &UnlockFields::msg},
      {"type", &UnlockFields::type},
      {"status", &UnlockFields::status},
      {"onlyNum", &UnlockFields::onlyNum},
      {"unlockNum", &UnlockFields::unlockNum},
      {"phone", &UnlockFields::phone},
      {"url", &UnlockFields::url},
      {"SmsUniqued", &UnlockFields::SmsUniqued},
      {"certType", &UnlockFields::certType},
  };
  auto it = members.find(name);
  return it == members.end() ? nullptr : &(this->*(it->second));
}

// Only the fields listed for the key are stored, and a listed field absent from the answer keeps
// its earlier value. For an unknown key the text is still parsed and walked, but nothing changes.
void CMyFun::ReadXmlAnswer(std::string_view answerKey, std::string_view answer) {
  auto key = XmlKeys().find(answerKey);
  CMarkupDoc doc;
  doc.ParseText(AsAnsiText(answer));
  WalkFields(doc, [&](const std::string& name, std::string text) {
    // The key is checked per field rather than before the walk, so an unknown key stores nothing.
    if (key == XmlKeys().end()) return;
    for (std::string_view wanted : key->second)
      if (name == wanted) {
        *Field(name) = std::move(text);
        // A field that appears twice keeps the later text, since each match overwrites.
        return;
      }
  });
}

// Stores every field UnlockFields knows, whatever the answer's kind, from a document the caller
// has already loaded.
void CMyFun::ReadUnlockAnswer(CMarkupDoc& doc, UnlockFields& out) {
  WalkFields(doc, [&](const std::string& name, std::string text) {
    if (std::string* field = out.Field(name)) *field = std::move(text);
  });
}

// Unlike ReadXmlAnswer, every field listed for a known key is written, with the empty text when
// the field is missing.
void CMyFun::ReadJsonAnswer(std::string_view answerKey, std::string_view answer) {
  std::string text = AsAnsiText(answer);
  lraInfo.clear();
  signCert.clear();
  // These three are cleared before parsing, so a failed parse or an unknown key still leaves them
  // empty.
  encCert.clear();

  Json::CharReaderBuilder builder;
  // Accepts comments inside the JSON text.
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // The reader throws on a text nested deeper than it goes: such an answer
  // (or a page's job) is one that did not parse.
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const Json::Exception&) {
    parsed = false;
  }
  if (!parsed) return;

  auto key = JsonKeys().find(answerKey);
  // An unknown key changes only the three fields cleared above.
  if (key == JsonKeys().end()) return;
  for (std::string_view name : key->second) {
    std::string value;
    // Only strings are read; numbers, objects and a root that is not an
    // object give the empty text (the service sends strings). A field is a
    // zero-terminated text: an escaped zero ("\u0000") ends it there.
    if (root.isObject()) {
      // The name is passed as a begin and end pair, so it needs no terminating zero. The result is
      // null when the member is absent.
      const Json::Value* member = root.find(name.data(), name.data() + name.size());
      if (member && member->isString()) value = member->asCString();
    }
    *Field(name) = std::move(value);
  }
}
