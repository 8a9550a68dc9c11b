// Device management: listing, connecting, information, labels, device lock
// and the plug-event wait.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "sim/ukey/skf/arguments.h"
#include "sim/ukey/skf/guarded.h"
#include "sim/ukey/skf/handles.h"
#include "sim/ukey/skf/vendor.h"

using namespace ukey::skf;

namespace {

constexpr size_t kMaxName = 256;

std::atomic<bool> g_cancelWait{false};

// An event seen by a wait whose caller's buffer was too short for the device
// name: the next wait hands it over before it watches again, so the caller
// that retries with the size it was told does not lose it.
struct PendingEvent {
  std::string name;
  ULONG event = 0;
};
std::mutex g_pendingMutex;
std::optional<PendingEvent> g_pendingEvent;

// Hands `e` to the caller; kept for the next wait when the buffer is short.
ULONG DeliverEvent(const PendingEvent& e, LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent) {
  Bytes n(e.name.begin(), e.name.end());
  n.push_back(0);
  ULONG rc = PutBytes(n, reinterpret_cast<BYTE*>(szDevName), pulDevNameLen);
  if (rc == SAR_OK) {
    *pulEvent = e.event;
    g_pendingEvent.reset();
  } else {
    g_pendingEvent = e;
  }
  return rc;
}

std::map<std::string, int>& DevLocks() {
  static auto* locks = new std::map<std::string, int>();
  return *locks;
}
std::mutex g_devLockMutex;

}  // namespace

extern "C" {

ULONG DEVAPI SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
  return Guarded("SKF_EnumDev", [&]() -> ULONG {
    if (!pulSize) return SAR_INVALIDPARAMERR;
    std::vector<std::string> names;
    for (const auto& v : VisibleKeys())
      if (!bPresent || v.present) names.push_back(v.deviceName);
    Bytes list = NameList(names);
    if (names.empty()) list.assign(1, 0);
    return PutBytes(list, reinterpret_cast<BYTE*>(szNameList), pulSize);
  });
}

ULONG DEVAPI SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
  return Guarded("SKF_ConnectDev", [&]() -> ULONG {
    std::string name;
    if (!phDev || !ArgString(szName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    for (const auto& v : VisibleKeys()) {
      if (v.deviceName != name) continue;
      std::optional<ukey::token::Device> device;
      if (ULONG rc = ukey::token::Device::Connect(Store(), v.serial, device)) return rc;
      *phDev = AddHandle(std::make_shared<DeviceObject>(std::move(*device)));
      return SAR_OK;
    }
    return SAR_DEVICE_REMOVED;
  });
}

ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE hDev) {
  return Guarded("SKF_DisConnectDev", [&]() -> ULONG {
    if (!Find<DeviceObject>(hDev, Kind::kDevice)) return SAR_INVALIDHANDLEERR;
    SKF_UnlockDev(hDev);
    RemoveHandle(hDev, Kind::kDevice);
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_GetDevState(LPSTR szDevName, ULONG* pulDevState) {
  return Guarded("SKF_GetDevState", [&]() -> ULONG {
    std::string name;
    if (!pulDevState || !ArgString(szDevName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    *pulDevState = DEV_ABSENT_STATE;
    for (const auto& v : VisibleKeys())
      if (v.deviceName == name) *pulDevState = v.present ? DEV_PRESENT_STATE : DEV_ABSENT_STATE;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_SetLabel(DEVHANDLE hDev, LPSTR szLabel) {
  return Guarded("SKF_SetLabel", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string label;
    if (!ArgString(szLabel, 31, label)) return SAR_INVALIDPARAMERR;
    return dev->device.SetLabel(label);
  });
}

ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo) {
  return Guarded("SKF_GetDevInfo", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pDevInfo) return SAR_INVALIDPARAMERR;
    DEVINFO info{};
    info.Version = {1, 0};
    auto put = [](CHAR* field, size_t width, const std::string& s) {
      std::memcpy(field, s.data(), std::min(width - 1, s.size()));
    };
    put(info.Manufacturer, sizeof info.Manufacturer, key->manufacturer);
    put(info.Issuer, sizeof info.Issuer, key->issuer);
    put(info.Label, sizeof info.Label, key->label);
    put(info.SerialNumber, sizeof info.SerialNumber, key->serial);
    info.HWVersion = {1, 0};
    info.FirmwareVersion = {1, 0};
    info.AlgSymCap = SGD_SM1_ECB | SGD_SM1_CBC | SGD_SM1_CFB | SGD_SM1_OFB | SGD_SM1_MAC |
                     SGD_SSF33_ECB | SGD_SSF33_CBC | SGD_SSF33_CFB | SGD_SSF33_OFB | SGD_SSF33_MAC |
                     SGD_SMS4_ECB | SGD_SMS4_CBC | SGD_SMS4_CFB | SGD_SMS4_OFB | SGD_SMS4_MAC;
    info.AlgAsymCap = SGD_RSA | SGD_SM2_1 | SGD_SM2_3;
    info.AlgHashCap = SGD_SM3 | SGD_SHA1 | SGD_SHA256;
    info.DevAuthAlgId = SGD_SMS4_ECB;
    info.TotalSpace = key->totalSpace;
    info.FreeSpace = key->FreeSpace();
    info.MaxECCBufferSize = 2048;
    info.MaxBufferSize = 65536;
    *pDevInfo = info;
    return SAR_OK;
  });
}

// Exclusive use of the device among the callers that lock it, across
// processes; released by SKF_UnlockDev or SKF_DisConnectDev.
ULONG DEVAPI SKF_LockDev(DEVHANDLE hDev, ULONG ulTimeOut) {
  return Guarded("SKF_LockDev", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    std::string id = std::to_string(reinterpret_cast<uintptr_t>(hDev));
    {
      std::lock_guard<std::mutex> g(g_devLockMutex);
      if (DevLocks().count(id)) return SAR_OK;
    }
    int fd = open((dev->device.Store().Root() + "/" + dev->device.Serial() + "/devlock").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return SAR_FILEERR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeOut);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        close(fd);
        return SAR_TIMEOUTERR;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(g_devLockMutex);
    DevLocks()[id] = fd;
    return SAR_OK;
  });
}

ULONG DEVAPI SKF_UnlockDev(DEVHANDLE hDev) {
  return Guarded("SKF_UnlockDev", [&]() -> ULONG {
    if (!Find<DeviceObject>(hDev, Kind::kDevice)) return SAR_INVALIDHANDLEERR;
    std::lock_guard<std::mutex> g(g_devLockMutex);
    auto it = DevLocks().find(std::to_string(reinterpret_cast<uintptr_t>(hDev)));
    if (it != DevLocks().end()) {
      close(it->second);
      DevLocks().erase(it);
    }
    return SAR_OK;
  });
}

// The key answers card commands (APDUs: CLA INS P1 P2 [Lc data] [Le]) the
// way a card does, with the response data and a two-byte status word. It
// knows GET CHALLENGE (00 84 00 00 Le, 1 to 16 random bytes); any other
// instruction gets 6D00 and any other class 6E00.
ULONG DEVAPI SKF_Transmit(DEVHANDLE hDev, BYTE* pbCommand, ULONG ulCommandLen, BYTE* pbData,
                          ULONG* pulDataLen) {
  return Guarded("SKF_Transmit", [&]() -> ULONG {
    std::shared_ptr<DeviceObject> dev;
    std::shared_ptr<const Key> key;
    if (ULONG rc = WithDevice(hDev, dev, key)) return rc;
    if (!pbCommand || !pulDataLen) return SAR_INVALIDPARAMERR;
    if (ulCommandLen < 4 || ulCommandLen > 261) return SAR_INDATALENERR;
    const BYTE cla = pbCommand[0], ins = pbCommand[1];
    Bytes answer;
    if (cla != 0x00 && cla != 0x80) {
      answer = {0x6E, 0x00};
    } else if (ins == 0x84 && cla == 0x00) {
      // GET CHALLENGE has no data, only Le; Le 0 or above 16 is a wrong length.
      size_t le = ulCommandLen == 5 ? pbCommand[4] : 0;
      if (ulCommandLen != 5 || le == 0 || le > 16) {
        answer = {0x67, 0x00};
      } else {
        answer.resize(le);
        if (!simcrypto::RandomBytes(answer.data(), le)) return SAR_GENRANDERR;
        answer.push_back(0x90);
        answer.push_back(0x00);
      }
    } else {
      answer = {0x6D, 0x00};
    }
    return PutBytes(answer, pbData, pulDataLen);
  });
}

// Blocks until a key of this library is plugged (event 1) or pulled (2);
// SKF_CancelWaitForDevEvent ends the wait with SAR_NOT_EVENTERR.
ULONG DEVAPI SKF_WaitForDevEvent(LPSTR szDevName, ULONG* pulDevNameLen, ULONG* pulEvent) {
  return Guarded("SKF_WaitForDevEvent", [&]() -> ULONG {
    if (!szDevName || !pulDevNameLen || !pulEvent) return SAR_INVALIDPARAMERR;
    {
      std::lock_guard<std::mutex> g(g_pendingMutex);
      if (g_pendingEvent) return DeliverEvent(*g_pendingEvent, szDevName, pulDevNameLen, pulEvent);
    }
    auto present = [] {
      std::map<std::string, bool> now;
      for (const auto& v : VisibleKeys()) now[v.deviceName] = v.present;
      return now;
    };
    std::map<std::string, bool> before = present();
    // A cancel is used up by the wait it ends, also one made just before.
    while (!g_cancelWait.exchange(false)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::map<std::string, bool> now = present();
      for (const auto& [name, was] : before) now.try_emplace(name, false);
      for (const auto& [name, is] : now) {
        auto it = before.find(name);
        if ((it != before.end() && it->second) == is) continue;
        std::lock_guard<std::mutex> g(g_pendingMutex);
        return DeliverEvent({name, is ? 1u : 2u}, szDevName, pulDevNameLen, pulEvent);
      }
    }
    return SAR_NOT_EVENTERR;
  });
}

ULONG DEVAPI SKF_CancelWaitForDevEvent(void) {
  return Guarded("SKF_CancelWaitForDevEvent", [&]() -> ULONG {
    g_cancelWait = true;
    return SAR_OK;
  });
}

}  // extern "C"
