/*
 * Builds the simulator's in-memory world from a JSON scenario and reports it back. LoadScenario
 * checks the member names, then hands each holder, order, licence, unlock, issue, application,
 * update and driver entry to its loader, which merges it into a copy of the world keyed by its
 * identifier. A bad value anywhere throws BadScenario, and the copy replaces the world only when
 * every entry and the cross-checks pass. The World lookups find records by key, certificate serial
 * or key serial, and DumpWorld turns the world into a JSON summary.
 */
#include "sim/authority/world.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "sim/authority/text_util.h"

namespace authority {
namespace {

// A scenario mistake, carried to LoadScenario's caller as its error text.
struct BadScenario : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every loader check goes through here, so the first failed rule ends the whole load with its
// message.
void Expect(bool ok, const std::string& what) {
  if (!ok) throw BadScenario(what);
}

std::string Str(const Json::Value& v, const char* name, const std::string& fallback = {}) {
  // A missing or null member gives the fallback; a number is accepted and turned into text, so
  // "lraKind": 4 reads as "4", while any other type throws.
  if (!v.isMember(name) || v[name].isNull()) return fallback;
  const Json::Value& m = v[name];
  if (m.isString()) return m.asString();
  Expect(m.isIntegral(), std::string("\"") + name + "\" must be a text");
  return m.asString();
}

bool Flag(const Json::Value& v, const char* name, bool fallback) {
  // Only true or false are taken; an absent member keeps the fallback, so a merged record keeps
  // its earlier flag.
  if (!v.isMember(name)) return fallback;
  Expect(v[name].isBool(), std::string("\"") + name + "\" must be true or false");
  return v[name].asBool();
}

std::string Required(const Json::Value& v, const char* name, const char* what) {
  std::string s = Str(v, name);
  // An empty text counts as absent, so "", null and a missing member all fail here.
  Expect(!s.empty(), std::string(what) + " without \"" + name + "\"");
  return s;
}

std::string OneOf(const Json::Value& v, const char* name,
                  std::initializer_list<const char*> allowed, const std::string& fallback) {
  // When the member is absent the fallback is checked like a given value, so it must itself be in
  // the list or the call throws.
  std::string s = Str(v, name, fallback);
  for (const char* a : allowed)
    if (s == a) return s;
  std::string list;
  // Builds the message's list, e.g. "one of SM2, RSA".
  for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
  throw BadScenario("\"" + std::string(name) + "\" must be one of " + list + ", not \"" + s + "\"");
}

// The items of a collection: an array of objects, or one object.
std::vector<Json::Value> Items(const Json::Value& v, const char* name) {
  // A lone object is taken as a one-item list and an absent member as an empty one; anything else,
  // or a list holding a non-object, throws.
  std::vector<Json::Value> out;
  if (!v.isMember(name)) return out;
  const Json::Value& c = v[name];
  if (c.isObject()) {
    out.push_back(c);
    return out;
  }
  Expect(c.isArray(), std::string("\"") + name + "\" must be a list of objects");
  for (const Json::Value& item : c) {
    Expect(item.isObject(), std::string("\"") + name + "\" must be a list of objects");
    out.push_back(item);
  }
  return out;
}

// File contents given as "text" (UTF-8) or "base64".
std::string Contents(const Json::Value& v, const char* what) {
  // "base64" wins over "text" when both are present; an empty or absent "text" gives no bytes.
  if (v.isMember("base64")) {
    std::string bytes;
    Expect(FromBase64(Str(v, "base64"), bytes), std::string(what) + ": \"base64\" is not Base64");
    return bytes;
  }
  return Str(v, "text");
}

std::string CertificateBytes(const std::string& text) {
  std::string body = text;
  // Twenty-seven is the length of the BEGIN marker. The body between the markers, or the whole
  // text when there is no marker, is stripped of all white space so line-broken PEM decodes as one
  // Base64 run.
  size_t begin = body.find("-----BEGIN CERTIFICATE-----");
  if (begin != std::string::npos) {
    size_t end = body.find("-----END CERTIFICATE-----", begin);
    body = body.substr(begin + 27, end == std::string::npos ? std::string::npos : end - begin - 27);
  }
  std::string clean;
  for (char c : body)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  std::string der;
  // A text that is not Base64 gives empty bytes, which LoadHolder reports as not a certificate.
  if (!FromBase64(clean, der)) return {};
  return der;
}

std::vector<Seal> Seals(const Json::Value& v) {
  std::vector<Seal> out;
  for (const Json::Value& s : Items(v, "seals")) {
    Seal seal;
    seal.name = Required(s, "name", "a seal");
    // A seal without "kind" is a company seal; any kind outside the three throws.
    seal.kind = OneOf(s, "kind", {"company", "legal", "signature"}, "company");
    seal.image = Str(s, "image");
    out.push_back(seal);
  }
  return out;
}

void LoadHolder(const Json::Value& v, World& w) {
  Holder h;
  h.id = Required(v, "id", "a holder");
  // Loaders merge: a record already in the world is copied first, and only the members this entry
  // gives override it, so a later scenario can change one field of an existing holder.
  auto old = w.holders.find(h.id);
  if (old != w.holders.end()) h = old->second;
  h.certType = OneOf(v, "certType", {"SM2", "RSA"}, h.certType);
  // A new holder without a subject gets "C=CN,CN=" plus its id, e.g. "C=CN,CN=h1".
  h.subject = Str(v, "subject", h.subject.empty() ? "C=CN,CN=" + h.id : h.subject);
  h.ukeySn = Str(v, "ukeySn", h.ukeySn);
  h.ukeyType = Str(v, "ukeyType", h.ukeyType);
  h.phone = Str(v, "phone", h.phone);
  h.checkTip = Str(v, "checkTip", h.checkTip);
  h.revoked = Flag(v, "revoked", h.revoked);
  // lraKind is read as text so both 4 and "4" are accepted, then stored as the number.
  std::string kind = Str(v, "lraKind", std::to_string(h.lraKind));
  Expect(kind == "4" || kind == "5", "\"lraKind\" must be 4 or 5");
  h.lraKind = kind == "4" ? 4 : 5;
  if (v.isMember("signCert")) {
    std::string der = CertificateBytes(Str(v, "signCert"));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances the pointer it is given, so it gets the local copy `p`; empty bytes skip
    // parsing and fail the check below.
    X509* x = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    Expect(x != nullptr, "holder " + h.id + ": \"signCert\" is not a certificate");
    h.signCertDer = der;
    h.signCertSn = CertSerial(x);
    h.certNotAfter = CertNotAfter(x);
    X509_free(x);
  }
  // A "signCertSn" or "certNotAfter" given beside "signCert" overrides the values read from the
  // certificate; the serial is normalised either way, so "00:ab" is stored as "AB".
  h.signCertSn = NormalSerial(Str(v, "signCertSn", h.signCertSn));
  h.certNotAfter = Str(v, "certNotAfter", h.certNotAfter);
  // Given seals replace the holder's whole list rather than adding to it.
  if (v.isMember("seals")) h.seals = Seals(v);
  w.holders[h.id] = h;
}

void LoadOrder(const Json::Value& v, World& w) {
  Order o;
  // Orders merge by onlyNum like holders; the holder they name is checked only after every
  // collection has loaded, in LoadScenario.
  o.onlyNum = Required(v, "onlyNum", "an order");
  auto old = w.orders.find(o.onlyNum);
  if (old != w.orders.end()) o = old->second;
  o.holder = Str(v, "holder", o.holder);
  o.business =
      OneOf(v, "business", {"certPostpone", "certUpdate", "sealUpdate", "download"}, o.business);
  o.type = OneOf(v, "type", {"postpone", "sign", "recover", "install"}, o.type);
  o.status = OneOf(v, "status", {"open", "issued", "done", "failed", "closed"}, o.status);
  o.tip = Str(v, "tip", o.tip);
  o.askSeals = Flag(v, "askSeals", o.askSeals);
  // The scenario member "pay" sets payRequired.
  o.payRequired = Flag(v, "pay", o.payRequired);
  o.paid = Flag(v, "paid", o.paid);
  o.amount = Str(v, "amount", o.amount);
  o.format = Flag(v, "format", o.format);
  o.deliverSeals = Flag(v, "deliverSeals", o.deliverSeals);
  w.orders[o.onlyNum] = o;
}

void LoadLicense(const Json::Value& v, World& w) {
  License l;
  l.license = Required(v, "license", "an authorization code");
  auto old = w.licenses.find(l.license);
  if (old != w.licenses.end()) l = old->second;
  l.holder = Str(v, "holder", l.holder);
  l.type = OneOf(v, "type", {"sign", "recover", "install", "postpone"}, l.type);
  l.twoStep = Flag(v, "twoStep", l.twoStep);
  l.format = Flag(v, "format", l.format);
  l.seals = Flag(v, "seals", l.seals);
  l.used = Flag(v, "used", l.used);
  w.licenses[l.license] = l;
}

void LoadUnlock(const Json::Value& v, World& w) {
  Unlock u;
  u.onlyNum = Required(v, "onlyNum", "an unlock request");
  auto old = w.unlocks.find(u.onlyNum);
  if (old != w.unlocks.end()) u = old->second;
  u.holder = Str(v, "holder", u.holder);
  u.mode = OneOf(v, "mode", {"unlock", "phone", "upload"}, u.mode);
  u.unlockNum = Str(v, "unlockNum", u.unlockNum);
  u.phone = Str(v, "phone", u.phone);
  u.activated = Flag(v, "activated", u.activated);
  u.autoActivate = Flag(v, "autoActivate", u.autoActivate);
  u.forgetPhone = OneOf(v, "forgetPhone", {"upload", "unlock"}, u.forgetPhone);
  u.smsCode = Str(v, "smsCode", u.smsCode);
  w.unlocks[u.onlyNum] = u;
}

void LoadIssue(const Json::Value& v, World& w) {
  IssueRecord r;
  r.certId = Required(v, "certId", "an issue record");
  auto old = w.issues.find(r.certId);
  if (old != w.issues.end()) r = old->second;
  r.adminId = Str(v, "adminId", r.adminId);
  r.holder = Str(v, "holder", r.holder);
  r.certType = OneOf(v, "certType", {"SM2", "RSA"}, r.certType);
  r.issueType = OneOf(v, "issueType", {"new", "update", "postpone"}, r.issueType);
  r.status = OneOf(v, "status", {"open", "issued", "done", "failed"}, r.status);
  w.issues[r.certId] = r;
}

void LoadApplication(const Json::Value& v, World& w) {
  Application a;
  a.uuid = Required(v, "uuid", "an application");
  auto old = w.applications.find(a.uuid);
  if (old != w.applications.end()) a = old->second;
  a.onlyNum = Str(v, "onlyNum", a.onlyNum);
  // onlyNum is required only for a new application; a merged one keeps its earlier code.
  Expect(!a.onlyNum.empty(), "application " + a.uuid + " without \"onlyNum\"");
  a.uniqueId = Str(v, "uniqueId", a.uniqueId);
  a.holder = Str(v, "holder", a.holder);
  a.certType = OneOf(v, "certType", {"SM2", "RSA"}, a.certType);
  a.status = OneOf(v, "status", {"open", "issued", "done", "failed"}, a.status);
  w.applications[a.uuid] = a;
}

void LoadUpdate(const Json::Value& v, World& w) {
  // Unlike the other loaders, an update is not merged: a version given again replaces the earlier
  // entry whole, files included.
  UpdateVersion u;
  u.version = Required(v, "version", "an update");
  u.xmlAddr = Str(v, "xmlAddr", u.xmlAddr);
  // xmlAddr must be one plain name, so a missing one fails too, since empty names are refused.
  Expect(IsPlainFileName(u.xmlAddr), "update " + u.version + ": bad \"xmlAddr\"");
  u.localPath = Str(v, "localPath", u.localPath);
  for (const Json::Value& f : Items(v, "files")) {
    UpdateFile file;
    file.fileName = Required(f, "fileName", "an update file");
    // A name that climbs out of its folder ("..\\x.dll") is kept: the
    // simulator only lists and serves it, and a world may model a broken
    // or hostile catalogue for the client to refuse.
    file.bytes = Contents(f, "an update file");
    u.files.push_back(file);
  }
  auto same = std::find_if(w.updates.begin(), w.updates.end(),
                           [&](const UpdateVersion& x) { return x.version == u.version; });
  if (same != w.updates.end())
    *same = u;
  else
    w.updates.push_back(u);
}

void LoadDriver(const Json::Value& v, World& w) {
  // Drivers are keyed by version, folder and file name together, and as with updates a repeated
  // key replaces the entry whole.
  DriverFile d;
  d.version = Required(v, "version", "a driver file");
  d.folder = Str(v, "folder");
  d.fileName = Required(v, "fileName", "a driver file");
  d.localPath = Str(v, "localPath", d.localPath);
  // The folder may be empty; every given name must be plain, so none carries a separator, drive
  // colon or dot name.
  Expect(IsPlainFileName(d.fileName) && (d.folder.empty() || IsPlainFileName(d.folder)) &&
             IsPlainFileName(d.version),
         "driver file " + d.fileName + ": names must be plain file names");
  d.bytes = Contents(v, "a driver file");
  auto same = std::find_if(w.drivers.begin(), w.drivers.end(), [&](const DriverFile& x) {
    return x.version == d.version && x.folder == d.folder && x.fileName == d.fileName;
  });
  if (same != w.drivers.end())
    *same = d;
  else
    w.drivers.push_back(d);
}

template <typename Map>
void CheckHolders(const World& w, const Map& map, const char* what) {
  // An empty holder is allowed; otherwise the named holder must exist in the merged world.
  for (const auto& [key, item] : map)
    Expect(item.holder.empty() || w.holders.count(item.holder),
           std::string(what) + " " + key + " names an unknown holder \"" + item.holder + "\"");
}

Json::Value SealsJson(const std::vector<Seal>& seals) {
  Json::Value list(Json::arrayValue);
  for (const Seal& s : seals) {
    Json::Value v;
    v["name"] = s.name;
    v["kind"] = s.kind;
    // Only whether an image exists is reported, not its contents.
    v["hasImage"] = !s.image.empty();
    list.append(v);
  }
  return list;
}

Json::Value IssuedJson(const Issued& i) {
  Json::Value v(Json::objectValue);
  // A record with no sign certificate dumps as an empty object.
  if (i.signCert.empty()) return v;
  v["serial"] = i.serial;
  v["notAfter"] = i.notAfter;
  v["signCert"] = i.signCert;
  v["encCert"] = i.encCert;
  v["lraInfo"] = i.lraInfo;
  v["reported"] = i.reported;
  return v;
}

}  // namespace

Holder* World::HolderByCert(const std::string& signCertSn) {
  // The query is normalised like the stored serials, so "00:1a:2b" finds a holder stored as
  // "1A2B"; an empty serial finds none.
  std::string sn = NormalSerial(signCertSn);
  if (sn.empty()) return nullptr;
  // The first match met in the scan wins if two holders share a serial.
  for (auto& [id, h] : holders)
    if (h.signCertSn == sn) return &h;
  return nullptr;
}

Holder* World::HolderByKey(const std::string& ukeySn) {
  // An empty key serial finds no holder, not even one stored without a key serial.
  if (ukeySn.empty()) return nullptr;
  for (auto& [id, h] : holders)
    if (h.ukeySn == ukeySn) return &h;
  return nullptr;
}

Holder* World::FindHolder(const std::string& id) {
  auto it = holders.find(id);
  return it == holders.end() ? nullptr : &it->second;
}

Order* World::FindOrder(const std::string& onlyNum) {
  auto it = orders.find(onlyNum);
  return it == orders.end() ? nullptr : &it->second;
}

const UpdateVersion* World::Latest() const {
  const UpdateVersion* best = nullptr;
  for (const UpdateVersion& u : updates)
    if (!best || CompareVersions(u.version, best->version) > 0) best = &u;
  return best;
}

std::string World::NewNumber(const std::string& prefix) {
  // With prefix "K", a clock whose last five digits are 12345 and the counter moving to 7, the
  // result is "K123451007".
  return prefix + std::to_string(NowSeconds() % 100000) + std::to_string(1000 + ++serialCounter);
}

std::string NormalSerial(const std::string& text) {
  // Colons, spaces and dashes are dropped and hex digits upper-cased, so "0a:FF" becomes "0AFF"
  // and then "AFF" once leading zeros go.
  std::string out;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    else if (c != ':' && c != ' ' && c != '-')
      return text;  // not a hex serial: compared as it is
  size_t first = out.find_first_not_of('0');
  // All zeros become "0", while a text of separators only gives the empty string.
  return first == std::string::npos ? (out.empty() ? out : "0") : out.substr(first);
}

int CompareVersions(const std::string& a, const std::string& b) {
  auto parts = [](std::string s) {
    // A leading V is dropped, and each dot-separated piece is read with strtol, so a non-numeric
    // piece counts as 0.
    if (!s.empty() && (s[0] == 'V' || s[0] == 'v')) s.erase(0, 1);
    std::vector<long> out;
    size_t start = 0;
    // The `<=` lets an empty text or a trailing dot add a final piece of 0.
    while (start <= s.size()) {
      size_t dot = s.find('.', start);
      std::string piece =
          s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      out.push_back(std::strtol(piece.c_str(), nullptr, 10));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  };
  std::vector<long> x = parts(a), y = parts(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // Missing pieces count as 0, so "V1.2" equals "1.2.0", and "1.10" is above "1.9" because 10 >
    // 9.
    long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool LoadScenario(const Json::Value& scenario, World& world, std::string& error) {
  if (!scenario.isObject()) {
    error = "a scenario is a JSON object";
    return false;
  }
  static const char* kKnown[] = {"holders",   "orders",       "licenses", "unlocks",
                                 "issues",    "applications", "updates",  "drivers",
                                 "rsaDigest", "rsaEnvelope",  "apps",     "verify"};
  // The scenario is applied to a copy, so any failure leaves `world` as it was.
  World next = world;
  try {
    // Unknown top-level members fail the load, so a misspelt collection name is reported rather
    // than ignored.
    for (const std::string& name : scenario.getMemberNames())
      Expect(std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown),
             "unknown scenario member \"" + name + "\"");
    if (scenario.isMember("rsaDigest"))
      next.rsaSha256 = OneOf(scenario, "rsaDigest", {"sha1", "sha256"}, "sha1") == "sha256";
    if (scenario.isMember("rsaEnvelope"))
      next.rsaEnvelope = OneOf(scenario, "rsaEnvelope", {"cms", "fields"}, "cms");
    for (const Json::Value& v : Items(scenario, "holders")) LoadHolder(v, next);
    for (const Json::Value& v : Items(scenario, "orders")) LoadOrder(v, next);
    for (const Json::Value& v : Items(scenario, "licenses")) LoadLicense(v, next);
    for (const Json::Value& v : Items(scenario, "unlocks")) LoadUnlock(v, next);
    for (const Json::Value& v : Items(scenario, "issues")) LoadIssue(v, next);
    for (const Json::Value& v : Items(scenario, "applications")) LoadApplication(v, next);
    for (const Json::Value& v : Items(scenario, "updates")) LoadUpdate(v, next);
    for (const Json::Value& v : Items(scenario, "drivers")) LoadDriver(v, next);
    // Holder references are checked only here, after all collections are merged, so an entry may
    // name a holder loaded in the same scenario or kept from an earlier one.
    CheckHolders(next, next.orders, "order");
    CheckHolders(next, next.licenses, "authorization code");
    CheckHolders(next, next.unlocks, "unlock request");
    CheckHolders(next, next.issues, "issue record");
    CheckHolders(next, next.applications, "application");
    // Distinct applications must differ in onlyNum. The test visits every ordered pair, so n
    // applications take n² comparisons.
    for (const auto& [uuid, a] : next.applications)
      for (const auto& [other, b] : next.applications)
        Expect(uuid == other || a.onlyNum != b.onlyNum,
               "applications " + uuid + " and " + other + " share their download code");
  } catch (const BadScenario& e) {
    error = e.what();
    return false;
  } catch (const Json::Exception& e) {
    error = e.what();
    return false;
  }
  // Only now is the world replaced, by moving the checked copy in.
  world = std::move(next);
  return true;
}

Json::Value DumpWorld(const World& w) {
  Json::Value out(Json::objectValue);
  // rsaDigest goes back to its text form, matching what LoadScenario accepts.
  out["rsaDigest"] = w.rsaSha256 ? "sha256" : "sha1";
  out["rsaEnvelope"] = w.rsaEnvelope;
  // Each collection becomes a list, and the reference into `out` lets entries be appended in
  // place.
  Json::Value& holders = out["holders"] = Json::Value(Json::arrayValue);
  for (const auto& [id, h] : w.holders) {
    Json::Value v;
    v["id"] = id;
    v["certType"] = h.certType;
    v["subject"] = h.subject;
    v["ukeySn"] = h.ukeySn;
    v["ukeyType"] = h.ukeyType;
    v["signCertSn"] = h.signCertSn;
    v["certNotAfter"] = h.certNotAfter;
    v["phone"] = h.phone;
    v["revoked"] = h.revoked;
    v["lraKind"] = h.lraKind;
    v["seals"] = SealsJson(h.seals);
    holders.append(v);
  }
  Json::Value& orders = out["orders"] = Json::Value(Json::arrayValue);
  for (const auto& [n, o] : w.orders) {
    Json::Value v;
    v["onlyNum"] = n;
    v["holder"] = o.holder;
    v["business"] = o.business;
    v["type"] = o.type;
    v["status"] = o.status;
    v["pay"] = o.payRequired;
    v["paid"] = o.paid;
    v["amount"] = o.amount;
    v["sealsAsked"] = o.sealsAsked;
    v["receivedSeals"] = SealsJson(o.receivedSeals);
    v["license"] = o.license;
    v["issued"] = IssuedJson(o.issued);
    orders.append(v);
  }
  Json::Value& licenses = out["licenses"] = Json::Value(Json::arrayValue);
  for (const auto& [n, l] : w.licenses) {
    Json::Value v;
    v["license"] = n;
    v["holder"] = l.holder;
    v["type"] = l.type;
    v["used"] = l.used;
    v["onlyNum"] = l.onlyNum;
    licenses.append(v);
  }
  Json::Value& unlocks = out["unlocks"] = Json::Value(Json::arrayValue);
  for (const auto& [n, u] : w.unlocks) {
    Json::Value v;
    v["onlyNum"] = n;
    v["holder"] = u.holder;
    v["mode"] = u.mode;
    v["unlockNum"] = u.unlockNum;
    v["activated"] = u.activated;
    v["uploaded"] = u.uploaded;
    v["verified"] = u.verified;
    v["succeeded"] = u.succeeded;
    Json::Value files(Json::arrayValue);
    for (const std::string& f : u.uploads) files.append(f);
    v["uploads"] = files;
    unlocks.append(v);
  }
  Json::Value& issues = out["issues"] = Json::Value(Json::arrayValue);
  for (const auto& [n, r] : w.issues) {
    Json::Value v;
    v["certId"] = n;
    v["adminId"] = r.adminId;
    v["holder"] = r.holder;
    v["certType"] = r.certType;
    v["issueType"] = r.issueType;
    v["status"] = r.status;
    v["issued"] = IssuedJson(r.issued);
    issues.append(v);
  }
  Json::Value& apps = out["applications"] = Json::Value(Json::arrayValue);
  for (const auto& [n, a] : w.applications) {
    Json::Value v;
    v["uuid"] = n;
    v["onlyNum"] = a.onlyNum;
    v["uniqueId"] = a.uniqueId;
    v["holder"] = a.holder;
    v["certType"] = a.certType;
    v["status"] = a.status;
    v["issued"] = IssuedJson(a.issued);
    apps.append(v);
  }
  Json::Value& updates = out["updates"] = Json::Value(Json::arrayValue);
  for (const UpdateVersion& u : w.updates) {
    Json::Value v;
    v["version"] = u.version;
    v["xmlAddr"] = u.xmlAddr;
    v["localPath"] = u.localPath;
    Json::Value files(Json::arrayValue);
    for (const UpdateFile& f : u.files) {
      Json::Value fv;
      fv["fileName"] = f.fileName;
      // Files are reported by name and size; their bytes are not written.
      fv["size"] = static_cast<Json::UInt64>(f.bytes.size());
      files.append(fv);
    }
    v["files"] = files;
    updates.append(v);
  }
  Json::Value& drivers = out["drivers"] = Json::Value(Json::arrayValue);
  for (const DriverFile& d : w.drivers) {
    Json::Value v;
    v["version"] = d.version;
    v["folder"] = d.folder;
    v["fileName"] = d.fileName;
    v["size"] = static_cast<Json::UInt64>(d.bytes.size());
    drivers.append(v);
  }
  // Payments, install reports and SMS codes are not read by LoadScenario but are listed here, with
  // their times as 64-bit integers.
  Json::Value& payments = out["payments"] = Json::Value(Json::arrayValue);
  for (const Payment& p : w.payments) {
    Json::Value v;
    v["onlyNum"] = p.onlyNum;
    v["amount"] = p.amount;
    v["via"] = p.via;
    v["time"] = static_cast<Json::Int64>(p.time);
    payments.append(v);
  }
  Json::Value& reports = out["installResults"] = Json::Value(Json::arrayValue);
  for (const InstallReport& r : w.reports) {
    Json::Value v;
    v["key"] = r.key;
    v["path"] = r.path;
    v["result"] = r.result;
    v["reason"] = r.reason;
    v["accepted"] = r.accepted;
    v["time"] = static_cast<Json::Int64>(r.time);
    reports.append(v);
  }
  Json::Value& sms = out["sms"] = Json::Value(Json::arrayValue);
  for (const SmsCode& s : w.sms) {
    Json::Value v;
    // The key is written as "SmsUniqued", which differs from the field name.
    v["SmsUniqued"] = s.smsUniqued;
    v["onlyNum"] = s.onlyNum;
    v["phone"] = s.phone;
    v["code"] = s.code;
    v["used"] = s.used;
    v["time"] = static_cast<Json::Int64>(s.time);
    sms.append(v);
  }
  return out;
}

}  // namespace authority
