// The two listener threads. Each sets its server up, retrying after every
// failure until it succeeds, then serves on its own event loop while its run
// flag is set. Each request must arrive whole within the connection
// time-out, and each listener holds a bounded number of connections
// (CConnectionGuard).
#pragma once

#include <atomic>

// Plain HTTP on 127.0.0.1, 30 s connection time-out, set-up retried every
// 100 ms.
void RunHttpListener(const std::atomic<bool>& running);

// HTTPS on 127.0.0.1, 5 s connection time-out, set-up retried every 50 ms.
void RunHttpsListener(const std::atomic<bool>& running);
