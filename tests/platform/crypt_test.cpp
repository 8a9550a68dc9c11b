// Base64 and PEM bodies, as every part of the suite reads them.
#include <gtest/gtest.h>

#include "platform/crypt/base64.h"
#include "platform/crypt/pem.h"

namespace {

using namespace platform::crypt;

// Turns a decode result into text so the case tables can name the expected bytes as a string; a
// failed decode, an empty optional, reads as "<fail>".
std::string Text(const std::optional<std::vector<unsigned char>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<fail>";
}

TEST(Base64Decode, CertificateTextRemovesLineBreaksAndQuotesAndDecodesInPiecesOf64) {
  // Two encodings glued together: the first ends in padding inside the first
  // 64-character piece, which is only valid because pieces decode on their own.
  std::string a(46, 'a');  // 46 bytes -> 64 symbols ending in "=="
  // "bc" encodes to the four symbols "YmM=", so the glued text is 64 + 4 = 68 symbols.
  std::string b = "bc";
  std::string glued = Base64Encode(reinterpret_cast<const unsigned char*>(a.data()), a.size()) +
                      Base64Encode(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  // 68 proves the first encoding fills exactly one 64-symbol piece, so its "==" falls at the end
  // of that piece and not mid-piece.
  ASSERT_EQ(glued.size(), 68u);
  // The four symbols "YQ==" shift everything: the first 64-symbol piece is "YQ==" plus 60 symbols
  // of a's encoding, so padding sits in its middle and the decode must fail.
  std::string misaligned =
      "YQ==" + Base64Encode(reinterpret_cast<const unsigned char*>(a.data()), a.size());

  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "TWFu", "Man"},
      {"padding", "TWE=", "Ma"},
      {"double padding", "TQ==", "M"},
      {"crlf inside", "TW\r\nFu", "Man"},
      {"quoted lines", ">TWFu\n>TWFu", "ManMan"},
      {"pieces with their own padding", glued, a + b},
      {"empty", "", "<fail>"},
      {"only line breaks", "\r\n\r\n", "<fail>"},
      {"space", "TW Fu", "<fail>"},
      {"tab", "TW\tFu", "<fail>"},
      {"bad symbol", "TW-u", "<fail>"},
      {"url alphabet", "TW_u", "<fail>"},
      {"remainder not whole", "TWFuT", "<fail>"},
      {"padding in the middle of a piece", misaligned, "<fail>"},
      {"symbol after padding", "TQ=u", "<fail>"},
  };
  // Every case decodes with the certificate-text rules; a failure compares equal only to "<fail>".
  for (const Case& c : cases) EXPECT_EQ(Text(Base64Decode(c.in, Base64Rules::kCertificateText)), c.out) << c.name;
}

// Without the second argument, blanks, tabs and line breaks are skipped anywhere, but the quote
// mark is not, and the text is one whole: padding before its end fails, unlike the glued pieces
// above.
TEST(Base64Decode, SkipWhitespaceReadsOneTextWithBlanksAndBreaks) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "TWFu", "Man"},
      {"blanks, tabs and breaks", " TW\tFu\r\nTWE= ", "ManMa"},
      {"quote mark is not skipped", ">TWFu", "<fail>"},
      {"padding before the end", "TQ==TWFu", "<fail>"},
      {"empty", "", "<fail>"},
      {"only blanks", " \n\t", "<fail>"},
      {"bad symbol", "TW-u", "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Base64Decode(c.in)), c.out) << c.name;
}

TEST(Base64Encode, PadsToWholeQuads) {
  // One input byte gives two symbols plus "==", two give three plus "=", three give four with
  // none; empty input encodes to empty text, whereas decoding empty text fails.
  EXPECT_EQ(Base64Encode(std::string_view("M")), "TQ==");
  EXPECT_EQ(Base64Encode(std::string_view("Ma")), "TWE=");
  EXPECT_EQ(Base64Encode(std::string_view("Man")), "TWFu");
  EXPECT_EQ(Base64Encode(std::string_view("")), "");
}

// One character after the begin marker is dropped: the lf in the first case, only the cr in the
// second, which leaves the lf at the body's front. The body runs to the end marker or to the
// text's end, and text with no begin marker comes back whole.
TEST(PemBody, TakesTheTextBetweenTheMarkers) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"lf", "-----BEGIN CERTIFICATE-----\nTWFu\n-----END CERTIFICATE-----\n", "TWFu\n"},
      {"crlf keeps the lf", "-----BEGIN CERTIFICATE-----\r\nTWFu-----END CERTIFICATE-----", "\nTWFu"},
      {"bare base64", "TWFu", "TWFu"},
      {"no end marker", "-----BEGIN CERTIFICATE-----\nTWFu", "TWFu"},
      {"marker alone", "-----BEGIN CERTIFICATE-----", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(PemBody(c.in)), c.out) << c.name;
}

}  // namespace
