// Certificates made at test time with OpenSSL, so every byte a test reads is
// one it asked for.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace testcerts {

enum class Algorithm { kRsaSha1, kRsaSha256, kSm2Sm3 };

// Name attributes in encoding order, with OpenSSL's field names ("C", "ST",
// "L", "O", "OU", "CN", "emailAddress"); a name written "+CN" joins the
// component before it.
using Name = std::vector<std::pair<std::string, std::string>>;

struct Recipe {
  Algorithm algorithm = Algorithm::kRsaSha256;
  Name subject;
  Name issuer;
  std::string keyUsage;               // e.g. "digitalSignature,nonRepudiation"; empty: none
  std::vector<unsigned char> serial;  // big-endian magnitude
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
};

struct Made {
  std::vector<unsigned char> der;
  std::string pem;     // "-----BEGIN CERTIFICATE-----\n" ... LF line ends
  std::string base64;  // the DER as one Base64 line
};

Made Make(const Recipe& recipe);

// UTC calendar time to seconds.
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace testcerts
