// The software providers every installed system carries. They are part of
// the machine's install data: the installation registers them, and a
// machine whose registrations are lost has a damaged provider list (the
// environment check's provider count tells it). Their libraries are the
// system's and are not loaded by the suite.
#pragma once

#include <vector>

#include "platform/csp/csp.h"

namespace platform::csp {

const std::vector<Provider>& SoftwareProviders();
// Registers every software provider; a registry code.
int RegisterSoftwareProviders();

}  // namespace platform::csp
