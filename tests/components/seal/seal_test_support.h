// What the seal tests share: small real PNGs, the seal component made as a
// host makes it, and the key's seal files written byte by byte through the
// soft key's SKF library (for stores no writer would leave).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace sealtest {

using Bytes = std::vector<unsigned char>;

// A 2 x 2 red PNG (73 bytes), made and checked with Python's zlib.
Bytes TinyPng();
std::string Base64(const Bytes& bytes);
Bytes FileBytes(const std::string& path);

// Loads MakeSealV6.so from the build and makes the component by class id.
std::unique_ptr<platform::dispatch::Dispatch> NewComponent();

// Calls by dispatch id; a raised call fails the test and answers a
// placeholder.
int32_t Call(platform::dispatch::Dispatch& d, int dispid,
             std::vector<platform::dispatch::Variant> args = {});
std::string Text(platform::dispatch::Dispatch& d, int dispid,
                 std::vector<platform::dispatch::Variant> args = {});
platform::dispatch::Variant Get(platform::dispatch::Dispatch& d, int dispid);
void Put(platform::dispatch::Dispatch& d, int dispid, platform::dispatch::Variant value);

// Makes one seal as the assistant does (76, 34, the properties, 35) and
// returns the result text of 60; empty when 35 refused.
std::string MakeResult(platform::dispatch::Dispatch& d, const std::string& name,
                       const std::string& imageText, const std::string& number = "10001");

// Replaces the key's file `name` with exactly `bytes` (created to their
// size), logged in with the factory PIN.
bool WriteRawFile(const std::string& serial, const std::string& name, const Bytes& bytes);

// `ukey seal list SERIAL` as another process reads the store.
std::string ToolList(const std::string& serial, const std::string& extra = "");

}  // namespace sealtest
