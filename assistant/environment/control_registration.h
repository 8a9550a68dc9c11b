// After the registry values of "config\register.xml" are repaired: every
// certificate control whose library is at hand and registers itself (it
// exports DllRegisterServer) is registered through that entry point, and
// the browser control's native-messaging host writes its manifests back for
// this user.
#pragma once

#include <string>

// The libraries the catalogue names that registered themselves.
int RegisterSelfRegisteringControls(const std::string& registerXml);

// Runs "qelmor-host --install" from the install folder when it is there;
// true when it was started.
bool RepairControlHostManifest();
