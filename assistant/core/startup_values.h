// Values the start-up sets once and the rest of the assistant reads: the
// skin number from the fixed configuration file, the network-connected flag,
// the built-in version and the deployment's addresses. The service address
// read at the same time lives with the service client (service_address.h).
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kBuiltInVersion = "V2.2.6";
inline constexpr const char* kMainWindowTitle = "证书服务助手";
inline constexpr const char* kTrayTip = "数字证书助手";
inline constexpr const char* kAboutMenuText = "关于 Sarvenet(&A)...";
inline constexpr const char* kInstanceName = "Sarvenet";

// The plug-in service's executable name: "Solvane.exe". ORVA_SOLVANE_EXE
// gives it another name for tests, so that a key pulled in one test never
// ends the service another test runs beside it.
std::string ServiceProgramName();

// The period of the update check's timer 1002: 30 000 ms, or
// ORVA_UPDATE_CHECK_PERIOD_MS for tests and demos that cannot wait.
int UpdateCheckPeriodMs();

// The delay of the silent environment repair (timer 3001): 5000 ms, or
// ORVA_ENV_REPAIR_DELAY_MS for tests that must act before it comes.
int EnvironmentRepairDelayMs();

// Skin number (`skin`/`flag`): 3 the wide page layout, 2 tab images.
int SkinNumber();
void SetSkinNumber(int skin);
// The skin number a `skin`/`flag` text stands for: empty is 2, otherwise
// its leading number (text without one is 0).
int ParseSkinNumber(std::string_view flag);

// 0 when the computer was online at start-up, -1 otherwise.
int NetworkConnectedFlag();
void SetNetworkConnectedFlag(int flag);

// Deployment settings, fixed at build time.
const char* ServicePortalAddress();
const char* DefaultServiceAddress();
