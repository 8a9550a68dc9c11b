/*
 * Finds cryptographic providers through their registry entries, loads a provider's library,
 * fetches its function table and wraps one provider session in a Context. Acquire validates flags,
 * reads the registration, checks type and interface version, then opens the session. Every later
 * Context method calls through the table, with WithPin retrying once after a PIN prompt and Out
 * running the provider's ask-size-then-fill protocol. A thread-local code keeps each thread's last
 * failure, and one process-wide PIN prompt is shared under a mutex.
 */
#include "platform/csp/csp.h"

#include <mutex>

#include "platform/csp/provider.h"
#include "platform/library.h"
#include "platform/registry/registry.h"

namespace platform::csp {
namespace {

thread_local uint32_t t_lastError = 0;

// Only nonzero codes are stored, so a success leaves the previous failure visible through
// LastError.
uint32_t Result(uint32_t code) {
  if (code) t_lastError = code;
  return code;
}

std::mutex g_promptMutex;
PinPrompt& Prompt() {
  // Allocated once and never deleted, so the prompt is not destroyed during static destruction at
  // exit.
  static auto* prompt = new PinPrompt();
  return *prompt;
}

// Copies the prompt under the lock and calls it outside the lock, so a slow prompt does not block
// SetPinPrompt and a prompt may replace itself; with no prompt set it answers false.
bool AskPin(const std::string& provider, std::string& pin) {
  PinPrompt prompt;
  {
    std::lock_guard<std::mutex> g(g_promptMutex);
    prompt = Prompt();
  }
  return prompt && prompt(provider, pin);
}

std::string KeyOf(const std::string& name) {
  return std::string(kProvidersKey) + "\\" + name;
}

// Both values must be read; the first registry error is returned as it is.
int ReadProvider(const std::string& name, Provider& out) {
  namespace reg = platform::registry;
  reg::Value type, image;
  if (int rc = reg::GetValue(reg::Root::kLocalMachine, KeyOf(name), "Type", type)) return rc;
  if (int rc = reg::GetValue(reg::Root::kLocalMachine, KeyOf(name), "Image Path", image))
    return rc;
  out = {name, type.dword(), image.text()};
  return reg::kOk;
}

}  // namespace

int ListProviders(std::vector<Provider>& out) {
  namespace reg = platform::registry;
  out.clear();
  std::vector<std::string> names;
  int rc = reg::EnumSubkeys(reg::Root::kLocalMachine, kProvidersKey, names);
  // No providers key at all means an empty list, not an error.
  if (rc == reg::kNotFound) return reg::kOk;
  if (rc) return rc;
  for (const std::string& name : names) {
    Provider p;
    int read = ReadProvider(name, p);
    if (read == reg::kNotFound) continue;  // a key without its values names no provider
    if (read) return read;
    out.push_back(p);
  }
  return reg::kOk;
}

// Re-reads the whole registry list on every call and counts only providers of the matching type:
// with types 1, 13, 1, index 1 of type 1 is the third entry. A registry failure also gives false.
bool EnumProvider(uint32_t index, uint32_t type, Provider& out) {
  std::vector<Provider> all;
  if (ListProviders(all)) return false;
  for (const Provider& p : all)
    if (p.type == type && index-- == 0) {
      out = p;
      return true;
    }
  return false;
}

int RegisterProvider(const Provider& provider) {
  namespace reg = platform::registry;
  std::string key = KeyOf(provider.name);
  // Key, then Type, then Image Path; a failure partway returns at once, leaving whatever was
  // already written.
  if (int rc = reg::CreateKey(reg::Root::kLocalMachine, key)) return rc;
  if (int rc = reg::SetValue(reg::Root::kLocalMachine, key, "Type",
                             reg::Value::Dword(provider.type)))
    return rc;
  return reg::SetValue(reg::Root::kLocalMachine, key, "Image Path",
                       reg::Value::String(provider.image));
}

int UnregisterProvider(const std::string& name) {
  return platform::registry::DeleteKey(platform::registry::Root::kLocalMachine, KeyOf(name));
}

void SetPinPrompt(PinPrompt prompt) {
  std::lock_guard<std::mutex> g(g_promptMutex);
  Prompt() = std::move(prompt);
}

uint32_t LastError() {
  return t_lastError;
}

Context::~Context() {
  if (functions_ && session_) functions_->Release(session_);
  platform::library::Free(library_);
}

uint32_t Context::Acquire(const std::string& container, const std::string& provider,
                          uint32_t type, uint32_t flags, std::unique_ptr<Context>& out) {
  out.reset();
  // kVerifyContext spans four bits and is tested as a whole mask. Unknown bits, kNewKeyset with
  // kDeleteKeyset, or verify with either of them are rejected before the registry is read.
  constexpr uint32_t kKnown = kVerifyContext | kNewKeyset | kDeleteKeyset | kMachineKeyset | kSilent;
  if ((flags & ~kKnown) || ((flags & kNewKeyset) && (flags & kDeleteKeyset)) ||
      ((flags & kVerifyContext) == kVerifyContext && (flags & (kNewKeyset | kDeleteKeyset))))
    return Result(kNteBadFlags);
  Provider registered;
  int rc = ReadProvider(provider, registered);
  // An unregistered provider maps to kNteKeysetNotDef, any other registry failure to
  // kNteKeysetEntryBad.
  if (rc == platform::registry::kNotFound) return Result(kNteKeysetNotDef);
  if (rc) return Result(kNteKeysetEntryBad);
  if (registered.type != type) return Result(kNteProvTypeNoMatch);

  // On each early return below, c is destroyed, and its destructor handles what was set up so far.
  std::unique_ptr<Context> c(new Context());
  c->provider_ = provider;
  c->flags_ = flags;
  c->library_ = platform::library::Load(registered.image);
  if (!c->library_) return Result(kNteProvDllNotFound);
  auto get = reinterpret_cast<OrvaCspGetFunctionsFn>(
      platform::library::Symbol(c->library_, "OrvaCspGetFunctions"));
  c->functions_ = get ? get() : nullptr;
  // A missing entry point and a table of another interface version both count as a provider
  // library failure.
  if (!c->functions_ || c->functions_->version != ORVA_CSP_INTERFACE_VERSION)
    return Result(kNteProviderDllFail);
  uint32_t result = c->functions_->Acquire(provider.c_str(), container.c_str(), flags, nullptr,
                                           &c->session_);
  std::string pin;
  // The first attempt goes without a PIN. Exactly one retry follows, and only for
  // kScardNotAuthenticated, without kSilent, with a prompt that supplies a PIN.
  if (result == kScardNotAuthenticated && !(flags & kSilent) && AskPin(provider, pin))
    result = c->functions_->Acquire(provider.c_str(), container.c_str(), flags, pin.c_str(),
                                    &c->session_);
  if (result) return Result(result);
  // Deleting a keyset leaves no usable session, so the context is discarded and out stays empty.
  if (flags & kDeleteKeyset) return kOk;
  out = std::move(c);
  return kOk;
}

uint32_t Context::WithPin(const std::function<uint32_t()>& call) {
  uint32_t rc = call();
  std::string pin;
  // One PIN attempt only: a failed Login, a wrong PIN for example, is returned without calling
  // again, and a successful one re-runs the whole call.
  if (rc == kScardNotAuthenticated && !(flags_ & kSilent) && AskPin(provider_, pin)) {
    rc = functions_->Login(session_, pin.c_str());
    if (!rc) rc = call();
  }
  return Result(rc);
}

uint32_t Context::Out(const std::function<uint32_t(uint8_t*, uint32_t*)>& call,
                      std::vector<uint8_t>& out) {
  // WithPin retries this whole size-then-fill lambda, so a PIN demand from either step repeats
  // both.
  return WithPin([&]() -> uint32_t {
    uint32_t n = 0;
    if (uint32_t rc = call(nullptr, &n)) return rc;
    out.assign(n, 0);
    if (uint32_t rc = call(out.data(), &n)) return rc;
    // The second call may report fewer bytes than the first promised, so the buffer is cut to the
    // written length; a provider needing more returns its own error, returned unchanged.
    out.resize(n);
    return kOk;
  });
}

uint32_t Context::EnumContainers(bool first, std::string& name) {
  if (first) nextContainer_ = 0;
  std::vector<uint8_t> text;
  uint32_t rc = Out(
      [&](uint8_t* buf, uint32_t* n) {
        return functions_->EnumContainers(session_, nextContainer_, reinterpret_cast<char*>(buf),
                                          n);
      },
      text);
  if (rc) return rc;
  // The index advances only on success, so after kErrorNoMoreItems a further call asks for the
  // same index again.
  ++nextContainer_;
  name.assign(text.begin(), text.end());
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return kOk;
}

uint32_t Context::GetCertificate(uint32_t keySpec, std::vector<uint8_t>& der) {
  return Out([&](uint8_t* b, uint32_t* n) { return functions_->GetCertificate(session_, keySpec, b, n); },
             der);
}

uint32_t Context::SetCertificate(uint32_t keySpec, const std::vector<uint8_t>& der) {
  return WithPin([&] {
    return functions_->SetCertificate(session_, keySpec, der.data(),
                                      static_cast<uint32_t>(der.size()));
  });
}

uint32_t Context::GenerateKey(uint32_t keySpec, uint32_t bits) {
  return WithPin([&] { return functions_->GenerateKey(session_, keySpec, bits); });
}

uint32_t Context::GetPublicKey(uint32_t keySpec, std::vector<uint8_t>& spki) {
  return Out([&](uint8_t* b, uint32_t* n) { return functions_->GetPublicKey(session_, keySpec, b, n); },
             spki);
}

uint32_t Context::SignHash(uint32_t keySpec, uint32_t hashAlg, const std::vector<uint8_t>& hash,
                           std::vector<uint8_t>& signature) {
  return Out(
      [&](uint8_t* b, uint32_t* n) {
        return functions_->SignHash(session_, keySpec, hashAlg, hash.data(),
                                    static_cast<uint32_t>(hash.size()), b, n);
      },
      signature);
}

uint32_t Context::Decrypt(uint32_t keySpec, const std::vector<uint8_t>& in,
                          std::vector<uint8_t>& out) {
  return Out(
      [&](uint8_t* b, uint32_t* n) {
        return functions_->Decrypt(session_, keySpec, in.data(), static_cast<uint32_t>(in.size()),
                                   b, n);
      },
      out);
}

uint32_t Context::ImportKeyPair(uint32_t keySpec, const std::vector<uint8_t>& pkcs8) {
  return WithPin([&] {
    return functions_->ImportKeyPair(session_, keySpec, pkcs8.data(),
                                     static_cast<uint32_t>(pkcs8.size()));
  });
}

uint32_t Context::SetPin(const std::string& pin) {
  // Logs in directly, without the prompt and without the WithPin retry.
  return Result(functions_->Login(session_, pin.c_str()));
}

}  // namespace platform::csp
