/*
 * Owns the transcript file: opened for appending, flushed after each line, closed on replacement
 * or destruction.
 */
#include "platform/ui/backend.h"

namespace platform::ui {

Backend::~Backend() {
  if (transcript_) std::fclose(transcript_);
}

bool Backend::SetTranscriptFile(const std::string& path) {
  if (transcript_) std::fclose(transcript_);
  transcript_ = std::fopen(path.c_str(), "a");
  return transcript_ != nullptr;
}

void Backend::WriteTranscript(const std::string& line) {
  // Without a transcript file, lines are dropped.
  if (!transcript_) return;
  std::fputs(line.c_str(), transcript_);
  std::fputc('\n', transcript_);
  std::fflush(transcript_);
}

}  // namespace platform::ui
