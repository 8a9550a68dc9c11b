// Enveloping and opening data and files: DES-EDE3-CBC PKCS#7 for RSA
// recipients, GM/T 0010 EnvelopedData for SM2 recipients.
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <memory>

#include "components/engines/contract.h"
#include "control/cms/bio_file_replacement.h"
#include "control/cms/certificate_text.h"
#include "control/cms/cms_engine.h"
#include "control/cms/engine_log.h"
#include "control/cms/envelope_stream.h"
#include "control/cms/messages.h"
#include "control/cms/sm2_enveloped_data.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace cms {
namespace {

// Deleter so a unique_ptr frees a PKCS7 structure with the library's own free call.
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
// BIO_free_all frees the whole chain from this BIO down, so holding the top of a chain frees every
// BIO under it.
struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Read size for enveloping and for opening into files; kMemoryBlock is the read size when opening
// into a string.
constexpr size_t kFileBlock = 4096;
constexpr size_t kMemoryBlock = 1024;

// The message of an opening that failed in the cryptography itself.
constexpr const char* kOpenFailed = "解密失败!";

}  // namespace

// Writes an enveloped structure for one recipient from `in` to `out`. The recipient certificate
// picks the module: gmEngine gets the GM/T 0010 writer, which needs `length` up front, and any
// other module gets OpenSSL's streamed PKCS#7, which never reads `length`. Returns 0 or -1.
int CMSEngine::Encrypt(X509* recipient, BIO* in, uint64_t length, BIO* out) {
  KeyModule module = ChooseModuleFor(recipient);
  ENGINE* e = Module(module);
  if (!e) return -1;
  if (module == KeyModule::kGmEngine) {
    sm2::EnvelopeWriter writer;
    // The module is in encryption mode only while Begin runs, and is set back to "0" before any
    // content is read.
    Command(e, keymodules::kCmdEncryptMode, "1");
    bool begun = writer.Begin(recipient, length, out);
    Command(e, keymodules::kCmdEncryptMode, "0");
    if (!begun) {
      error_ = msg::kEncryptInit;
      return -1;
    }
    std::vector<unsigned char> block(kFileBlock);
    int n;
    // Each block read from `in` goes to the writer; the loop ends at end of data or on a read
    // error, and a writer refusal stops the operation at once.
    while ((n = BIO_read(in, block.data(), static_cast<int>(block.size()))) > 0)
      if (!writer.Update(block.data(), static_cast<size_t>(n))) {
        error_ = msg::kEncryptFailed;
        return -1;
      }
    if (!writer.Finish()) {
      error_ = msg::kEncryptFailed;
      return -1;
    }
    return 0;
  }
  // The RSA path: DES-EDE3-CBC for a single recipient.
  std::unique_ptr<PKCS7, Pkcs7Free> p7(PKCS7_new());
  if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_enveloped) ||
      !PKCS7_set_cipher(p7.get(), EVP_des_ede3_cbc()) || !PKCS7_add_recipient(p7.get(), recipient)) {
    error_ = msg::kEncryptInit;
    return -1;
  }
  // The structure streams out as the data comes in (4096-byte blocks), in
  // PEM armour, so the memory used does not grow with the data.
  Command(e, keymodules::kCmdEncryptMode, "1");
  Command(e, keymodules::kCmdEncryptMode, "0");
  if (!PEM_write_bio_PKCS7_stream(out, p7.get(), in, PKCS7_STREAM | PKCS7_BINARY) ||
      BIO_flush(out) != 1) {
    error_ = msg::kEncryptFailed;
    return -1;
  }
  return 0;
}

// Envelopes an in-memory string for the PEM certificate text; the recipient is parsed first, so a
// bad certificate fails before any buffer is made.
int CMSEngine::Encrypt(const std::string& data, const std::string& certificate, std::string& pem) {
  ReleaseKey();
  Certificate recipient = ParseCertificateText(certificate);
  if (!recipient) {
    error_ = msg::kCertConvert1;
    return -1;
  }
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!in || !out) {
    error_ = msg::kEncryptInit;
    return -1;
  }
  // `data.size()` is the length the SM2 writer needs up front.
  if (Encrypt(recipient.get(), in.get(), data.size(), out.get()) != 0) return -1;
  char* text = nullptr;
  // BIO_get_mem_data points into out's own buffer, so the text is copied into `pem` before `out`
  // is freed at return.
  long n = BIO_get_mem_data(out.get(), &text);
  pem.assign(text, static_cast<size_t>(n));
  return 0;
}

// Envelopes one file into another. The source is measured by reading it to the end, rewound, then
// enveloped; the target is written through a FileReplacement and committed only when encryption
// finished, so a failure leaves no half-written target.
int CMSEngine::EncryptFile(const std::string& source, const std::string& target,
                           const std::string& certificate) {
  ReleaseKey();
  Certificate recipient = ParseCertificateText(certificate);
  if (!recipient) {
    error_ = msg::kCertConvert1;
    return -1;
  }
  // Only a file: a device would be read without end, a pipe waited for.
  std::string from = platform::paths::HostPath(source);
  // FileExists is checked first, so only an existing path reaches BIO_new_file.
  BioPtr in(platform::paths::FileExists(from) ? BIO_new_file(from.c_str(), "rb") : nullptr);
  if (!in) {
    error_ = msg::kReadSource;
    return -1;
  }
  long long size = 0;
  // A failed seek to the start means the source cannot be rewound after measuring, so it is
  // refused before any reading.
  if (BIO_seek(in.get(), 0) < 0) {
    error_ = msg::kReadSource;
    return -1;
  }
  // The length first: the SM2 structure is written with definite lengths.
  {
    char block[kFileBlock];
    int n;
    while ((n = BIO_read(in.get(), block, sizeof(block))) > 0) size += n;
    // A negative read means measuring failed; the second seek rewinds so Encrypt reads the same
    // bytes again.
    if (n < 0 || BIO_seek(in.get(), 0) < 0) {
      error_ = msg::kReadSource;
      return -1;
    }
  }
  platform::files::FileReplacement file(platform::paths::HostPath(target));
  if (!file.IsOpen()) {
    error_ = msg::kWriteEncrypted;
    return -1;
  }
  BioPtr out(NewReplacementBio(&file));
  if (!out || Encrypt(recipient.get(), in.get(), static_cast<uint64_t>(size), out.get()) != 0)
    return -1;
  // Commit makes the target appear; an Encrypt failure returns before it, leaving the replacement
  // uncommitted.
  if (!file.Commit()) {
    error_ = msg::kWriteEncrypted;
    return -1;
  }
  return 0;
}

// Reads the DER front of the PEM stream, picks the SM2 or PKCS#7 path by its structure, and hands
// the plain content to `sink` (in pieces of at most `block` bytes on the PKCS#7 path). key_, cert_
// and keyModule_ must already hold the loaded key and certificate.
int CMSEngine::Open(BIO* pem, const std::function<bool(const char*, size_t)>& sink,
                    size_t block) {
  EnvelopeStream stream(pem);
  std::vector<uint8_t> der;
  if (!stream.ReadFront(der)) {
    error_ = msg::kNotP7;
    return -1;
  }
  if (sm2::IsEnvelopedData(der)) {
    ENGINE* gm = keyModule_;
    EVP_PKEY* key = key_;
    // Unwraps the content key through the module: the output is first sized to the wrapped key's
    // length as a bound, then cut to the length the module reports.
    auto transport = [gm, key](const sm2::Bytes& wrapped, sm2::Bytes& contentKey) {
      keymodules::Sm2DecryptRequest request{};
      contentKey.assign(wrapped.size(), 0);
      request.privateKey = key;
      request.in = wrapped.data();
      request.inLength = wrapped.size();
      request.out = contentKey.data();
      if (ENGINE_ctrl(gm, keymodules::kCmdSm2Decrypt, 0, &request, nullptr) != 1) return false;
      contentKey.resize(request.outLength);
      return true;
    };
    auto pieces = [&sink](const uint8_t* data, size_t size) {
      return sink(reinterpret_cast<const char*>(data), size);
    };
    // The encrypted content is pulled from the stream only as OpenEnvelopedData asks for it, so
    // the source is never held whole.
    auto content = [&stream](uint8_t* out, int size) { return stream.ReadContent(out, size); };
    Command(gm, keymodules::kCmdEncryptMode, "1");
    Command(gm, keymodules::kCmdDecryptMode, "1");
    int why = 0;
    int rc = sm2::OpenEnvelopedData(der, cert_, transport, pieces, &why, content);
    Command(gm, keymodules::kCmdEncryptMode, "0");
    // A reason of 4 is passed up as -2, the sink refusing; a reason of 1 gets the not-PKCS#7
    // message, any other failure the generic one, unless a message was already set during this
    // call.
    if (rc != 0 && why == 4) return -2;
    if (rc != 0 && error_.empty()) error_ = why == 1 ? msg::kNotP7 : kOpenFailed;
    return rc;
  }
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_enveloped(p7.get())) {
    error_ = msg::kNotP7;
    return -1;
  }
  // The encrypted content comes from the stream, under the cipher.
  BioPtr content(stream.NewContentBio());
  if (!content) {
    error_ = kOpenFailed;
    return -1;
  }
  Command(keyModule_, keymodules::kCmdEncryptMode, "1");
  Command(keyModule_, keymodules::kCmdDecryptMode, "1");
  // PKCS7_dataDecode unwraps the content key with key_ and cert_ and returns a decrypting chain
  // that has `content` at its end.
  BIO* chain = PKCS7_dataDecode(p7.get(), key_, content.get(), cert_);
  Command(keyModule_, keymodules::kCmdEncryptMode, "0");
  if (!chain) {
    error_ = kOpenFailed;
    return -1;
  }
  content.release();  // at the end of the chain now
  // From here the chain, content included, is freed on every return below.
  BioPtr owner(chain);
  std::vector<char> buffer(block);
  int n;
  // A false from the sink stops at once with -2 and no error text; the caller sets its own
  // message.
  while ((n = BIO_read(chain, buffer.data(), static_cast<int>(buffer.size()))) > 0)
    if (!sink(buffer.data(), static_cast<size_t>(n))) return -2;
  // A content whose padding does not check is a failure, not a short text.
  if (n < 0 || !BIO_get_cipher_status(BIO_find_type(chain, BIO_TYPE_CIPHER))) {
    error_ = kOpenFailed;
    return -1;
  }
  return 0;
}

// Opens a PEM text with the encryption key (kind_ 1) into `content`. error_ is cleared first, so
// Open's generic message applies only when nothing earlier in this call set one.
int CMSEngine::Decrypt(const std::string& pem, std::string& content) {
  kind_ = 1;
  ReleaseKey();
  error_.clear();
  content.clear();
  if (LoadKeyAndCertificate() != 0) return KeyOperationFailed();
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in) {
    error_ = msg::kNotP7;
    return -1;
  }
  int rc = Open(in.get(), [&content](const char* data, size_t size) {
    content.append(data, size);
    return true;
  }, kMemoryBlock);
  // Cleared on failure, so a caller never receives a partial plaintext; a sink refusal also
  // becomes -1 here.
  if (rc != 0) content.clear();
  return rc == 0 ? 0 : -1;
}

// The source is read as it is opened, in blocks; the target appears only
// when the whole content opened.
int CMSEngine::DecryptFile(const std::string& source, const std::string& target) {
  // kind_ 1 selects the encryption certificate and key for LoadKeyAndCertificate.
  kind_ = 1;
  ReleaseKey();
  error_.clear();
  if (LoadKeyAndCertificate() != 0) return KeyOperationFailed();
  std::string from = platform::paths::HostPath(source);
  BioPtr in(platform::paths::FileExists(from) ? BIO_new_file(from.c_str(), "rb") : nullptr);
  if (!in) {
    error_ = msg::kReadEncrypted;
    return -1;
  }
  platform::files::FileReplacement file(platform::paths::HostPath(target));
  if (!file.IsOpen()) {
    error_ = msg::kWriteDecrypted;
    return -1;
  }
  int rc = Open(in.get(), [&file](const char* data, size_t size) {
    return file.Write(std::string_view(data, size));
  }, kFileBlock);
  // A sink refusal (a failed write) and a failed commit both report the write message; other
  // failures keep the text Open left.
  if (rc == -2 || (rc == 0 && !file.Commit())) {
    error_ = msg::kWriteDecrypted;
    return -1;
  }
  return rc == 0 ? 0 : -1;
}

}  // namespace cms
