// The folder of soft UKeys: $ORVA_UKEY_STORE, else $ORVA_ROOT/ukeys.
//
//   <store>/<serial>/key.rec   the key's whole record (key_codec.h)
//   <store>/<serial>/lock      flock'ed: shared to read, exclusive to change
//   <store>/usb/vid_XXXX&pid_YYYY#<serial>   one entry per plugged key
//   <store>/faults             injected SKF failures (faults.h)
//
// Several processes use a key at once. Every change takes the key's lock
// exclusively and replaces the record by write, fsync and rename, so a process
// killed mid-write leaves the record as it was before or after, never broken.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/ukey/store/key_model.h"

namespace ukey::store {

// Result codes of the store, chosen to pass through the SKF interface as is.
inline constexpr uint32_t kStoreMissing = 0x0A000023;  // SAR_DEVICE_REMOVED
inline constexpr uint32_t kStoreDamaged = 0x0A000004;  // SAR_FILEERR

class KeyStore {
 public:
  explicit KeyStore(std::string root = DefaultRoot());

  static std::string DefaultRoot();
  // A serial is 1 to 31 letters, digits, '-' or '_' (it names a folder), and
  // not "usb".
  static bool ValidSerial(const std::string& serial);

  const std::string& Root() const { return root_; }
  std::vector<std::string> Serials() const;

  // Runs `fn` on the key under a shared lock. Records are cached per process
  // and re-read only when the file changed.
  uint32_t Read(const std::string& serial, const std::function<uint32_t(const Key&)>& fn) const;
  // The record as it is now (shared, read-only).
  uint32_t Snapshot(const std::string& serial, std::shared_ptr<const Key>& out) const;

  // Runs `fn` on a copy of the key under the exclusive lock and saves the copy
  // when `fn` returns 0, or when it sets `saveAnyway` (a wrong PIN still
  // spends a retry).
  uint32_t Modify(const std::string& serial,
                  const std::function<uint32_t(Key&, bool& saveAnyway)>& fn) const;

  // A new key folder; false with `error` when the serial is taken or invalid.
  bool Create(Key key, std::string& error) const;
  bool Remove(const std::string& serial, std::string& error) const;

  // Plugging and pulling: sets the present flag and the usb entry.
  uint32_t SetPresent(const std::string& serial, bool present) const;
  // The usb entry's name: "vid_5448&pid_0003#<serial>".
  static std::string UsbEntryName(const Key& key);
  // The USB ids an entry's name gives; false for a name of another form.
  static bool UsbIdsOf(const std::string& entry, uint16_t& vendorId, uint16_t& productId);
  // The usb entries of `serial`: found by name, so also for a key whose
  // record cannot be read.
  std::vector<std::string> UsbEntriesOf(const std::string& serial) const;

  // The serial of the key made last, empty when none.
  std::string LastCreated() const;

  // The damage text of the last refused record of this thread.
  static std::string LastError();

 private:
  std::string KeyDir(const std::string& serial) const;
  std::string root_;
};

// Replaces `path` with `data` by write, fsync and rename.
bool WriteFileAtomic(const std::string& path, const std::string& data);
// Reads `path` if it is a regular file of at most `limit` bytes; a FIFO, a
// device, a directory or a link there is refused without waiting.
bool ReadWholeFile(const std::string& path, std::string& data, size_t limit = 64u << 20);

}  // namespace ukey::store
