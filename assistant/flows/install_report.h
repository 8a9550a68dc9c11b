// The report of an installation's outcome for an order of the certificate
// service (/certApi/installResult.xml), shared by the renewal and the
// download with an authorization code. Its answer is only logged: a report
// that fails is never shown to the holder.
#pragma once

#include <string>

void ReportInstallResult(const std::string& orderNumber, const std::string& result,
                         const std::string& reason);
