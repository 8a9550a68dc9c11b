// IncompleteCheck: asks the service whether the key's certificate has
// business that is not finished before a flow starts another.
#pragma once

#include <string>

#include "assistant/flows/flow_host.h"

// The operation code of the renewal, whose business is "certPostpone".
inline constexpr int kOperationRenewal = 1203;

// 1 when the flow may go on, 0 when it must stop (the message box with the
// unfinished business shown when there was one to name).
int IncompleteCheck(FlowHost& host, int operation);

// The unfinished business of a `tip` text as the message lists it:
// "【签章变更】", "【证书延期】", "【证书变更】" in that order.
std::string IncompleteBusinessList(const std::string& tip);
