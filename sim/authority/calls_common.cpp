/*
 * Shared helpers for the call handlers: reading form fields, building answers in the XML and JSON
 * families, picking the family from the path, and deriving issue settings from the world. Handlers
 * read their form through Call::Field and Call::Missing and answer through XmlReply or JsonReply.
 */
#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {

// Only the first entry of a name counts, so a repeated field's later values are ignored.
std::string Call::Field(const char* name) const {
  const FormEntry* e = FindField(form, name);
  return e ? e->value : std::string();
}

// A field that is present but empty counts as missing. The first such name in the list is the one
// returned.
const char* Call::Missing(std::initializer_list<const char*> names) const {
  for (const char* n : names)
    if (Field(n).empty()) return n;
  return nullptr;
}

HttpAnswer XmlReply(const std::string& code, const std::string& msg, const Fields& body) {
  HttpAnswer a;
  a.contentType = "text/xml;charset=UTF-8";
  a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><head><code>" + XmlEscape(code) +
           "</code><msg>" + XmlEscape(msg) + "</msg></head><body>";
  // Field names go in unescaped as element names; only their values are escaped.
  for (const auto& [name, value] : body)
    a.body += "<" + name + ">" + XmlEscape(value) + "</" + name + ">";
  a.body += "</body></response>\n";
  return a;
}

HttpAnswer JsonReply(const std::string& code, const std::string& msg, const Fields& members) {
  Json::Value v(Json::objectValue);
  v["code"] = code;
  v["msg"] = msg;
  for (const auto& [name, value] : members) v[name] = value;
  HttpAnswer a;
  a.contentType = "application/json;charset=UTF-8";
  a.body = ToJson(v);
  return a;
}

HttpAnswer FamilyAnswer(const std::string& path, const std::string& code, const std::string& msg) {
  // An .xml path answers in XML. /updateApi/checkUpdate gets rtnCode and rtnMsg in place of code
  // and msg. Any other path gets JSON code and msg.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".xml") == 0) return XmlReply(code, msg);
  if (path.find("/updateApi/checkUpdate") != std::string::npos) {
    HttpAnswer a = JsonReply(code, msg);
    Json::Value v(Json::objectValue);
    v["rtnCode"] = code;
    v["rtnMsg"] = msg;
    a.body = ToJson(v);
    return a;
  }
  return JsonReply(code, msg);
}

IssueSettings SettingsFor(const World& world, const Holder& holder) {
  IssueSettings s;
  s.lraKind = holder.lraKind;
  s.rsaSha256 = world.rsaSha256;
  // rsaFields is set only for the exact value "fields"; any other rsaEnvelope leaves it false.
  s.rsaFields = world.rsaEnvelope == "fields";
  return s;
}

}  // namespace authority
