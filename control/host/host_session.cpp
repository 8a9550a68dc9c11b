/*
 * Turns one JSON request into one JSON answer for the page controls held in pages_. Handle parses
 * strictly and checks the origin with IsTrustedOrigin. It then either opens or closes a page's
 * CQelmorCtrl, or resolves a member (by name through IdOfName, or by a given dispid) and calls
 * Invoke, GetProperty or PutProperty. ToVariant and FromVariant convert between JSON values and
 * dispatch variants, and StatusText turns status codes into error text. A page must send "open"
 * before any other operation finds its control.
 */
#include "control/host/host_session.h"

#include <json/json.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "control/host/framing.h"
#include "control/host/trusted_sites.h"
#include "control/qelmor_ids.h"

namespace qelmorhost {

namespace pd = platform::dispatch;

namespace {

Json::Value Answer(const Json::Value& id) {
  Json::Value a(Json::objectValue);
  a["id"] = id;
  return a;
}

std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// The code defaults to 0 for errors raised by the session itself rather than by a control status.
Json::Value Error(const Json::Value& id, const std::string& text, int code = 0) {
  Json::Value a = Answer(id);
  a["error"] = text;
  a["code"] = code;
  return a;
}

std::string StatusText(int rc) {
  switch (rc) {
    case pd::kMemberNotFound:
      return "the control has no such method or property";
    case pd::kUnknownName:
      return "the control has no member of that name";
    case pd::kBadParamCount:
      return "wrong number of arguments";
    case pd::kTypeMismatch:
      return "an argument of the wrong type";
    case qelmor::kSetNotSupported:
      return "the property cannot be set";
    default:
      return "the call failed";
  }
}

bool ToVariant(const Json::Value& v, pd::Variant& out) {
  switch (v.type()) {
    case Json::nullValue:
      out = pd::Variant();
      return true;
    case Json::booleanValue:
      out = pd::Variant(v.asBool());
      return true;
    case Json::stringValue:
      out = pd::Variant(v.asString());
      return true;
    case Json::intValue:
    case Json::uintValue:
      // Integers that fit int32 become Int32; larger ones such as 3000000000 become doubles
      // instead of wrapping.
      if (v.isInt()) {
        out = pd::Variant(static_cast<int32_t>(v.asInt()));
        return true;
      }
      out = pd::Variant(v.asDouble());
      return true;
    case Json::realValue: {
      double d = v.asDouble();
      // A whole-valued real within int32 range is passed as Int32, so 5.0 arrives as 5, while 5.5
      // or 1e12 stay double.
      if (std::floor(d) == d && d >= std::numeric_limits<int32_t>::min() &&
          d <= std::numeric_limits<int32_t>::max())
        out = pd::Variant(static_cast<int32_t>(d));
      else
        out = pd::Variant(d);
      return true;
    }
    // Arrays and objects have no variant form; the caller reports a type mismatch.
    default:
      return false;
  }
}

Json::Value FromVariant(const pd::Variant& v) {
  switch (v.type()) {
    case pd::Variant::Type::kEmpty:
      return Json::Value();
    case pd::Variant::Type::kInt32:
      return Json::Value(*v.ToInt32());
    case pd::Variant::Type::kBool:
      return Json::Value(*v.ToBool());
    case pd::Variant::Type::kDouble:
      return Json::Value(*v.ToDouble());
    case pd::Variant::Type::kString:
      return Json::Value(*v.ToString());
  }
  // Reached only for a type outside the listed cases; it gives JSON null.
  return Json::Value();
}

}  // namespace

std::string HostSession::ErrorAnswer(const std::string& text) {
  return Text(Error(Json::Value(), text));
}

std::string HostSession::Handle(const std::string& request) {
  Json::Value in;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // failIfExtra rejects text after the object, and rejectDupKeys refuses repeated keys, so one
  // message cannot carry two "origin" or "op" values.
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  std::string errors;
  std::istringstream stream(request);
  bool parsed = false;
  try {
    // An empty request is refused without parsing.
    parsed = !request.empty() && Json::parseFromStream(builder, stream, &in, &errors);
  } catch (const Json::Exception&) {
    // Nested deeper than the reader goes: a refused message, not the end
    // of the host (and of every page's control).
    parsed = false;
  }
  if (!parsed || !in.isObject()) return ErrorAnswer("the message is no JSON object");
  // The id is read before any other check, so even refused requests echo it; a missing id becomes
  // null.
  const Json::Value id = in.get("id", Json::Value());
  if (!in["page"].isString() || !in["op"].isString() || !in["origin"].isString())
    return Text(Error(id, "the message lacks its page, origin or operation"));
  const std::string page = in["page"].asString();
  const std::string op = in["op"].asString();
  const std::string origin = in["origin"].asString();

  // Nothing of an untrusted site reaches a control, the PIN cache or a key.
  if (!IsTrustedOrigin(origin))
    return Text(Error(id, "refused: " + origin + " is not a trusted site of this machine"));

  if (op == "open") {
    // Opening a page that is already open keeps its existing control and state; only a new page
    // counts toward kMaxPages.
    if (pages_.count(page) == 0) {
      if (pages_.size() >= kMaxPages) return Text(Error(id, "too many pages hold a control"));
      pages_[page] = std::make_unique<qelmor::CQelmorCtrl>();
    }
    Json::Value a = Answer(id);
    a["result"] = true;
    return Text(a);
  }
  if (op == "close") {
    // Closing a page that is not open still answers true; erase destroys the control of a page
    // that is.
    pages_.erase(page);
    Json::Value a = Answer(id);
    a["result"] = true;
    return Text(a);
  }
  auto found = pages_.find(page);
  if (found == pages_.end()) return Text(Error(id, "the page has no control open"));
  qelmor::CQelmorCtrl& ctrl = *found->second;

  int dispid = 0;
  // A name takes precedence over a dispid when both are present.
  if (in["name"].isString()) {
    int rc = ctrl.IdOfName(in["name"].asString(), dispid);
    if (rc != pd::kOk) return Text(Error(id, StatusText(rc) + ": " + in["name"].asString(), rc));
  } else if (in["dispid"].isInt()) {
    dispid = in["dispid"].asInt();
  } else {
    return Text(Error(id, "the message names no member"));
  }

  pd::Variant result;
  int rc = pd::kOk;
  if (op == "invoke") {
    const Json::Value& args = in["args"];
    // A missing "args" reads as null and gives an empty argument list.
    if (!args.isNull() && !args.isArray())
      return Text(Error(id, StatusText(pd::kTypeMismatch), pd::kTypeMismatch));
    std::vector<pd::Variant> values(args.size());
    for (Json::ArrayIndex i = 0; i < args.size(); ++i)
      if (!ToVariant(args[i], values[i]))
        return Text(Error(id, StatusText(pd::kTypeMismatch), pd::kTypeMismatch));
    rc = ctrl.Invoke(dispid, values, result);
  } else if (op == "get") {
    rc = ctrl.GetProperty(dispid, result);
  } else if (op == "put") {
    pd::Variant value;
    // A missing "value" reads as null and is passed as an empty variant.
    if (!ToVariant(in["value"], value))
      return Text(Error(id, StatusText(pd::kTypeMismatch), pd::kTypeMismatch));
    rc = ctrl.PutProperty(dispid, value);
  } else {
    return Text(Error(id, "unknown operation: " + op));
  }
  if (rc != pd::kOk) return Text(Error(id, StatusText(rc), rc));
  Json::Value a = Answer(id);
  a["result"] = FromVariant(result);
  std::string answer = Text(a);
  // The size is checked after serialising, because a long string result can push the answer past
  // kMaxOutgoing, which WriteFrame would refuse, ending the serving loop.
  if (answer.size() > kMaxOutgoing)
    return Text(Error(id, "the result is larger than the 1 MiB a browser takes from a host"));
  return answer;
}

}  // namespace qelmorhost
