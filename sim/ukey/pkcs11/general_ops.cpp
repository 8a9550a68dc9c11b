// Initialisation, the library's information, slots, tokens and mechanisms.
#include <cstring>

#include "sim/ukey/pkcs11/codes.h"
#include "sim/ukey/pkcs11/internal.h"
#include "sim/ukey/pkcs11/mechanisms.h"
#include "sim/ukey/pkcs11/vendor.h"
#include "sim/ukey/store/key_types.h"

namespace ukey::p11 {
namespace {

// A blank-padded text field, cut at a character boundary when too long.
void Pad(CK_UTF8CHAR* field, size_t size, const std::string& text) {
  // The text is capped at the field size, then n steps back while the byte at n is a UTF-8
  // continuation byte (10xxxxxx), so the cut falls before a character's lead byte. Example: for a
  // 32-byte field and a 33-byte text whose last character fills bytes 31 and 32, n goes 32 to 31
  // and 31 bytes are copied. The n < size test skips trimming when the text fits.
  size_t n = std::min(size, text.size());
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // The whole field is blanked first and no NUL is added, so the remainder after a cut or short
  // text reads as spaces.
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), n);
}

// Linear search of VisibleKeys by serial. It returns a copy of the entry and takes no state lock.
std::optional<token::KeyEntry> EntryOf(const std::string& serial) {
  for (const auto& k : VisibleKeys())
    if (k.serial == serial) return k;
  return std::nullopt;
}

// Example with maxRetries 6: remaining 6 gives 0, remaining 3 gives `low`, and remaining 1 gives
// `last | low`. Locked() is tested first, so a locked PIN reports only `locked`.
CK_FLAGS PinFlags(const store::Pin& p, CK_FLAGS low, CK_FLAGS last, CK_FLAGS locked) {
  if (p.Locked()) return locked;
  if (p.remaining == 1) return last | low;
  return p.remaining < p.maxRetries ? low : 0;
}

}  // namespace

// The arguments are checked before the state lock and before the already-initialised test. A bad
// argument block is therefore reported as CKR_ARGUMENTS_BAD even on an initialised library. Null
// args are accepted as "no requirements".
CK_RV Initialize(const CK_C_INITIALIZE_ARGS* args) {
  if (args) {
    if (args->pReserved) return CKR_ARGUMENTS_BAD;
    // The callbacks must come all or none: 2 of 4 is refused, while 0 or 4 passes on.
    int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
    if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
    // Only the system's own locks are used, so a caller that insists on
    // its functions is refused.
    if (given == 4 && !(args->flags & CKF_OS_LOCKING_OK)) return CKR_CANT_LOCK;
  }
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  // A second call without Finalize fails and leaves the state untouched.
  if (s.initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  s.initialized = true;
  return CKR_OK;
}

// The sessions are taken and cleared under the mutex, but logged out only after it is released, so
// app.Logout never runs with the state lock held. The local vector of shared_ptrs keeps each
// session alive until its logout is done. The results of Logout are ignored.
CK_RV Finalize() {
  State& s = State::Get();
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    if (!s.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    sessions = s.AllSessions();
    s.ClearSessions();
    s.initialized = false;
  }
  for (const auto& session : sessions) session->app.Logout();
  return CKR_OK;
}

// The struct is zeroed first, so fields not set here read as zero. The description is cut by Pad
// at the field's width.
void FillInfo(CK_INFO& info) {
  std::memset(&info, 0, sizeof info);
  info.cryptokiVersion = {2, 40};
  Pad(info.manufacturerID, sizeof info.manufacturerID, "Orva Soft UKey");
  info.flags = 0;
  Pad(info.libraryDescription, sizeof info.libraryDescription,
      std::string(LibraryDescription()) + " PKCS#11");
  info.libraryVersion = {1, 0};
}

// VisibleKeys is read before the lock is taken, and SlotOf then maps each serial to its slot id
// under the lock. With tokenPresent false, absent keys are listed too.
std::vector<CK_SLOT_ID> SlotList(bool tokenPresent) {
  std::vector<CK_SLOT_ID> out;
  auto keys = VisibleKeys();
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  for (const auto& k : keys)
    if (!tokenPresent || k.present) out.push_back(s.SlotOf(k.serial));
  return out;
}

// Two steps: slot to serial under the lock, then serial to entry without it. An unknown slot, or a
// serial no longer visible, gives CKR_SLOT_ID_INVALID. A known but absent key gives
// CKR_TOKEN_NOT_PRESENT, with `serial` still filled in.
CK_RV KeyOfSlot(CK_SLOT_ID slot, std::string& serial) {
  std::optional<std::string> known;
  {
    State& s = State::Get();
    std::lock_guard<std::mutex> g(s.mutex);
    known = s.SerialOf(slot);
  }
  if (!known) return CKR_SLOT_ID_INVALID;
  auto entry = EntryOf(*known);
  if (!entry) return CKR_SLOT_ID_INVALID;
  serial = *known;
  return entry->present ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
}

CK_RV SlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO& info) {
  std::string serial;
  CK_RV rv = KeyOfSlot(slot, serial);
  // Slot information is valid without a token, so an absent key is accepted here. It is then
  // reported without CKF_TOKEN_PRESENT.
  if (rv != CKR_OK && rv != CKR_TOKEN_NOT_PRESENT) return rv;
  State& s = State::Get();
  {
    std::lock_guard<std::mutex> g(s.mutex);
    serial = *s.SerialOf(slot);
  }
  // The entry is looked up afresh; if it has gone since KeyOfSlot, the slot counts as invalid.
  auto entry = EntryOf(serial);
  if (!entry) return CKR_SLOT_ID_INVALID;
  const store::KeyModel* model = store::ModelByCode(entry->typeCode);
  std::memset(&info, 0, sizeof info);
  Pad(info.slotDescription, sizeof info.slotDescription, entry->deviceName);
  // A type code with no known model gives a blank manufacturer.
  Pad(info.manufacturerID, sizeof info.manufacturerID, model ? model->manufacturer : "");
  info.flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (entry->present ? CKF_TOKEN_PRESENT : 0);
  info.hardwareVersion = {1, 0};
  info.firmwareVersion = {1, 0};
  return CKR_OK;
}

CK_RV TokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO& info) {
  std::string serial;
  // Any non-zero code, CKR_TOKEN_NOT_PRESENT included, is returned as it is, because CKR_OK is 0.
  if (CK_RV rv = KeyOfSlot(slot, serial)) return rv;
  std::shared_ptr<const store::Key> key;
  if (uint32_t rc = Store().Snapshot(serial, key)) return FromSar(rc);
  // Presence is checked again on the store's snapshot, since the key can be pulled after
  // KeyOfSlot. Only the first application's PINs feed the flags.
  if (!key->present) return CKR_TOKEN_NOT_PRESENT;
  if (key->apps.empty()) return CKR_TOKEN_NOT_RECOGNIZED;
  const store::Application& app = key->apps.front();
  const store::KeyModel* model = store::ModelByCode(key->typeCode);
  std::memset(&info, 0, sizeof info);
  Pad(info.label, sizeof info.label, key->label);
  Pad(info.manufacturerID, sizeof info.manufacturerID, key->manufacturer);
  Pad(info.model, sizeof info.model, model ? model->model : "");
  Pad(info.serialNumber, sizeof info.serialNumber, key->serial);
  info.flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED |
               PinFlags(app.user, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY,
                        CKF_USER_PIN_LOCKED) |
               PinFlags(app.admin, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  State& s = State::Get();
  CK_ULONG sessions = 0, rw = 0;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    // Counts this slot's sessions and, through `rw`, how many of them are read-write; the counting
    // is done under the state lock.
    for (const auto& session : s.SessionsOf(slot)) {
      ++sessions;
      rw += session->rw;
    }
  }
  info.ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulSessionCount = sessions;
  info.ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
  info.ulRwSessionCount = rw;
  // The PIN length bounds are fixed at 6 to 16, whatever the key holds. Only public memory is
  // reported, from the snapshot.
  info.ulMaxPinLen = 16;
  info.ulMinPinLen = 6;
  info.ulTotalPublicMemory = key->totalSpace;
  info.ulFreePublicMemory = key->FreeSpace();
  info.ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info.ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
  info.hardwareVersion = {1, 0};
  info.firmwareVersion = {1, 0};
  // CKF_CLOCK_ON_TOKEN is not set, so the time field is left all blanks.
  std::memset(info.utcTime, ' ', sizeof info.utcTime);
  return CKR_OK;
}

CK_RV MechanismList(CK_SLOT_ID slot, std::vector<CK_MECHANISM_TYPE>& out) {
  std::string serial;
  if (CK_RV rv = KeyOfSlot(slot, serial)) return rv;
  // `out` is cleared only once the slot has a present token, so on failure the caller's vector is
  // left as it was. Every present slot gets the same full table.
  out.clear();
  for (const auto& m : Mechanisms()) out.push_back(m.type);
  return CKR_OK;
}

CK_RV MechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO& info) {
  std::string serial;
  if (CK_RV rv = KeyOfSlot(slot, serial)) return rv;
  // The slot is checked before the mechanism, so a bad slot outranks an unknown type. All three
  // fields of the info are set on success.
  const MechanismRow* m = FindMechanism(type);
  if (!m) return CKR_MECHANISM_INVALID;
  info.ulMinKeySize = m->minKeySize;
  info.ulMaxKeySize = m->maxKeySize;
  info.flags = m->flags;
  return CKR_OK;
}

}  // namespace ukey::p11
