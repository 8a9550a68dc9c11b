/*
 * Accepts only http and https addresses with a host part and no control characters before the host
 * opens a service-supplied address; a refused address is logged and not opened.
 */
#include "assistant/flows/web_address.h"

#include <cctype>

#include "assistant/core/diag_log.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  return true;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  size_t hostStart;
  if (StartsWithNoCase(url, "https://"))
    hostStart = 8;
  else if (StartsWithNoCase(url, "http://"))
    hostStart = 7;
  else
    return false;
  if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == '?' ||
      url[hostStart] == '#')
    return false;
  // A blank is sent percent-encoded; a control character has no place in
  // an address.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool OpenServiceAddress(FlowHost& host, const std::string& url) {
  if (!IsWebAddress(url)) {
    LogError("服务返回的地址不是网页地址，未打开: " + url, -1);
    return false;
  }
  // The result is whatever the host's OpenUrl reports.
  return host.OpenUrl(url);
}
