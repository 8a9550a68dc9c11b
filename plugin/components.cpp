/*
 * Creates the key and seal components through the dispatch layer, loading a component's library
 * and retrying once when its class id yields nothing. KeyComponent routes every slot through Call,
 * which records the failing slot and status; Number also records a type mismatch when the result
 * is no int32. ReadSeals makes a fresh seal component, opens its store, then walks seal handles
 * from 0, reading each seal's name and image into parallel vectors.
 */
#include "plugin/components.h"

#include <set>

#include "components/pkicom/contract.h"
#include "components/seal/contract.h"
#include "plugin/plugin_log.h"

namespace disp = platform::dispatch;

namespace {

std::unique_ptr<disp::Dispatch> Make(const char* classId, const char* library) {
  std::unique_ptr<disp::Dispatch> object = disp::CreateInstance(classId);
  if (!object && disp::LoadComponentLibrary(library)) object = disp::CreateInstance(classId);
  return object;
}

constexpr int kMaxSeals = 1000;

}  // namespace

std::unique_ptr<KeyComponent> KeyComponent::Create() {
  std::unique_ptr<disp::Dispatch> object = Make(pkicom::kClassId, pkicom::kLibrary);
  if (!object) return nullptr;
  return std::unique_ptr<KeyComponent>(new KeyComponent(std::move(object)));
}

bool KeyComponent::Call(int slot, std::vector<disp::Variant> args, disp::Variant& result) {
  int status = object_->Invoke(slot, args, result);
  if (status == disp::kOk) return true;
  failedSlot_ = slot;
  failedStatus_ = status;
  CPluginLog(kPluginLogError, "PKICOM slot %d failed: 0x%08X", slot, static_cast<unsigned>(status));
  return false;
}

std::optional<std::string> KeyComponent::Text(int slot, std::vector<disp::Variant> args) {
  disp::Variant result;
  if (!Call(slot, std::move(args), result)) return std::nullopt;
  // A result that does not convert to text still counts as success and gives an empty string,
  // unlike Number.
  return result.ToString().value_or(std::string());
}

std::optional<int32_t> KeyComponent::Number(int slot, std::vector<disp::Variant> args) {
  disp::Variant result;
  if (!Call(slot, std::move(args), result)) return std::nullopt;
  std::optional<int32_t> number = result.ToInt32();
  if (!number) {
    failedSlot_ = slot;
    failedStatus_ = disp::kTypeMismatch;
  }
  return number;
}

std::string KeyComponent::LastError() { return Text(pkicom::kLastError).value_or(std::string()); }

bool ReadSeals(SealReading& reading) {
  namespace seal = sealcomponent;
  reading = {};
  std::unique_ptr<disp::Dispatch> component = Make(seal::kClassId, "MakeSealV6.dll");
  if (!component) return false;
  disp::Variant result;
  // The result of this call is not checked; kOpenStore overwrites `result` next.
  component->Invoke(seal::kFindKey, {}, result);
  // A failed or nonzero open still returns true with empty vectors; only a component that cannot
  // be made gives false.
  if (component->Invoke(seal::kOpenStore, {disp::Variant(int32_t{2}), disp::Variant(""),
                                           disp::Variant(int32_t{0})},
                        result) != disp::kOk ||
      result.ToInt32().value_or(-1) != 0)
    return true;  // read as a key without seals
  auto next = [&](int32_t handle) {
    disp::Variant r;
    // A failed call or a non-integer result gives 0, which ends the walk, since only positive
    // handles continue.
    if (component->Invoke(seal::kNextSeal, {disp::Variant(handle)}, r) != disp::kOk) return 0;
    return r.ToInt32().value_or(0);
  };
  // A handle met again ends the walk: a store that holds one handle twice
  // sends the component round the same seals for ever. The cap stops a
  // component that makes up new handles without end.
  std::set<int32_t> seen;
  int walked = 0;
  for (int32_t handle = next(0); handle > 0 && walked < kMaxSeals && seen.insert(handle).second;
       handle = next(handle), ++walked) {
    disp::Variant status, name, image;
    // A failed select or read stops the walk but keeps the seals already read; names and images
    // are pushed together, so they stay the same length.
    if (component->Invoke(seal::kSelectSeal, {disp::Variant(handle)}, status) != disp::kOk ||
        status.ToInt32().value_or(-1) != 0)
      break;
    if (component->GetProperty(seal::kSealName, name) != disp::kOk ||
        component->Invoke(seal::kSealImage, {disp::Variant(int32_t{1})}, image) != disp::kOk)
      break;
    std::string sealName = name.ToString().value_or(std::string());
    CPluginLog(kPluginLogDebug, "sealName:%s", sealName.c_str());
    reading.names.push_back(sealName);
    reading.images.push_back(image.ToString().value_or(std::string()));
  }
  return true;
}
