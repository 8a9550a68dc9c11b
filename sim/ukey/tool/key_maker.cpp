// Making keys and filling their containers with key pairs and certificates
// from the simulated CA.
#include <cstdio>
#include <cstdlib>

#include "sim/ca/sim_ca.h"
#include "sim/ukey/store/key_types.h"
#include "sim/ukey/tool/commands.h"

namespace ukey::tool {
namespace {

// Defaults used when create gets no such option; the user PIN default also decides whether the
// key's user PIN counts as unchanged.
constexpr char kDefaultUserPin[] = "774209";
constexpr char kDefaultAdminPin[] = "90417736";
constexpr char kDefaultAuthKey[] = "5096324870159632";
constexpr char kDefaultApp[] = "ZERE_ECC_APP";
constexpr char kDefaultContainer[] = "ZERE_ECC";

// Accepts only a whole base-10 number: "2603" gives true, while "26x" and "" give false.
bool ParseInt(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return end && *end == 0;
}

// What goes into a container.
struct ContainerPlan {
  // When true the pairs are SM2 and `bits` is ignored.
  bool sm2 = true;
  unsigned bits = 2048;         // RSA only
  bool signOnly = false;        // no encryption pair
  bool certificates = true;     // false: key pairs only
  bool akiSign = true;          // authority key identifier in the signing certificate
  bool akiEnc = true;           // ... in the encryption certificate
  std::string subject;
  // Validity of the issued certificates in days.
  int days = 365;
};

// New key pairs (signing, and encryption unless signing-only) with their
// certificates from the simulated CA.
bool FillContainer(store::Container& c, const ContainerPlan& plan, std::string& error) {
  // The CA is opened from its default folder on each call; when that fails, error holds the reason
  // given by Open.
  std::unique_ptr<ca::SimCa> authority = ca::SimCa::Open(ca::SimCa::DefaultFolder(), error);
  if (!authority) return false;
  // Both pairs use the same algorithm, SM2 or RSA with plan.bits.
  auto generate = [&] {
    return plan.sm2 ? simcrypto::Sm2Generate() : simcrypto::RsaGenerate(plan.bits);
  };
  simcrypto::PKey sign = generate();
  simcrypto::PKey enc = plan.signOnly ? nullptr : generate();
  if (!sign || (!plan.signOnly && !enc)) {
    error = "cannot generate key pairs";
    return false;
  }
  // Any earlier pairs and certificates of the container are cleared first, so a container filled
  // twice holds only the new ones.
  c.type = plan.sm2 ? store::ContainerType::kEcc : store::ContainerType::kRsa;
  c.sign = store::KeyPair{};
  c.enc = store::KeyPair{};
  c.signCert.clear();
  c.encCert.clear();
  if (!store::PairOfKey(sign.get(), c.type, c.sign) ||
      (enc && !store::PairOfKey(enc.get(), c.type, c.enc))) {
    error = "cannot keep the key pairs";
    return false;
  }
  // With certificates off, the container ends with its key pairs and no certificates.
  if (!plan.certificates) return true;
  // One request serves both certificates: subject and days stay, and only the public key, use and
  // authority key identifier flag change for the encryption one.
  ca::IssueRequest req;
  req.subject = plan.subject;
  req.days = plan.days;
  req.publicKey = sign.get();
  req.use = ca::CertUse::kSign;
  req.authorityKeyId = plan.akiSign;
  c.signCert = authority->Issue(req, error);
  // An empty result means the CA refused, with error set by Issue; the container then already
  // holds the new pairs.
  if (c.signCert.empty()) return false;
  if (enc) {
    req.publicKey = enc.get();
    req.use = ca::CertUse::kEnc;
    req.authorityKeyId = plan.akiEnc;
    c.encCert = authority->Issue(req, error);
    if (c.encCert.empty()) return false;
  }
  return true;
}

std::string Subject(const Args& args, const std::string& serial) {
  // The default CN is a fixed text followed by the last four characters of the serial, or the
  // whole serial when it has four or fewer.
  std::string cn =
      args.Option("cn", "测试用户" + serial.substr(serial.size() > 4 ? serial.size() - 4 : 0));
  std::string org = args.Option("org", "测试机构");
  return "C=CN,O=" + org + ",CN=" + cn;
}

// The container options shared by create and certify: --alg, --bits,
// --sign-only, --no-certs, --without-aki. False (and a message) for bad ones.
bool PlanFromArgs(const Args& args, const char* command, ContainerPlan& plan) {
  std::string alg = args.Option("alg", "sm2");
  if (alg != "sm2" && alg != "rsa") {
    std::fprintf(stderr, "ukey %s: --alg is sm2 or rsa\n", command);
    return false;
  }
  plan.sm2 = alg == "sm2";
  // --bits is allowed only with --alg rsa, and only as 1024 or 2048, so stoul cannot fail on it.
  if (args.options.count("bits")) {
    std::string bits = args.Option("bits");
    if (plan.sm2 || (bits != "1024" && bits != "2048")) {
      std::fprintf(stderr, "ukey %s: --bits is 1024 or 2048, for RSA keys\n", command);
      return false;
    }
    plan.bits = static_cast<unsigned>(std::stoul(bits));
  }
  plan.signOnly = args.Flag("sign-only");
  plan.certificates = !args.Flag("no-certs");
  if (args.options.count("without-aki")) {
    std::string which = args.Option("without-aki");
    if (which != "sign" && which != "enc" && which != "both") {
      std::fprintf(stderr, "ukey %s: --without-aki is sign, enc or both\n", command);
      return false;
    }
    // The option names the certificate that goes without the identifier: "sign" gives akiSign
    // false and akiEnc true, "enc" the reverse, and "both" clears both.
    plan.akiSign = which == "enc";
    plan.akiEnc = which == "sign";
  }
  return true;
}

// A serial is the decimal type code followed by the hex of six random bytes; with a four-digit
// code such as 2603 and two hex digits per byte, that is 16 characters.
std::string NewSerial(int32_t code) {
  uint8_t r[6];
  simcrypto::RandomBytes(r, sizeof r);
  return std::to_string(code) + simcrypto::ToHex(r, sizeof r, true);
}

}  // namespace

// Exit 2 is a usage error and 1 a failure. Every option is checked before any key pair is made, so
// a bad option leaves no key behind.
int Create(const Args& args) {
  long code = 0;
  if (!ParseInt(args.Option("type"), code)) {
    std::fprintf(stderr, "ukey create: --type CODE is needed (2603, 2604, 2804, 2805, 2433, 2434, 2803)\n");
    return 2;
  }
  const store::KeyModel* model = store::ModelByCode(static_cast<int32_t>(code));
  if (!model) {
    std::fprintf(stderr, "ukey create: unknown key type %ld\n", code);
    return 2;
  }
  ContainerPlan plan;
  if (!PlanFromArgs(args, "create", plan)) return 2;
  store::Key key;
  key.typeCode = model->code;
  key.serial = args.Option("serial", NewSerial(model->code));
  // A serial given with --serial is checked the same way as a random one.
  if (!store::KeyStore::ValidSerial(key.serial)) {
    std::fprintf(stderr, "ukey create: a serial is 1 to 31 letters, digits, '-' or '_'\n");
    return 2;
  }
  key.deviceName = store::DeviceNameOf(*model, key.serial);
  key.label = args.Option("label", model->label);
  key.manufacturer = model->manufacturer;
  key.issuer = "Orva Soft UKey";
  key.vendorId = model->vendorId;
  key.productId = model->productId;
  key.totalSpace = 256 * 1024;
  std::string authKey = args.Option("auth-key", kDefaultAuthKey);
  // The label is checked here as well, since it can come from --label.
  if (authKey.size() != 16 || key.label.size() > 31) {
    std::fprintf(
        stderr,
        "ukey create: the device authentication key is 16 characters, a label at most 31\n");
    return 2;
  }
  // The authentication key is kept as the raw bytes of its 16 characters.
  key.devAuthKey.assign(authKey.begin(), authKey.end());
  std::string userPin = args.Option("user-pin", kDefaultUserPin);
  std::string adminPin = args.Option("admin-pin", kDefaultAdminPin);
  // Both PINs must be 6 to 16 characters, bounds included.
  if (userPin.size() < 6 || userPin.size() > 16 || adminPin.size() < 6 || adminPin.size() > 16) {
    std::fprintf(stderr, "ukey create: PINs are 6 to 16 characters\n");
    return 2;
  }
  store::Application app;
  app.name = args.Option("app", kDefaultApp);
  // A PIN counts as the factory default only when it is the one keys are
  // shipped with; a key made with another PIN reports it as changed.
  app.user.Set(userPin, userPin == kDefaultUserPin);
  app.admin.Set(adminPin, adminPin == kDefaultAdminPin);
  app.createFileRights = 0xFF;
  store::Container c;
  c.name = args.Option("container", kDefaultContainer);
  // The container name must be 1 to 64 characters.
  if (!store::ValidName(app.name) || c.name.empty() || c.name.size() > 64) {
    std::fprintf(stderr, "ukey create: bad application or container name\n");
    return 2;
  }
  std::string error;
  plan.subject = Subject(args, key.serial);
  // A key made without certificates has one empty container.
  if (plan.certificates && !FillContainer(c, plan, error)) {
    std::fprintf(stderr, "ukey create: %s\n", error.c_str());
    return 1;
  }
  app.containers.push_back(std::move(c));
  key.apps.push_back(std::move(app));
  store::KeyStore store;
  if (!store.Create(key, error)) {
    std::fprintf(stderr, "ukey create: %s\n", error.c_str());
    return 1;
  }
  std::printf("created key %s (type %d, %s, USB %04x:%04x, device \"%s\")\n", key.serial.c_str(),
              key.typeCode, model->manufacturer, key.vendorId, key.productId,
              key.deviceName.c_str());
  EnsureLibrariesInSystemFolder();
  if (args.Flag("plug")) {
    // A nonzero result from SetPresent is treated as failure; the key then exists but is not
    // plugged in.
    if (store.SetPresent(key.serial, true)) {
      std::fprintf(stderr, "ukey create: cannot plug the key in\n");
      return 1;
    }
    std::printf("plugged in %s\n", key.serial.c_str());
  }
  return 0;
}

int Certify(const Args& args) {
  store::KeyStore store;
  std::string serial = TargetSerial(store, args);
  if (serial.empty()) return 1;
  ContainerPlan plan;
  if (!PlanFromArgs(args, "certify", plan)) return 2;
  // --days must be 1 to 36500; without it, certificates run 365 days.
  long days = 365;
  if (args.options.count("days") &&
      (!ParseInt(args.Option("days"), days) || days <= 0 || days > 36500)) {
    std::fprintf(stderr, "ukey certify: --days is 1 to 36500\n");
    return 2;
  }
  std::string containerName = args.Option("container", kDefaultContainer);
  // An empty application name means the key's first application.
  std::string appName = args.Option("app");
  // A name the key record cannot hold would leave the key unreadable.
  if (containerName.empty() || containerName.size() > 64) {
    std::fprintf(stderr, "ukey certify: a container name is 1 to 64 characters\n");
    return 2;
  }
  store::Container filled;
  filled.name = containerName;
  std::string error;
  plan.subject = Subject(args, serial);
  plan.days = static_cast<int>(days);
  // Pairs and certificates are made before the store is touched, so a CA failure leaves the key
  // unchanged.
  if (!FillContainer(filled, plan, error)) {
    std::fprintf(stderr, "ukey certify: %s\n", error.c_str());
    return 1;
  }
  // The callback returns 0 to keep its change and 1 when there is no such application; any other
  // nonzero code comes from Modify itself and is explained by LastError.
  uint32_t rc = store.Modify(serial, [&](store::Key& k, bool&) -> uint32_t {
    if (k.apps.empty()) return 1;
    store::Application* a = appName.empty() ? &k.apps.front() : k.FindApp(appName);
    if (!a) return 1;
    // A container with the same name is replaced whole; otherwise the filled one is appended.
    if (store::Container* c = a->FindContainer(containerName))
      *c = filled;
    else
      a->containers.push_back(filled);
    return 0;
  });
  if (rc) {
    std::fprintf(stderr, "ukey certify: cannot update key %s (%s)\n", serial.c_str(),
                 rc == 1 ? "no such application" : store::KeyStore::LastError().c_str());
    return 1;
  }
  std::string alg = plan.sm2 ? "SM2" : "RSA-" + std::to_string(plan.bits);
  std::string pairs = plan.signOnly ? "a signing key pair" : "signing and encryption key pairs";
  if (!plan.certificates) {
    std::printf("key %s, container %s: %s %s without certificates\n", serial.c_str(),
                containerName.c_str(), alg.c_str(), pairs.c_str());
    return 0;
  }
  ca::CertSummary s;
  // The result is ignored; the summary only supplies the subject and end date for the message.
  ca::Summarize(filled.signCert, s);
  std::printf("key %s, container %s: %s %s with %s for %s, valid to %s%s\n", serial.c_str(),
              containerName.c_str(), alg.c_str(), pairs.c_str(),
              plan.signOnly ? "its certificate" : "their certificates", s.subject.c_str(),
              s.notAfter.c_str(),
              plan.akiSign && plan.akiEnc ? ""
              : !plan.akiSign && !plan.akiEnc
                  ? " (no authority key identifier)"
                  : plan.akiSign ? " (encryption certificate without authority key identifier)"
                                 : " (signing certificate without authority key identifier)");
  return 0;
}

int AddContainer(const Args& args) {
  store::KeyStore store;
  // NAME is the first positional argument, so the serial is looked for second.
  std::string serial = TargetSerial(store, args, 1);
  if (serial.empty()) return 1;
  std::string name = args.positional.empty() ? "" : args.positional[0];
  if (name.empty() || name.size() > 64) {
    std::fprintf(stderr, "ukey add-container: NAME [SERIAL], a name of 1 to 64 characters\n");
    return 2;
  }
  std::string appName = args.Option("app");
  uint32_t rc = store.Modify(serial, [&](store::Key& k, bool&) -> uint32_t {
    store::Application* a = appName.empty() ? (k.apps.empty() ? nullptr : &k.apps.front())
                                            : k.FindApp(appName);
    if (!a) return 1;
    // A duplicate name returns 2 and leaves the key unchanged.
    if (a->FindContainer(name)) return 2;
    store::Container c;
    c.name = name;
    // The new container holds no key pairs or certificates.
    a->containers.push_back(c);
    return 0;
  });
  if (rc) {
    std::fprintf(stderr, "ukey add-container: %s\n",
                 rc == 1 ? "no such application"
                 : rc == 2 ? "the container exists already"
                           : store::KeyStore::LastError().c_str());
    return 1;
  }
  std::printf("key %s: empty container %s\n", serial.c_str(), name.c_str());
  return 0;
}

}  // namespace ukey::tool
