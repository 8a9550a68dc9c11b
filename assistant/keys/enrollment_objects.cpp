/*
 * Creates an enrollment object by class id; when that fails, it loads the enrollment library by
 * name and tries once more.
 */
#include "assistant/keys/enrollment_objects.h"

std::unique_ptr<platform::dispatch::Dispatch> CreateEnrollmentObject(const char* classId) {
  auto object = platform::dispatch::CreateInstance(classId);
  if (!object && platform::dispatch::LoadComponentLibrary(kEnrollmentLibrary))
    object = platform::dispatch::CreateInstance(classId);
  return object;
}
