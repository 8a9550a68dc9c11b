#include "sim/ukey/store/key_codec.h"

#include <json/json.h>

#include <memory>
#include <sstream>

namespace ukey::store {
namespace {

constexpr int kFormat = 1;
constexpr char kTrailer[] = "\n#sm3:";

Json::Value Hex(const Bytes& b) {
  return simcrypto::ToHex(b);
}

Json::Value PinJson(const Pin& p) {
  Json::Value v;
  v["salt"] = Hex(p.salt);
  v["hash"] = Hex(p.hash);
  v["max"] = p.maxRetries;
  v["remaining"] = p.remaining;
  v["default"] = p.isDefault;
  return v;
}

Json::Value PairJson(const KeyPair& k) {
  Json::Value v;
  v["priv"] = Hex(k.priv);
  v["pub"] = Hex(k.pub);
  v["bits"] = k.bits;
  return v;
}

// Reading: every accessor checks the type and records the first problem.
struct Reader {
  std::string error;

  const Json::Value& Member(const Json::Value& o, const char* name) {
    static const Json::Value null;
    if (!o.isObject() || !o.isMember(name)) {
      Fail(std::string("missing ") + name);
      return null;
    }
    return o[name];
  }
  void Fail(const std::string& e) {
    if (error.empty()) error = e;
  }
  std::string Str(const Json::Value& o, const char* name, size_t maxLen = 256) {
    const Json::Value& v = Member(o, name);
    if (!v.isString() || v.asString().size() > maxLen) {
      Fail(std::string("bad ") + name);
      return {};
    }
    return v.asString();
  }
  uint32_t U32(const Json::Value& o, const char* name) {
    const Json::Value& v = Member(o, name);
    if (!v.isUInt()) {
      Fail(std::string("bad ") + name);
      return 0;
    }
    return v.asUInt();
  }
  uint64_t U64(const Json::Value& o, const char* name) {
    const Json::Value& v = Member(o, name);
    if (!v.isUInt64()) {
      Fail(std::string("bad ") + name);
      return 0;
    }
    return v.asUInt64();
  }
  bool Bool(const Json::Value& o, const char* name) {
    const Json::Value& v = Member(o, name);
    if (!v.isBool()) Fail(std::string("bad ") + name);
    return v.isBool() && v.asBool();
  }
  Bytes Bin(const Json::Value& o, const char* name, size_t maxLen = 1 << 20) {
    std::string s = Str(o, name, maxLen * 2);
    Bytes b;
    if (!simcrypto::FromHex(s, b)) Fail(std::string("bad hex in ") + name);
    return b;
  }
  Pin ReadPin(const Json::Value& o) {
    Pin p;
    p.salt = Bin(o, "salt", 64);
    p.hash = Bin(o, "hash", 64);
    p.maxRetries = U32(o, "max");
    p.remaining = U32(o, "remaining");
    p.isDefault = Bool(o, "default");
    if (p.hash.size() != 32 || p.remaining > p.maxRetries) Fail("bad PIN");
    return p;
  }
  KeyPair ReadPair(const Json::Value& o) {
    KeyPair k;
    k.priv = Bin(o, "priv", 4096);
    k.pub = Bin(o, "pub", 1024);
    k.bits = U32(o, "bits");
    return k;
  }
};

}  // namespace

std::string EncodeKey(const Key& key) {
  Json::Value root;
  root["format"] = kFormat;
  root["generation"] = Json::UInt64(key.generation);
  root["type"] = key.typeCode;
  root["deviceName"] = key.deviceName;
  root["serial"] = key.serial;
  root["label"] = key.label;
  root["manufacturer"] = key.manufacturer;
  root["issuer"] = key.issuer;
  root["vendorId"] = key.vendorId;
  root["productId"] = key.productId;
  root["present"] = key.present;
  root["insertions"] = key.insertions;
  root["devAuthKey"] = Hex(key.devAuthKey);
  root["totalSpace"] = key.totalSpace;
  Json::Value apps(Json::arrayValue);
  for (const auto& a : key.apps) {
    Json::Value app;
    app["name"] = a.name;
    app["admin"] = PinJson(a.admin);
    app["user"] = PinJson(a.user);
    app["createFileRights"] = a.createFileRights;
    Json::Value cs(Json::arrayValue);
    for (const auto& c : a.containers) {
      Json::Value cv;
      cv["name"] = c.name;
      cv["type"] = static_cast<uint32_t>(c.type);
      cv["sign"] = PairJson(c.sign);
      cv["enc"] = PairJson(c.enc);
      cv["signCert"] = Hex(c.signCert);
      cv["encCert"] = Hex(c.encCert);
      cs.append(cv);
    }
    app["containers"] = cs;
    Json::Value fs(Json::arrayValue);
    for (const auto& f : a.files) {
      Json::Value fv;
      fv["name"] = f.name;
      fv["size"] = f.size;
      fv["read"] = f.readRights;
      fv["write"] = f.writeRights;
      fv["data"] = Hex(f.data);
      fs.append(fv);
    }
    app["files"] = fs;
    apps.append(app);
  }
  root["apps"] = apps;
  Json::StreamWriterBuilder w;
  w["indentation"] = " ";
  std::string body = Json::writeString(w, root);
  Bytes digest = simcrypto::Sm3(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return body + kTrailer + simcrypto::ToHex(digest) + "\n";
}

bool DecodeKey(const std::string& text, Key& key, std::string& error) {
  size_t at = text.rfind(kTrailer);
  if (at == std::string::npos) {
    error = "no checksum line";
    return false;
  }
  std::string body = text.substr(0, at);
  std::string sum = text.substr(at + sizeof(kTrailer) - 1);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
  Bytes digest = simcrypto::Sm3(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  if (sum != simcrypto::ToHex(digest)) {
    error = "checksum mismatch";
    return false;
  }
  Json::Value root;
  Json::CharReaderBuilder rb;
  rb["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
  std::string parseError;
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &parseError) ||
      !root.isObject()) {
    error = "not a key record: " + parseError;
    return false;
  }
  Reader r;
  Key k;
  if (r.U32(root, "format") != kFormat) r.Fail("unknown format");
  k.generation = r.U64(root, "generation");
  const Json::Value& type = r.Member(root, "type");
  if (!type.isInt()) r.Fail("bad type");
  k.typeCode = type.isInt() ? type.asInt() : 0;
  k.deviceName = r.Str(root, "deviceName", 128);
  k.serial = r.Str(root, "serial", 31);
  k.label = r.Str(root, "label", 31);
  k.manufacturer = r.Str(root, "manufacturer", 63);
  k.issuer = r.Str(root, "issuer", 63);
  uint32_t vid = r.U32(root, "vendorId"), pid = r.U32(root, "productId");
  if (vid > 0xffff || pid > 0xffff) r.Fail("bad USB id");
  k.vendorId = static_cast<uint16_t>(vid);
  k.productId = static_cast<uint16_t>(pid);
  k.present = r.Bool(root, "present");
  k.insertions = r.U32(root, "insertions");
  k.devAuthKey = r.Bin(root, "devAuthKey", 16);
  if (k.devAuthKey.size() != 16) r.Fail("bad device authentication key");
  k.totalSpace = r.U32(root, "totalSpace");
  const Json::Value& apps = r.Member(root, "apps");
  if (!apps.isArray()) r.Fail("bad apps");
  for (Json::ArrayIndex i = 0; r.error.empty() && apps.isArray() && i < apps.size(); ++i) {
    const Json::Value& av = apps[i];
    Application a;
    a.name = r.Str(av, "name", 32);
    a.admin = r.ReadPin(r.Member(av, "admin"));
    a.user = r.ReadPin(r.Member(av, "user"));
    a.createFileRights = r.U32(av, "createFileRights");
    const Json::Value& cs = r.Member(av, "containers");
    const Json::Value& fs = r.Member(av, "files");
    if (!cs.isArray() || !fs.isArray()) {
      r.Fail("bad application");
      break;
    }
    for (const auto& cv : cs) {
      Container c;
      c.name = r.Str(cv, "name", 64);
      uint32_t t = r.U32(cv, "type");
      if (t > 2) r.Fail("bad container type");
      c.type = static_cast<ContainerType>(t);
      c.sign = r.ReadPair(r.Member(cv, "sign"));
      c.enc = r.ReadPair(r.Member(cv, "enc"));
      c.signCert = r.Bin(cv, "signCert", 16384);
      c.encCert = r.Bin(cv, "encCert", 16384);
      // Key pairs must have the sizes their type gives them: the library
      // relies on it when it builds blobs.
      for (const KeyPair* k : {&c.sign, &c.enc}) {
        bool ok = true;
        if (c.type == ContainerType::kEcc)
          ok = (k->pub.empty() || k->pub.size() == 64) && (k->priv.empty() || k->priv.size() == 32);
        else if (c.type == ContainerType::kRsa)
          ok = k->pub.empty() ||
               ((k->pub.size() == 128 || k->pub.size() == 256) && !k->priv.empty());
        else
          ok = k->pub.empty() && k->priv.empty();
        if (!ok) r.Fail("bad key pair in container " + c.name);
      }
      a.containers.push_back(std::move(c));
    }
    for (const auto& fv : fs) {
      File f;
      f.name = r.Str(fv, "name", 32);
      f.size = r.U32(fv, "size");
      f.readRights = r.U32(fv, "read");
      f.writeRights = r.U32(fv, "write");
      f.data = r.Bin(fv, "data");
      if (f.data.size() != f.size) r.Fail("file size mismatch");
      a.files.push_back(std::move(f));
    }
    k.apps.push_back(std::move(a));
  }
  if (!r.error.empty()) {
    error = r.error;
    return false;
  }
  key = std::move(k);
  return true;
}

}  // namespace ukey::store
