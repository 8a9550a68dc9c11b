// From a POST body to the JSON answer text.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

// Parsing, running the operation and building the answer share process-wide
// state (the parameters, the operations' results), so both listeners go
// through this one lock.
std::mutex& RequestLock();

// Parses `body`, runs the operation its label names and returns the answer in
// UTF-8; the per-request parameters are cleared afterwards. Takes RequestLock().
std::string RouteRequest(const char* body, size_t length);
