// The plug-in service's version, as its programs and SOF_GetVersion give it.
#pragma once

inline constexpr const char* kPluginVersion = "2.0.2207.401";
