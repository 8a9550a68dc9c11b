/*
 * Shared helpers for the seal tests. They build a small PNG from hex, encode it in Base64, read
 * files, load the seal component library and create instances by class id, and call members by
 * dispatch id. Call, Text, Get and Put use expectations rather than assertions, so a failed call
 * records a test failure but still returns a fallback value. MakeResult drives the whole
 * seal-making sequence on one instance. WriteRawFile goes around the component and writes bytes
 * straight into a named file on a soft key through the SKF library. ToolList captures the tool's
 * listing of a key's seals.
 */
#include "tests/components/seal/seal_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "components/seal/contract.h"
#include "platform/crypt/base64.h"
#include "platform/library.h"
#include "platform/skf/name_list.h"
#include "platform/skf/skf_functions.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace sealtest {

using platform::dispatch::Dispatch;
using platform::dispatch::Variant;
namespace sc = sealcomponent;

// Each pair of hex digits becomes one byte. The loop stops before a lone trailing digit.
Bytes TinyPng() {
  static const char kHex[] =
      "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a73000000104944415478"
      "9c63b82ea508440c100a0020de0449d8d85c430000000049454e44ae426082";
  Bytes out;
  for (size_t i = 0; kHex[i] && kHex[i + 1]; i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(kHex + i, 2), nullptr, 16)));
  return out;
}

std::string Base64(const Bytes& bytes) {
  return platform::crypt::Base64Encode(bytes.data(), bytes.size());
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library is loaded on every call. A failed load is only recorded, and the caller sees it as a
// null instance.
std::unique_ptr<Dispatch> NewComponent() {
  EXPECT_TRUE(platform::dispatch::LoadComponentLibrary(testenv::BinDir() + "/MakeSealV6.so"));
  return platform::dispatch::CreateInstance(sc::kClassId);
}

int32_t Call(Dispatch& d, int dispid, std::vector<Variant> args) {
  Variant result;
  EXPECT_EQ(d.Invoke(dispid, args, result), platform::dispatch::kOk) << "dispatch " << dispid;
  // A result that is not an int32 comes back as -999, which no member returns as a code.
  return result.ToInt32().value_or(-999);
}

std::string Text(Dispatch& d, int dispid, std::vector<Variant> args) {
  Variant result;
  EXPECT_EQ(d.Invoke(dispid, args, result), platform::dispatch::kOk) << "dispatch " << dispid;
  // A result that is not text comes back as an empty string.
  return result.ToString().value_or("");
}

Variant Get(Dispatch& d, int dispid) {
  Variant value;
  EXPECT_EQ(d.GetProperty(dispid, value), platform::dispatch::kOk) << "property " << dispid;
  return value;
}

void Put(Dispatch& d, int dispid, Variant value) {
  EXPECT_EQ(d.PutProperty(dispid, value), platform::dispatch::kOk) << "property " << dispid;
}

std::string MakeResult(Dispatch& d, const std::string& name, const std::string& imageText,
                       const std::string& number) {
  Call(d, sc::kFindKey);
  Call(d, sc::kBeginSeal);
  Put(d, sc::kImageData, Variant(imageText));
  // The image size is read after kImageData is set, so it holds the size measured from that image.
  // For an image that is not a PNG it is 0. That size becomes the made size.
  Put(d, sc::kMadeHeight, Get(d, sc::kImageHeight));
  Put(d, sc::kMadeWidth, Get(d, sc::kImageWidth));
  Put(d, sc::kSealName, Variant(name));
  Put(d, sc::kSealNumber, Variant(number));
  Put(d, sc::kUnitText, Variant("ca招投标企业"));
  Put(d, sc::kSealKind, Variant(int32_t{8}));
  // A refused write gives an empty result, which tests use to tell that no seal was made.
  if (Call(d, sc::kWriteSeal) != 0) return {};
  return Text(d, sc::kSealResult);
}

bool WriteRawFile(const std::string& serial, const std::string& name, const Bytes& bytes) {
  void* lib = platform::library::Load(testenv::LibDir() + "/libsoftskf.so");
  if (!lib) return false;
  platform::skf::Functions f;
  bool ok = false;
  if (!platform::skf::Resolve(
          lib, f,
          {"SKF_EnumDev", "SKF_ConnectDev", "SKF_DisConnectDev", "SKF_GetDevInfo",
           "SKF_EnumApplication", "SKF_OpenApplication", "SKF_CloseApplication", "SKF_VerifyPIN",
           "SKF_CreateFile", "SKF_DeleteFile", "SKF_WriteFile"})) {
    char list[1024] = {};
    // The buffer starts zeroed and the size given is two short of it, so the last two bytes stay
    // zero and the name list ends terminated.
    ULONG size = sizeof list - 2;
    f.SKF_EnumDev(TRUE, list, &size);
    for (std::string dev : platform::skf::SplitNameList(list, size)) {
      DEVHANDLE h = nullptr;
      if (f.SKF_ConnectDev(dev.data(), &h) != SAR_OK) continue;
      DEVINFO info{};
      f.SKF_GetDevInfo(h, &info);
      // Devices other than the requested serial are disconnected and skipped.
      if (serial != info.SerialNumber) {
        f.SKF_DisConnectDev(h);
        continue;
      }
      char apps[256] = {};
      ULONG n = sizeof apps - 2;
      f.SKF_EnumApplication(h, apps, &n);
      HAPPLICATION app = nullptr;
      // Copies are made because the SKF calls take non-const char pointers. Passing `apps` opens
      // the first application in the list.
      std::string pin = "774209", file = name;
      ULONG retry = 0;
      if (f.SKF_OpenApplication(h, apps, &app) == SAR_OK &&
          f.SKF_VerifyPIN(app, USER_TYPE, pin.data(), &retry) == SAR_OK) {
        // Any old file of that name is removed first, so the create does not clash with it. The
        // result is ignored because the file may not exist.
        f.SKF_DeleteFile(app, file.data());
        std::vector<unsigned char> data = bytes;
        ok = f.SKF_CreateFile(app, file.data(), static_cast<ULONG>(data.size()),
                              SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT) == SAR_OK &&
             f.SKF_WriteFile(app, file.data(), 0, data.data(), static_cast<ULONG>(data.size())) ==
                 SAR_OK;
        f.SKF_CloseApplication(app);
      }
      f.SKF_DisConnectDev(h);
    }
  }
  platform::library::Free(lib);
  return ok;
}

// The tool's output is returned whatever its exit status. A failed run simply lacks the lines the
// tests search for.
std::string ToolList(const std::string& serial, const std::string& extra) {
  std::string out;
  softukey::Run("seal list " + serial + " " + extra, &out);
  return out;
}

}  // namespace sealtest
