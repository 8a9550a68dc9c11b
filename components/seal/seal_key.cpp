/*
 * Binds the vendors' SKF libraries, finds the first key any of them lists, and reads and writes
 * the two slot files in that key's first application. Find remembers only the library and device
 * name. Every later operation opens a fresh Session (connect, then open the first application),
 * and its destructor closes both, so no connection is held between calls. ReadStore takes the
 * readable slot with the highest generation. WriteStore logs in and writes the other slot. Bound
 * libraries stay loaded for the object's life and are only ever added.
 */
#include "components/seal/seal_key.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/library.h"
#include "platform/skf/name_list.h"

namespace sealstore {
namespace {

// The keys' vendors, by their libraries' file names.
constexpr std::array<const char*, 4> kVendorSkfLibraries = {"SKFAPI20050.dll", "SKF_HD_APP.dll",
                                                            "GXCASKF_HT.dll", "SKF_APP_XS.dll"};
constexpr ULONG kListSize = 1024;
// Keys take reads and writes in pieces of limited size; reads go in pieces.
constexpr ULONG kReadPiece = 32 * 1024;

// Bind refuses a library that lacks any of these functions. The write functions below only decide
// canWrite.
const std::initializer_list<const char*> kReadFunctions = {
    "SKF_EnumDev",         "SKF_ConnectDev",      "SKF_DisConnectDev",    "SKF_GetDevInfo",
    "SKF_EnumApplication", "SKF_OpenApplication", "SKF_CloseApplication", "SKF_VerifyPIN",
    "SKF_GetFileInfo",     "SKF_ReadFile"};
const std::initializer_list<const char*> kWriteFunctions = {"SKF_CreateFile", "SKF_DeleteFile",
                                                            "SKF_WriteFile"};

// The handle is stored before any check, so returning nullptr destroys `b` and ~SkfLibrary frees
// the library again.
std::unique_ptr<SkfLibrary> Bind(const char* fileName) {
  auto b = std::make_unique<SkfLibrary>();
  b->handle = platform::library::Load(fileName);
  if (!b->handle) return nullptr;
  b->fileName = fileName;
  std::vector<std::string> missing = platform::skf::ResolveAvailable(b->handle, b->functions);
  auto lacks = [&](const char* name) {
    return std::find(missing.begin(), missing.end(), name) != missing.end();
  };
  for (const char* name : kReadFunctions)
    if (lacks(name)) return nullptr;
  // canWrite is true only when none of the three write functions is missing.
  b->canWrite = std::none_of(kWriteFunctions.begin(), kWriteFunctions.end(), lacks);
  return b;
}

}  // namespace

SkfLibrary::~SkfLibrary() {
  if (handle) platform::library::Free(handle);
}

// Device and first application, closed in reverse order.
class SealKey::Session {
 public:
  ~Session() {
    if (!lib) return;
    // The handles are closed in the reverse order of opening. Nothing is closed when Open never
    // set `lib`.
    if (application) lib->functions.SKF_CloseApplication(application);
    if (device) lib->functions.SKF_DisConnectDev(device);
  }
  SkfLibrary* lib = nullptr;
  DEVHANDLE device = nullptr;
  HAPPLICATION application = nullptr;
};

void SealKey::BindLibraries() {
  // A vendor's library may only arrive with that vendor's first key: one
  // not found so far is looked for again at each search.
  for (const char* fileName : kVendorSkfLibraries) {
    // Libraries are matched by file name, so one that is already bound is never loaded twice.
    bool bound = std::any_of(libraries_.begin(), libraries_.end(),
                             [&](const auto& lib) { return lib->fileName == fileName; });
    if (bound) continue;
    if (auto lib = Bind(fileName)) libraries_.push_back(std::move(lib));
  }
}

uint32_t SealKey::Find() {
  // These are cleared first, so a failed search leaves Found() false and Open answers kNoKey.
  library_ = nullptr;
  deviceName_.clear();
  serial_.clear();
  BindLibraries();
  if (libraries_.empty()) return kNoSkfLibrary;
  for (const auto& lib : libraries_) {
    // The two extra zeroed bytes keep a completely full list terminated by two nulls.
    char list[kListSize + 2] = {};
    ULONG size = kListSize;
    if (lib->functions.SKF_EnumDev(TRUE, list, &size) != SAR_OK) continue;
    // The size is capped because a library may report more than the buffer holds.
    for (std::string name : platform::skf::SplitNameList(list, std::min<ULONG>(size, kListSize))) {
      DEVHANDLE device = nullptr;
      if (lib->functions.SKF_ConnectDev(name.data(), &device) != SAR_OK) continue;
      DEVINFO info;
      std::memset(&info, 0, sizeof info);
      ULONG rc = lib->functions.SKF_GetDevInfo(device, &info);
      // This connection is only for reading the device info. Open reconnects later by device name.
      lib->functions.SKF_DisConnectDev(device);
      if (rc != SAR_OK) continue;
      library_ = lib.get();
      deviceName_ = name;
      // The serial field may be filled to its end without a null, so strnlen bounds the copy.
      serial_.assign(info.SerialNumber, strnlen(info.SerialNumber, sizeof info.SerialNumber));
      return 0;
    }
  }
  return kNoKey;
}

uint32_t SealKey::Open(Session& s) {
  if (!library_) return kNoKey;
  s.lib = library_;
  // The name is copied because the SKF call takes a non-const char pointer.
  std::string name = deviceName_;
  ULONG rc = s.lib->functions.SKF_ConnectDev(name.data(), &s.device);
  if (rc != SAR_OK) return rc;
  char apps[kListSize + 2] = {};
  ULONG size = kListSize;
  rc = s.lib->functions.SKF_EnumApplication(s.device, apps, &size);
  if (rc != SAR_OK) return rc;
  std::vector<std::string> names =
      platform::skf::SplitNameList(apps, std::min<ULONG>(size, kListSize));
  // A key with no application is reported as SAR_APPLICATION_NOT_EXISTS.
  if (names.empty()) return SAR_APPLICATION_NOT_EXISTS;
  return s.lib->functions.SKF_OpenApplication(s.device, names.front().data(), &s.application);
}

uint32_t SealKey::CheckPresent() {
  Session s;
  return Open(s);
}

uint32_t SealKey::ReadSlot(Session& s, const char* file, Bytes& bytes, bool& exists) {
  bytes.clear();
  exists = false;
  std::string name = file;
  FILEATTRIBUTE info;
  std::memset(&info, 0, sizeof info);
  ULONG rc = s.lib->functions.SKF_GetFileInfo(s.application, name.data(), &info);
  // A missing file is not an error: the call returns 0 with `exists` left false.
  if (rc == SAR_FILE_NOT_EXIST) return 0;
  if (rc != SAR_OK) return rc;
  exists = true;
  // A slot larger than any store is damage; it is not read at all.
  if (info.FileSize > kMaxSlotBytes) return 0;
  bytes.resize(info.FileSize);
  ULONG done = 0;
  while (done < info.FileSize) {
    // For example, a 70000-byte file is read as 32768, 32768 and 4464 bytes.
    ULONG piece = std::min<ULONG>(kReadPiece, info.FileSize - done);
    ULONG got = piece;
    rc = s.lib->functions.SKF_ReadFile(s.application, name.data(), done, piece, bytes.data() + done,
                                       &got);
    if (rc != SAR_OK) return rc;
    // A zero or too-large count stops the loop. The buffer is cut to what arrived, so a short slot
    // then fails to decode.
    if (got == 0 || got > piece) break;
    done += got;
  }
  bytes.resize(done);
  return 0;
}

uint32_t SealKey::ReadStore(Store& store, int& slot) {
  store = {};
  slot = -1;
  Session s;
  if (uint32_t rc = Open(s)) return rc;
  bool anyFile = false;
  for (int i = 0; i < 2; ++i) {
    Bytes bytes;
    bool exists = false;
    if (uint32_t rc = ReadSlot(s, kSlotFiles[i], bytes, exists)) return rc;
    anyFile |= exists;
    if (!exists) continue;
    std::optional<Store> decoded = DecodeSlot(bytes);
    // The first slot that decodes is taken, and a later one replaces it only with a strictly
    // higher generation, so on a tie slot 0 is kept.
    if (decoded && (slot < 0 || decoded->generation > store.generation)) {
      store = std::move(*decoded);
      slot = i;
    }
  }
  // A key with no slot files gives 0 with an empty store and slot -1. Files that exist but none of
  // which decodes give kStoreDamaged.
  return anyFile && slot < 0 ? kStoreDamaged : 0;
}

uint32_t SealKey::VerifyPin(const std::string& pin) {
  Session s;
  if (uint32_t rc = Open(s)) return rc;
  std::string p = pin;
  ULONG retry = 0;
  return s.lib->functions.SKF_VerifyPIN(s.application, USER_TYPE, p.data(), &retry);
}

uint32_t SealKey::WriteStore(const Store& store, int activeSlot, const std::string& pin) {
  Bytes bytes = EncodeSlot(store);
  if (bytes.empty() || bytes.size() > kMaxSlotBytes) return kStoreTooLarge;
  Session s;
  if (uint32_t rc = Open(s)) return rc;
  if (!s.lib->canWrite) return kNoSkfLibrary;
  auto& f = s.lib->functions;
  std::string p = pin;
  ULONG retry = 0;
  // A PIN failure returns the key's own code, and no file is touched.
  if (ULONG rc = f.SKF_VerifyPIN(s.application, USER_TYPE, p.data(), &retry)) return rc;

  // An active slot of 0 writes slot 1; any other value, including -1, writes slot 0.
  std::string name = kSlotFiles[activeSlot == 0 ? 1 : 0];
  FILEATTRIBUTE info;
  std::memset(&info, 0, sizeof info);
  ULONG rc = f.SKF_GetFileInfo(s.application, name.data(), &info);
  // A file that is too small is deleted and then created again. A large enough file is reused, and
  // whatever follows the new digest is ignored by DecodeSlot.
  if (rc == SAR_OK && info.FileSize < bytes.size()) {
    if ((rc = f.SKF_DeleteFile(s.application, name.data())) != SAR_OK) return rc;
    rc = SAR_FILE_NOT_EXIST;
  }
  if (rc == SAR_FILE_NOT_EXIST) {
    // Anyone reads the seals (the plug-in service reads them without a
    // PIN); only the holder changes them.
    rc =
        f.SKF_CreateFile(s.application, name.data(), static_cast<ULONG>(SlotCapacity(bytes.size())),
                         SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT);
  }
  if (rc != SAR_OK) return rc;
  // The whole slot goes to offset 0 in a single write.
  return f.SKF_WriteFile(s.application, name.data(), 0, bytes.data(),
                         static_cast<ULONG>(bytes.size()));
}

}  // namespace sealstore
