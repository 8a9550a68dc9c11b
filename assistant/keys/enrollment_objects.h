// The enrollment objects the RSA request and installation use, made by
// class id; the enrollment library is loaded by name when no registration
// names it.
#pragma once

#include <memory>

#include "platform/dispatch/dispatch.h"

inline constexpr const char* kEnrollmentLibrary = "CertEnroll.dll";
// What creating an object of an unregistered class raises.
inline constexpr int kClassNotRegistered = static_cast<int>(0x80040154u);

std::unique_ptr<platform::dispatch::Dispatch> CreateEnrollmentObject(const char* classId);
