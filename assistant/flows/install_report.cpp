/*
 * Sends an order's installation result and reason to the service and only logs the answer text,
 * whatever it holds.
 */
#include "assistant/flows/install_report.h"

#include "assistant/core/diag_log.h"
#include "assistant/service/service_calls.h"

void ReportInstallResult(const std::string& orderNumber, const std::string& result,
                         const std::string& reason) {
  ServiceAnswer answer = servicecalls::InstallResult(orderNumber, result, reason);
  LogValue("installResult: " + answer.text);
}
