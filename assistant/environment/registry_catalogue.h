// "config\register.xml": the registry values the suite relies on, checked
// and repaired.
//
//   <root version="...">
//     <component ocxName="..." ocxDis="..." ocxFull="..." path="..."
//                ocxClsid="..." ocxClsidLib="...">
//       <value root="HKCU" subkey="..." valueName="..." valueType="Dword"
//              valueData="1"/>
//     </component>
//   </root>
//
// Element names are free. A component whose ocxName is "configUrl" holds
// browser site settings, "configUac" control and UAC settings; any other
// describes a certificate control. The five value attributes have the
// placeholders "@x64", "@path", "@ocxName", "@ocxDis", "@ocxFull", "@ocxClsid"
// and "@ocxClsidLib" replaced (every occurrence); a path of "{sys}" is the
// system folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/environment/environment_facts.h"
#include "assistant/environment/repair_counters.h"

struct RegistryValueEntry {
  std::string ocxName;  // of its component
  std::string root, subkey, valueName, valueType, valueData;
};

// Problems a check found, by the kind of its component.
struct RegistryProblems {
  long sites = 0;       // "configUrl"
  long controls = 0;    // "configUac"
  long components = 0;  // the certificate controls
};

// The entries of the catalogue at `hostPath` with their placeholders
// replaced; none when the file is missing or unreadable.
std::vector<RegistryValueEntry> ReadRegistryCatalogue(const std::string& hostPath,
                                                      const EnvironmentFacts& facts);

// Check mode: every entry whose key is missing or whose value differs is a
// problem of its component's kind. "Binary" values are not compared.
RegistryProblems CheckRegistryValues(const std::string& hostPath, const EnvironmentFacts& facts);

// Repair mode: a differing "Dword" or string value of an existing key is
// written (one attempt, and a success when the write held); a missing key
// is made and its value written without being counted. Existing "Binary"
// values are left as they are.
void RepairRegistryValues(const std::string& hostPath, const EnvironmentFacts& facts,
                          RepairCounters& counters);

// The bytes of a "Binary" text: spaces removed, pairs of hexadecimal digits
// (either case), reading stops at the first other character, 256 bytes at
// most.
std::vector<uint8_t> BinaryOfText(std::string_view text);
// The number of a "Dword" text: its leading decimal number (a minus sign
// allowed) as 32 bits; 0 when it has none.
uint32_t DwordOfText(std::string_view text);
