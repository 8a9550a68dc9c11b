// The renewal's state, kept by the main window for the whole run of the
// program.
#pragma once

#include <string>

struct RenewalState {
  // The service's onlyNum of the renewal in progress; read by the payment
  // poll.
  std::string orderNumber;
  // Sent as isFirst; false once the flow ran again after a tip.
  bool isFirst = true;
  // The check answer's tip was shown once; it is not shown again.
  bool tipShown = false;
  // The next handleCert call carries the seal pairs.
  bool sendSealImages = false;
  // The payment poll (timer 2001) is running.
  bool polling = false;
};
