// `ukey seal add|list|clear`: the seals of a plugged key, read and written
// through the key's own SKF library as any client reaches them, in the
// store layout the seal component keeps (two slots, the newer whole one
// counts; a change writes the other slot with one write).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/library.h"
#include "platform/skf/name_list.h"
#include "platform/skf/skf_functions.h"
#include "sim/ukey/tool/commands.h"
#include "sim/ukey/tool/seal_slots.h"

namespace ukey::tool {
namespace {

using seals::Bytes;
using seals::SealBook;
using seals::SealEntry;

// The two slot files. A change is written to the slot it was not read from, so the slot holding
// the previous state stays whole if the write breaks off.
const char* const kSlots[2] = {"ORVASEAL.0", "ORVASEAL.1"};
// Used when --pin is absent; it is the same text create uses as the default user PIN.
constexpr char kFactoryPin[] = "774209";

// The key's first application, opened through the soft key's library.
class KeyFiles {
 public:
  // Releases only what Open got, innermost first: application, device, then library.
  ~KeyFiles() {
    if (app_) f_.SKF_CloseApplication(app_);
    if (dev_) f_.SKF_DisConnectDev(dev_);
    if (lib_) platform::library::Free(lib_);
  }

  // Loads the soft key's library built beside the tool, connects to each present device until one
  // reports this serial, and opens that device's first application. Devices with another serial
  // are disconnected again.
  bool Open(const std::string& serial, std::string& why) {
    std::string path = BuiltLibrary("libsoftskf.so");
    lib_ = path.empty() ? nullptr : platform::library::Load(path);
    if (!lib_) {
      why = "the soft key's SKF library is not found";
      return false;
    }
    if (const char* missing = platform::skf::Resolve(
            lib_, f_,
            {"SKF_EnumDev", "SKF_ConnectDev", "SKF_DisConnectDev", "SKF_GetDevInfo",
             "SKF_EnumApplication", "SKF_OpenApplication", "SKF_CloseApplication", "SKF_VerifyPIN",
             "SKF_GetFileInfo", "SKF_ReadFile", "SKF_WriteFile", "SKF_CreateFile",
             "SKF_DeleteFile"})) {
      why = std::string("the library lacks ") + missing;
      return false;
    }
    char names[2048] = {};
    // The buffer is zero-filled and offered two bytes short, so the list stays NUL-ended even when
    // the library fills the whole size it is given.
    ULONG size = sizeof names - 2;
    // A failing enumeration counts as an empty list and ends as "not plugged in".
    if (f_.SKF_EnumDev(TRUE, names, &size) != SAR_OK) size = 0;
    for (std::string name : platform::skf::SplitNameList(names, size)) {
      DEVHANDLE dev = nullptr;
      if (f_.SKF_ConnectDev(name.data(), &dev) != SAR_OK) continue;
      DEVINFO info{};
      if (f_.SKF_GetDevInfo(dev, &info) == SAR_OK &&
          serial == std::string(info.SerialNumber,
                                strnlen(info.SerialNumber, sizeof info.SerialNumber))) {
        dev_ = dev;
        break;
      }
      f_.SKF_DisConnectDev(dev);
    }
    if (!dev_) {
      why = "key " + serial + " is not plugged in";
      return false;
    }
    char apps[1024] = {};
    size = sizeof apps - 2;
    ULONG rc = f_.SKF_EnumApplication(dev_, apps, &size);
    std::vector<std::string> list = platform::skf::SplitNameList(apps, rc == SAR_OK ? size : 0);
    if (list.empty() || f_.SKF_OpenApplication(dev_, list[0].data(), &app_) != SAR_OK) {
      why = "key " + serial + " has no application";
      return false;
    }
    return true;
  }

  // The newer of the slots that read whole; false (with the reasons) when
  // slot files exist and none does.
  bool Read(SealBook& book, std::string& why) {
    // A book with no slot chosen has a negative slot, as the checks below and the return value
    // rely on.
    book = {};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      std::string name = kSlots[i];
      FILEATTRIBUTE attr{};
      // A missing slot file is skipped with no reason recorded; with neither file present, the
      // empty book is returned as valid.
      if (f_.SKF_GetFileInfo(app_, name.data(), &attr) != SAR_OK) continue;
      any = true;
      Bytes data(attr.FileSize);
      ULONG got = attr.FileSize;
      SealBook candidate;
      std::string reason;
      if (f_.SKF_ReadFile(app_, name.data(), 0, attr.FileSize, data.data(), &got) != SAR_OK) {
        reason = "cannot be read";
      } else {
        data.resize(got);
        if (seals::ParseSlot(data, candidate, reason) &&
            (book.slot < 0 || candidate.generation > book.generation)) {
          candidate.slot = i;
          book = std::move(candidate);
          continue;
        }
      }
      // Reasons from both slots are joined with "; ", each led by its file name.
      if (!reason.empty()) why += (why.empty() ? "" : "; ") + name + ": " + reason;
    }
    // A store with one damaged slot and one whole one still reads; false needs slot files present
    // and none parsed.
    return !any || book.slot >= 0;
  }

  // Writes `book` into the slot it was not read from, with one write.
  ULONG Write(const SealBook& book, const std::string& pin) {
    // The PIN is copied because the call takes a non-const pointer. A refused PIN returns its code
    // before anything is written.
    std::string p = pin;
    ULONG retry = 0;
    if (ULONG rc = f_.SKF_VerifyPIN(app_, USER_TYPE, p.data(), &retry)) return rc;
    Bytes bytes = seals::BuildSlot(book);
    // A book read from slot 1 is written to slot 0, and one from slot 0 to slot 1; a book with no
    // slot (negative) goes to slot 0.
    std::string name = kSlots[book.slot == 0 ? 1 : 0];
    FILEATTRIBUTE attr{};
    ULONG rc = f_.SKF_GetFileInfo(app_, name.data(), &attr);
    // A slot file too small for the new bytes is deleted and created anew; one large enough is
    // reused and written from offset 0.
    if (rc == SAR_OK && attr.FileSize < bytes.size()) {
      if ((rc = f_.SKF_DeleteFile(app_, name.data())) != SAR_OK) return rc;
      rc = SAR_FILE_NOT_EXIST;
    }
    if (rc == SAR_FILE_NOT_EXIST)
      rc = f_.SKF_CreateFile(app_, name.data(),
                             static_cast<ULONG>((bytes.size() + 4095) / 4096 * 4096),
                             SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT);
    if (rc != SAR_OK) return rc;
    return f_.SKF_WriteFile(app_, name.data(), 0, bytes.data(), static_cast<ULONG>(bytes.size()));
  }

 private:
  void* lib_ = nullptr;
  platform::skf::Functions f_;
  DEVHANDLE dev_ = nullptr;
  HAPPLICATION app_ = nullptr;
};

bool ReadWholeFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  // False only when the file cannot be opened; an empty file gives empty bytes.
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Failed(const char* what, const std::string& why) {
  std::fprintf(stderr, "ukey seal %s: %s\n", what, why.c_str());
  return 1;
}

int Store(KeyFiles& key, const std::string& serial, SealBook book, const std::string& pin,
          const char* what) {
  // The generation is raised so that the written slot outranks the one it was read from on the
  // next Read.
  ++book.generation;
  if (ULONG rc = key.Write(book, pin)) {
    std::fprintf(stderr, "ukey seal %s: key %s refused the store (0x%08X)\n", what, serial.c_str(),
                 static_cast<unsigned>(rc));
    return 1;
  }
  std::printf("key %s: %zu seal%s\n", serial.c_str(), book.seals.size(),
              book.seals.size() == 1 ? "" : "s");
  return 0;
}

int Add(KeyFiles& key, const std::string& serial, const Args& args) {
  std::string name = args.Option("name"), image = args.Option("image");
  if (name.empty() || image.empty()) {
    std::fprintf(stderr, "ukey seal add: --name NAME and --image FILE.png are needed\n");
    return 2;
  }
  SealEntry e;
  if (!ReadWholeFile(image, e.png)) return Failed("add", "cannot read " + image);
  uint32_t w = 0, h = 0;
  double dpmm = 0;
  // The tool stores what it is given, a broken image too, so that tests can
  // put one on a key; it only says so.
  if (!seals::PngSize(e.png, w, h, dpmm))
    std::printf("note: %s is not a PNG; stored as it is\n", image.c_str());
  else {
    // Pixels divided by dots per millimetre give millimetres, kept in hundredths: 590 pixels at
    // 11.8 dots per mm give 50 mm, stored as 5000.
    e.widthCentiMm = static_cast<uint32_t>(std::lround(w / dpmm * 100));
    e.heightCentiMm = static_cast<uint32_t>(std::lround(h / dpmm * 100));
  }
  SealBook book;
  std::string why;
  // A damaged store refuses additions; only clear replaces it.
  if (!key.Read(book, why))
    return Failed("add", "the store is damaged (" + why + "); clear it first");
  uint32_t next = 0;
  // Without --handle, the new handle is one above the largest existing one, so an empty book
  // starts at 1; a given --handle is taken as parsed.
  for (const SealEntry& s : book.seals) next = std::max(next, s.handle);
  std::string handle = args.Option("handle");
  e.handle =
      handle.empty() ? next + 1 : static_cast<uint32_t>(std::strtoul(handle.c_str(), nullptr, 10));
  e.kind = static_cast<uint32_t>(std::strtoul(args.Option("kind", "8").c_str(), nullptr, 10));
  e.name = name;
  // The default number is "1000" followed by the new count, e.g. "10003" when two seals exist
  // already.
  e.number = args.Option("number", "1000" + std::to_string(book.seals.size() + 1));
  e.unit = args.Option("unit", "ca");
  book.seals.push_back(std::move(e));
  return Store(key, serial, std::move(book), args.Option("pin", kFactoryPin), "add");
}

int ListSeals(KeyFiles& key, const std::string& serial, const Args& args) {
  SealBook book;
  std::string why;
  if (!key.Read(book, why))
    return Failed("list", "key " + serial + ": the store is damaged: " + why);
  std::printf("key %s: %zu seal%s", serial.c_str(), book.seals.size(),
              book.seals.size() == 1 ? "" : "s");
  // The generation and slot file are shown only when a slot was read.
  if (book.slot >= 0) std::printf(" (generation %u in %s)", book.generation, kSlots[book.slot]);
  std::printf("\n");
  // With --export, each seal's bytes go to FOLDER/seal-HANDLE.png; the folder must already exist,
  // and the first failed write ends the listing with exit 1.
  std::string folder = args.Option("export");
  for (const SealEntry& e : book.seals) {
    uint32_t w = 0, h = 0;
    double dpmm = 0;
    bool png = seals::PngSize(e.png, w, h, dpmm);
    std::printf("  handle %u \"%s\" number %s unit %s kind %u %.2f x %.2f mm, %s %zu bytes\n",
                e.handle, e.name.c_str(), e.number.c_str(), e.unit.c_str(), e.kind,
                e.widthCentiMm / 100.0, e.heightCentiMm / 100.0, png ? "PNG" : "not PNG,",
                e.png.size());
    if (!folder.empty()) {
      std::string path = folder + "/seal-" + std::to_string(e.handle) + ".png";
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(e.png.data()),
                static_cast<std::streamsize>(e.png.size()));
      if (!out) return Failed("list", "cannot write " + path);
    }
  }
  return 0;
}

int Clear(KeyFiles& key, const std::string& serial, const Args& args) {
  SealBook book;
  std::string why;
  // A damaged store is replaced by an empty one.
  key.Read(book, why);
  book.seals.clear();
  return Store(key, serial, std::move(book), args.Option("pin", kFactoryPin), "clear");
}

}  // namespace

// The verb is the first positional argument and the serial the second. The key must be plugged in,
// since Open finds it among the library's present devices.
int Seal(const Args& args) {
  std::string verb = args.positional.empty() ? "" : args.positional[0];
  if (verb != "add" && verb != "list" && verb != "clear") {
    std::fprintf(stderr, "ukey seal: add | list | clear\n");
    return 2;
  }
  store::KeyStore store;
  std::string serial = TargetSerial(store, args, 1);
  if (serial.empty()) return 1;
  KeyFiles key;
  std::string why;
  if (!key.Open(serial, why)) return Failed(verb.c_str(), why);
  if (verb == "add") return Add(key, serial, args);
  if (verb == "list") return ListSeals(key, serial, args);
  return Clear(key, serial, args);
}

}  // namespace ukey::tool
