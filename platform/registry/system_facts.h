// The facts about this machine that the registry holds for the programs that
// read them the way they read them elsewhere, under HKEY_LOCAL_MACHINE:
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion  ProductName, CurrentVersion
//   SOFTWARE\Microsoft\Internet Explorer          svcVersion
// ProductName is the operating system's own name from its release file
// (/etc/os-release, PRETTY_NAME), CurrentVersion the platform version
// (system_version.h), svcVersion the version the default web browser
// reports of itself, empty when no browser is found. Each value is written
// the first time the facts are filled and it is missing; a value that is
// there is never changed.
#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

inline constexpr char kBrowserKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";

// Writes the missing facts. False when the registry could not be written.
bool FillSystemFacts();

// The system's name in the text of an os-release file: PRETTY_NAME, else
// NAME and VERSION; "Linux" when neither is there.
std::string ProductNameOfReleaseText(std::string_view text);
// The version in what a browser prints for --version ("Chromium 120.0.1
// built on ..." -> "120.0.1"): the first word made of digits and dots that
// holds a dot; empty when there is none.
std::string VersionOfBrowserText(std::string_view text);
// The program of the default web browser (a path or a name on PATH):
// $BROWSER (its first command's program), else the desktop entry that handles http links, else the
// system's x-www-browser; empty when none is found.
std::string DefaultBrowserProgram();

}  // namespace platform::registry
