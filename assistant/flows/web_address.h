// Addresses that the service's answers ask the assistant to open in the
// default browser (the payment page, the upload page). The answers come
// over plain HTTP, so an address is opened only when it is a web page: a
// "file:" address or a bare name would have the desktop open or run
// whatever it names.
#pragma once

#include <string>

#include "assistant/flows/flow_host.h"

// An absolute http:// or https:// address with a host, without control
// characters.
bool IsWebAddress(const std::string& url);

// Opens `url` through the host when it is a web address; otherwise logs it
// and returns false, opening nothing.
bool OpenServiceAddress(FlowHost& host, const std::string& url);
