// The models the soft UKey can be: key type code, maker, USB ids and the
// file names of the libraries that serve it (SKF, PKCS#11) and the name of
// its CSP provider.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ukey::store {

struct KeyModel {
  int32_t code;
  const char* manufacturer;
  const char* model;  // first part of the device name
  const char* label;
  uint16_t vendorId;
  uint16_t productId;
  const char* skfLibrary;  // file name without ".so"/".dll"; "" for none
  // PKCS#11 library file names without ".so"/".dll"; "" for none.
  const char* pkcs11Library;
  const char* pkcs11Alias;
  const char* cspName;  // the provider's name; "" for none
};

const std::vector<KeyModel>& KeyModels();
const KeyModel* ModelByCode(int32_t code);
const KeyModel* ModelByUsbIds(uint16_t vendorId, uint16_t productId);
// The SKF device name of a key of `model`: "HT3000-<serial>".
std::string DeviceNameOf(const KeyModel& model, const std::string& serial);

// Which key types an SKF library serves, decided by its file name
// ("SKFAPI20050.so" serves 2603). Empty: a name of no vendor, which serves
// every key.
std::vector<int32_t> TypesServedBy(const std::string& libraryFileName);

// The same for a PKCS#11 library ("HtPkcs1120050.so" serves 2603).
std::vector<int32_t> TypesServedByPkcs11(const std::string& libraryFileName);

// The key types whose containers a CSP provider of this name serves; empty
// for a name of no model.
std::vector<int32_t> TypesServedByProvider(const std::string& providerName);

}  // namespace ukey::store
