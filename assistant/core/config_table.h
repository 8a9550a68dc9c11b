// The configuration keys of the whole assistant with their defaults.
#pragma once

#include <array>
#include <string_view>

struct ConfigKey {
  std::string_view file;     // "config.ini"; the fixed-path file is named kFixedConfigFile
  std::string_view section;
  std::string_view key;
  std::string_view fallback;  // used when the key is absent or empty
};

// Name used in this table for the file read at the fixed path.
inline constexpr std::string_view kFixedConfigFile = "<fixed>config.ini";

inline constexpr std::array<ConfigKey, 9> kConfigTable{{
    {kFixedConfigFile, "skin", "flag", "2"},
    {kFixedConfigFile, "server", "serverIP", ""},
    {"config.ini", "version", "ver", ""},
    {"config.ini", "version", "lastTime", "2018-05-24 00:00:00"},
    {"config.ini", "version", "flag", ""},
    {"config.ini", "key", "appKey", ""},
    {"config.ini", "key", "appSecret", ""},
    {"config.ini", "APPINFO", "APPKEY", ""},
    {"config.ini", "APPINFO", "APPSECRET", ""},
}};
