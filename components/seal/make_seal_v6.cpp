/*
 * Implements the seal component: a store of seals read from the plugged key, a draft seal filled
 * through properties, and handed-over seals waiting to be added, all written back in one
 * CommitStore. Hosts call FindKey, then OpenStore (optionally logging in), then NextSeal,
 * SelectSeal and DeleteSeal to browse and remove, while BeginSeal, the put properties and
 * WriteSeal make a seal whose encoded record becomes lastResult_. Results given back through
 * HandOver collect in handed_, and CommitStore merges them with the opened store onto the key's
 * current slot, then closes the store. Invoke and the property methods map dispatch ids onto these
 * and return each code as the result.
 */
#include "components/seal/make_seal_v6.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "components/seal/png_info.h"
#include "platform/crypt/base64.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sealstore {
namespace {

using platform::dispatch::Variant;
namespace disp = platform::dispatch;

constexpr const char* kDataPrefix = "STRDATA:";
// The only store the component keeps: the seals of the key.
constexpr int32_t kKeyStore = 2;

std::string WithoutPrefix(const std::string& text) {
  // rfind at position 0 tests for the prefix only at the start: "STRDATA:abc" gives "abc", and any
  // other text comes back unchanged.
  return text.rfind(kDataPrefix, 0) == 0 ? text.substr(std::char_traits<char>::length(kDataPrefix))
                                         : text;
}

std::optional<Bytes> DecodeBase64(const std::string& text) {
  return platform::crypt::Base64Decode(text);
}

std::string HexDigest(const Bytes& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only the first 8 bytes of the SHA-256 are kept, giving 16 hex characters; a failed digest
  // gives an empty string.
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

uint32_t CentiMm(double mm) {
  // Millimetres to hundredths, capped at 1000 mm: 12.345 gives 1235, 5000 gives 100000, and zero,
  // negative or NaN give 0, since !(mm > 0) is true for NaN.
  if (!(mm > 0)) return 0;
  return static_cast<uint32_t>(std::lround(std::min(mm, 1000.0) * 100));
}

}  // namespace

void CMakeSealV6::CloseStore() {
  // Drops everything tied to the open store and the login: deletions not committed, the selection,
  // handed seals, the kept PIN and the login code.
  store_.reset();
  storeSlot_ = -1;
  storeChanged_ = false;
  selected_ = -1;
  handed_.clear();
  pin_.clear();
  loginCode_.reset();
}

void CMakeSealV6::LoadImage(const Bytes& png) {
  std::optional<PngInfo> info = InspectPng(png);
  // An image InspectPng rejects reports 0 by 0, which the size properties then return.
  imageWidthMm_ = info ? info->widthMm : 0;
  imageHeightMm_ = info ? info->heightMm : 0;
}

// Every sequence of the hosts starts here: a store opened by an earlier one
// is closed (its deletions not committed are dropped), so what is written
// next starts from the key as it is now.
uint32_t CMakeSealV6::FindKey() {
  std::string before = key_.Serial();
  uint32_t rc = key_.Find();
  // Unlike CloseStore, this keeps the PIN, login code and handed seals when the same key is found
  // again, so a later commit can still use them.
  store_.reset();
  storeSlot_ = -1;
  storeChanged_ = false;
  selected_ = -1;
  // Another key (or none) now: nothing made for the last one may reach it.
  if (key_.Serial() != before) {
    CloseStore();
    drafting_ = false;
    lastResult_.clear();
  }
  return rc;
}

uint32_t CMakeSealV6::OpenStore(int32_t kind, const std::string& pin) {
  if (kind != kKeyStore) return kBadArgument;
  if (!key_.Found())
    if (uint32_t rc = FindKey()) return rc;
  Store store;
  int slot = -1;
  uint32_t rc = key_.ReadStore(store, slot);
  // The key may have been pulled and plugged again since it was found.
  if (rc != 0 && rc != kStoreDamaged && FindKey() == 0) rc = key_.ReadStore(store, slot);
  store_.reset();
  selected_ = -1;
  storeChanged_ = false;
  // The old store was reset above, so a failed open leaves no store to browse rather than stale
  // seals.
  if (rc != 0) return rc;
  store_ = std::move(store);
  storeSlot_ = slot;
  // With a PIN, the open is also a login, and the login's code becomes the result even though the
  // store is open.
  if (!pin.empty()) return Login(pin);
  return 0;
}

// "No more" is -1, never 0: a handle of 0 is a seal of its own (a store
// written by another tool may hold one), and hosts count a first handle of 0
// as a seal.
int32_t CMakeSealV6::NextSeal(int32_t handle) const {
  constexpr int32_t kNone = -1;
  if (!store_ || store_->seals.empty()) return kNone;
  const auto& seals = store_->seals;
  // Handle 0 asks for the first seal; any other handle gives the seal after it in store order, and
  // the last or an unknown handle gives -1.
  if (handle == 0) return static_cast<int32_t>(seals.front().handle);
  for (size_t i = 0; i + 1 < seals.size(); ++i)
    if (static_cast<int32_t>(seals[i].handle) == handle)
      return static_cast<int32_t>(seals[i + 1].handle);
  return kNone;
}

uint32_t CMakeSealV6::SelectSeal(int32_t handle) {
  if (!store_) return kNoStoreOpen;
  for (size_t i = 0; i < store_->seals.size(); ++i) {
    if (static_cast<int32_t>(store_->seals[i].handle) != handle) continue;
    // selected_ is an index into seals, not a handle, so anything that changes the vector must
    // reset it, as DeleteSeal does.
    selected_ = static_cast<int>(i);
    LoadImage(store_->seals[i].image);
    return 0;
  }
  return kNoSuchSeal;
}

uint32_t CMakeSealV6::DeleteSeal(int32_t handle) {
  if (!store_) return kNoStoreOpen;
  auto& seals = store_->seals;
  auto it = std::find_if(seals.begin(), seals.end(),
                         [&](const Seal& s) { return static_cast<int32_t>(s.handle) == handle; });
  if (it == seals.end()) return kNoSuchSeal;
  seals.erase(it);
  storeChanged_ = true;
  selected_ = -1;
  return 0;
}

uint32_t CMakeSealV6::Login(const std::string& pin) {
  if (!key_.Found())
    if (uint32_t rc = FindKey()) return rc;
  uint32_t rc = key_.VerifyPin(pin);
  // The code is kept even on failure, so that CommitStore without a PIN returns a failed login's
  // code instead of trying the key again.
  loginCode_ = rc;
  pin_ = rc == 0 ? pin : std::string();
  return rc;
}

uint32_t CMakeSealV6::CommitStore(int32_t kind, const std::string& pin) {
  // The store closes whatever the outcome; what was pending goes with it.
  std::optional<Store> base = std::move(store_);
  std::vector<Seal> handed = std::move(handed_);
  bool changed = storeChanged_ || !handed.empty();
  std::string usePin = pin.empty() ? pin_ : pin;
  std::optional<uint32_t> login = loginCode_;
  CloseStore();
  if (kind != kKeyStore) return kBadArgument;
  if (!changed) return 0;
  // With no PIN in the call, a failed login is reported rather than retried; with no login and no
  // PIN it is not logged in.
  if (pin.empty() && login && *login != 0) return *login;
  if (usePin.empty()) return SAR_USER_NOT_LOGGED_IN;
  if (!key_.Found())
    if (uint32_t rc = FindKey()) return rc;

  // The slot in use now, read again: another process may have committed
  // since this one opened the store.
  Store current;
  int slot = -1;
  uint32_t rc = key_.ReadStore(current, slot);
  if (rc != 0 && rc != kStoreDamaged) return rc;
  if (rc == kStoreDamaged) current = {};  // a damaged store is replaced whole
  Store next;
  // The generation goes above both the store read now and the one opened: current 7 and base 5
  // give 8.
  next.generation = std::max(current.generation, base ? base->generation : 0) + 1;
  // With a store opened, its seals after deletions replace the key's current ones; without one,
  // handed seals are added to what the key holds now.
  next.seals = base ? std::move(base->seals) : std::move(current.seals);
  uint32_t handle = 0;
  // New handles continue after the highest existing one: with handles 3 and 9 present, two handed
  // seals get 10 and 11, so none is ever 0.
  for (const Seal& s : next.seals) handle = std::max(handle, s.handle);
  for (Seal& s : handed) {
    // Keeps every handle within int32_t, since hosts pass handles as signed 32-bit numbers.
    if (handle >= 0x7FFFFFFFu) return kStoreTooLarge;
    s.handle = ++handle;
    next.seals.push_back(std::move(s));
  }
  if (next.seals.size() > kMaxSeals) return kStoreTooLarge;
  // The slot just read is written with the call's PIN, or the login's when the call gave none.
  return key_.WriteStore(next, slot, usePin);
}

uint32_t CMakeSealV6::BeginSeal() {
  // A new draft clears the previous result and image size, so no property of an earlier draft
  // carries over.
  draft_ = {};
  drafting_ = true;
  draftImageValid_ = false;
  lastResult_.clear();
  imageWidthMm_ = imageHeightMm_ = 0;
  return 0;
}

uint32_t CMakeSealV6::WriteSeal() {
  if (!drafting_) return kSealIncomplete;
  if (!draftImageValid_) return kImageNotPng;
  // A name is required, and each text is limited to kMaxTextBytes bytes.
  if (draft_.name.empty() || draft_.name.size() > kMaxTextBytes ||
      draft_.number.size() > kMaxTextBytes || draft_.unit.size() > kMaxTextBytes)
    return kSealIncomplete;
  // The seal is for the key plugged now: one pulled meanwhile fails here.
  if (!key_.Found())
    if (uint32_t rc = FindKey()) return rc;
  if (uint32_t rc = key_.CheckPresent()) return rc;
  // The handle is zeroed in the record; CommitStore assigns the real one when the result is handed
  // back.
  draft_.handle = 0;
  Bytes record = EncodeSeal(draft_);
  // The Base64 of the record is the text hosts pass back through HandOver; drafting ends, so a
  // second WriteSeal needs BeginSeal first.
  lastResult_ = platform::crypt::Base64Encode(record.data(), record.size());
  drafting_ = false;
  return 0;
}

uint32_t CMakeSealV6::HandOver(const std::string& resultText, bool first) {
  // The first result of a batch discards any handed earlier; further ones accumulate up to
  // kMaxSeals.
  if (first) handed_.clear();
  std::optional<Bytes> bytes = DecodeBase64(WithoutPrefix(resultText));
  if (!bytes) return kBadResultText;
  std::optional<Seal> seal = DecodeSeal(*bytes);
  // A result must decode and carry a name and an image InspectPng accepts, so handed seals meet
  // the same checks as WriteSeal.
  if (!seal || seal->name.empty() || !InspectPng(seal->image)) return kBadResultText;
  if (handed_.size() >= kMaxSeals) return kStoreTooLarge;
  handed_.push_back(std::move(*seal));
  return 0;
}

std::string CMakeSealV6::SealImage(int32_t form) const {
  if (!store_ || selected_ < 0) return {};
  const Bytes& png = store_->seals[static_cast<size_t>(selected_)].image;
  // Form 1 gives the image as Base64 and 2 writes it to a temp file and gives the path; any other
  // form, or no selected seal, gives empty.
  if (form == 1) return platform::crypt::Base64Encode(png.data(), png.size());
  if (form != 2) return {};
  // Named by its content: every process that shows the same seal writes the
  // same file, and a picture never shows another seal's image.
  std::string path = platform::paths::TempFolder() + "orva_seal_" + HexDigest(png) + ".png";
  std::string_view data(reinterpret_cast<const char*>(png.data()), png.size());
  if (!platform::files::ReplaceFile(path, data)) return {};
  return path;
}

int CMakeSealV6::Invoke(int dispid, const std::vector<Variant>& args, Variant& result) {
  using namespace sealcomponent;
  // The exact count is checked before the types, so extra arguments are a count error just like
  // missing ones.
  auto expect = [&](size_t count) { return args.size() == count; };
  auto code = [&](uint32_t rc) {
    result = Variant(static_cast<int32_t>(rc));
    return disp::kOk;
  };
  switch (dispid) {
    case kFindKey:
    case kBeginSeal:
    case kWriteSeal:
      if (!expect(0)) return disp::kBadParamCount;
      return code(dispid == kFindKey     ? FindKey()
                  : dispid == kBeginSeal ? BeginSeal()
                                         : WriteSeal());
    case kOpenStore:
    case kCommitStore: {
      if (!expect(3)) return disp::kBadParamCount;
      auto kind = args[0].ToInt32();
      auto pin = args[1].ToString();
      // All three arguments must convert; only kind and PIN are passed on.
      if (!kind || !pin || !args[2].ToInt32()) return disp::kTypeMismatch;
      return code(dispid == kOpenStore ? OpenStore(*kind, *pin) : CommitStore(*kind, *pin));
    }
    case kNextSeal:
    case kSelectSeal:
    case kDeleteSeal: {
      if (!expect(1)) return disp::kBadParamCount;
      auto handle = args[0].ToInt32();
      if (!handle) return disp::kTypeMismatch;
      if (dispid == kNextSeal) {
        // NextSeal yields a handle, not a status code, so it goes into the result as it is.
        result = Variant(NextSeal(*handle));
        return disp::kOk;
      }
      return code(dispid == kSelectSeal ? SelectSeal(*handle) : DeleteSeal(*handle));
    }
    case kLogin:
    case kHandFirstResult:
    case kHandFurtherResult: {
      if (!expect(1)) return disp::kBadParamCount;
      auto text = args[0].ToString();
      if (!text) return disp::kTypeMismatch;
      if (dispid == kLogin) return code(Login(*text));
      return code(HandOver(*text, dispid == kHandFirstResult));
    }
    case kSealResult:
    case kRewriteInfo:
      if (!expect(0)) return disp::kBadParamCount;
      // kSealResult gives the text of the last WriteSeal, empty after BeginSeal or a change of
      // key; kRewriteInfo gives the component version text.
      result = Variant(dispid == kSealResult ? lastResult_ : std::string(kComponentVersion));
      return disp::kOk;
    case kSealImage: {
      if (!expect(1)) return disp::kBadParamCount;
      auto form = args[0].ToInt32();
      if (!form) return disp::kTypeMismatch;
      result = Variant(SealImage(*form));
      return disp::kOk;
    }
    default:
      return disp::kMemberNotFound;
  }
}

int CMakeSealV6::GetProperty(int dispid, Variant& value) {
  using namespace sealcomponent;
  // Name and number come from the selected stored seal, not the draft, while the image sizes come
  // from whichever image was loaded last, draft or selected.
  const Seal* seal =
      store_ && selected_ >= 0 ? &store_->seals[static_cast<size_t>(selected_)] : nullptr;
  switch (dispid) {
    case kSealName:
      value = Variant(seal ? seal->name : std::string());
      return disp::kOk;
    case kSealNumber:
      value = Variant(seal ? seal->number : std::string());
      return disp::kOk;
    case kImageWidth:
      value = Variant(imageWidthMm_);
      return disp::kOk;
    case kImageHeight:
      value = Variant(imageHeightMm_);
      return disp::kOk;
    default:
      return disp::kMemberNotFound;
  }
}

int CMakeSealV6::PutProperty(int dispid, const Variant& value) {
  using namespace sealcomponent;
  switch (dispid) {
    case kImageData: {
      auto text = value.ToString();
      if (!text) return disp::kTypeMismatch;
      // The image text may carry the same STRDATA: prefix as handed results.
      std::optional<Bytes> png = DecodeBase64(WithoutPrefix(*text));
      // Not a PNG: taken, but the seal cannot be written (35 says so).
      draftImageValid_ = png && InspectPng(*png) && png->size() <= kMaxImageBytes;
      // An image that fails the checks is dropped, so LoadImage then reports 0 by 0.
      draft_.image = draftImageValid_ ? std::move(*png) : Bytes();
      LoadImage(draft_.image);
      return disp::kOk;
    }
    case kSealName:
    case kSealNumber:
    case kUnitText: {
      auto text = value.ToString();
      if (!text) return disp::kTypeMismatch;
      (dispid == kSealName     ? draft_.name
       : dispid == kSealNumber ? draft_.number
                               : draft_.unit) = *text;
      return disp::kOk;
    }
    case kMadeWidth:
    case kMadeHeight: {
      auto mm = value.ToDouble();
      if (!mm) return disp::kTypeMismatch;
      (dispid == kMadeWidth ? draft_.widthCentiMm : draft_.heightCentiMm) = CentiMm(*mm);
      return disp::kOk;
    }
    case kSealKind: {
      auto kind = value.ToInt32();
      if (!kind) return disp::kTypeMismatch;
      // The cast turns a negative kind into a large unsigned value.
      draft_.kind = static_cast<uint32_t>(*kind);
      return disp::kOk;
    }
    default:
      return disp::kMemberNotFound;
  }
}

}  // namespace sealstore
