/*
 * Builds the requests the tests send to the authority simulator and reads its answers, using
 * OpenSSL and the platform's GBK conversion rather than simulator code. SignedForm makes the
 * signed GBK body that Call sends, and AnswerFields flattens an XML or JSON answer into a
 * name-to-value map. StepRunner chains the two over a table of steps, keeping answer fields in
 * vars_ so later steps can quote them. Key helpers make SM2 and RSA keys and their Base64
 * requests, while Openssl and TempFile let tests check results with the openssl command line.
 */
#include "tests/sim/authority/service_calls.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/text.h"
#include "tests/support/test_env.h"

namespace simtest {

std::string Base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL. For 5
  // bytes that is 4 × 2 + 1 = 9; the resize then drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string SignedForm(const Fields& fields, const std::string& appKey, const std::string& secret) {
  Fields all = fields;
  all.emplace_back("appKey", appKey);
  // The appended fields join the signature like any others, and "time" is in whole seconds, so two
  // forms built in the same second carry the same time.
  all.emplace_back("none", "abcdQ0IKN260101");
  all.emplace_back("time", std::to_string(std::time(nullptr)));
  std::vector<std::string> entries;
  std::string body;
  for (const auto& [n, v] : all) {
    std::string e = platform::text::ToGbk(n + "=" + v);
    entries.push_back(e);
    body += e + "&";
  }
  // Sorting is by the GBK bytes of each "name=value" entry. For example, "a=1" sorts before
  // "appKey=…" because '=' is below 'p', and both sort before "b=2".
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const auto& e : entries) joined += (joined.empty() ? "" : "&") + e;
  // The sorted entries are joined with '&', turned back into UTF-8, prefixed with the secret and
  // hashed. The signature itself is left out of what is signed.
  body += "signature=" + Md5HexForTest(secret + platform::text::FromGbk(joined)) + "&";
  // The body keeps a trailing '&' after the signature and ends with one NUL byte, which Call
  // counts in Content-Length.
  return body + std::string(1, '\0');
}

std::map<std::string, std::string> AnswerFields(const std::string& body) {
  std::map<std::string, std::string> out;
  if (body.rfind("<?xml", 0) == 0) {
    // Leaf elements "<name>text</name>", scanned by hand: a regular
    // expression recurses once per character and large images overflow it.
    size_t at = 0;
    // Each '<' is tried as the open tag of a leaf. For "<a><b>1</b></a>", "<a>" fails because the
    // next '<' opens "<b>", so only b = "1" is kept. "</a>" and "<?xml" are skipped because their
    // names contain characters outside the allowed set.
    while ((at = body.find('<', at)) != std::string::npos) {
      size_t close = body.find('>', at);
      if (close == std::string::npos) break;
      std::string name = body.substr(at + 1, close - at - 1);
      // Only bare names qualify, so a tag with attributes or a space never yields a field.
      bool plain = !name.empty() && name.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
      size_t textEnd = body.find('<', close + 1);
      if (!plain || textEnd == std::string::npos ||
          body.compare(textEnd, name.size() + 3, "</" + name + ">") != 0) {
        at = close;
        continue;
      }
      std::string value = body.substr(close + 1, textEnd - close - 1);
      // &amp; is replaced last, so text sent as "&amp;lt;" comes out as "&lt;" rather than "<".
      for (auto [entity, ch] :
           {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (size_t e; (e = value.find(entity)) != std::string::npos;)
          value.replace(e, std::string(entity).size(), ch);
      // A name seen again overwrites its earlier value, so the last occurrence wins.
      out[name] = value;
      at = textEnd + name.size() + 3;
    }
    return out;
  }
  // A body that does not start with "<?xml" is read as JSON; only string members are kept, and a
  // parse failure or non-object gives an empty map.
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errors;
  if (reader->parse(body.data(), body.data() + body.size(), &v, &errors) && v.isObject())
    for (const std::string& name : v.getMemberNames())
      if (v[name].isString()) out[name] = v[name].asString();
  return out;
}

Key NewSm2Key() {
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
}

Key NewRsaKey(int bits) {
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

std::string Sm2Record(EVP_PKEY* key, bool renewal) {
  unsigned char point[65];
  size_t n = 0;
  // SM2 public keys are exported as an uncompressed point of 65 bytes: a leading 0x04, then X and
  // Y of 32 bytes each. The lines below slice out X and Y after that first byte.
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
  std::string x(reinterpret_cast<char*>(point) + 1, 32), y(reinterpret_cast<char*>(point) + 33, 32);
  // The renewal record is X followed by Y, 64 bytes.
  if (renewal) return Base64(x + y);
  // After four fixed bytes, each coordinate is padded on the left with 32 zero bytes: 4 + 64 + 64
  // = 132 bytes before Base64.
  std::string record("\x00\x01\x00\x00", 4);
  record += std::string(32, '\0') + x + std::string(32, '\0') + y;
  return Base64(record);
}

// A request with subject C=CN, CN=TestUser and the RSA key's public half, signed with that key,
// then DER-encoded and Base64-encoded.
std::string Pkcs10(EVP_PKEY* rsa) {
  X509_REQ* req = X509_REQ_new();
  X509_REQ_set_pubkey(req, rsa);
  X509_NAME* name = X509_REQ_get_subject_name(req);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("CN"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("TestUser"), -1, -1, 0);
  X509_REQ_sign(req, rsa, EVP_sha256());
  unsigned char* der = nullptr;
  int n = i2d_X509_REQ(req, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  X509_REQ_free(req);
  return Base64(out);
}

std::string PrivatePem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no password are given, so the PEM is written unencrypted; the string is copied
  // out of the memory BIO before the BIO is freed.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string Openssl(const std::string& args, int* status) {
  FILE* out = popen(("openssl " + args).c_str(), "r");
  std::string text;
  if (!out) {
    if (status) *status = -1;
    return text;
  }
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  // pclose gives the wait status, not the bare exit code, so a caller wanting the code decodes it
  // with the wait macros.
  int rc = pclose(out);
  if (status) *status = rc;
  return text;
}

std::string TempFile(const std::string& name, const std::string& bytes) {
  std::string path = testenv::TempDir() + "/" + name;
  // The file is opened in binary mode and truncated, so an existing file of the same name is
  // replaced.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void StepRunner::Run(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Fields fields = step.fields;
    // A value "{name}" longer than two characters is swapped for vars_[name]. An unknown name
    // gives an empty string (and adds it to vars_), and a bare "{}" is sent as it is.
    for (auto& [n, v] : fields)
      if (v.size() > 2 && v.front() == '{' && v.back() == '}') v = vars_[v.substr(1, v.size() - 2)];
    Reply r = Call(sim_.Port(), "POST", step.path, SignedForm(fields, appKey_, secret_));
    std::map<std::string, std::string> got = AnswerFields(r.body);
    // The update check answers with rtnCode; every other answer is read through "code".
    std::string codeName = got.count("rtnCode") ? "rtnCode" : "code";
    EXPECT_EQ(got[codeName], step.code) << r.body;
    // "*" only asks for a non-empty field, "~text" for a substring, and anything else must match
    // exactly.
    for (const auto& [n, want] : step.expect) {
      if (want == "*")
        EXPECT_FALSE(got[n].empty()) << n << " in " << r.body;
      else if (!want.empty() && want[0] == '~')
        EXPECT_NE(got[n].find(want.substr(1)), std::string::npos) << n << " in " << r.body;
      else
        EXPECT_EQ(got[n], want) << n << " in " << r.body;
    }
    // Fields accumulate across steps: a value stays available until a later answer carries a field
    // of the same name.
    for (const auto& [n, v] : got) vars_[n] = v;
  }
}

}  // namespace simtest
