// The fixed answers of the local web bridge, byte for byte.
#pragma once

#include <string>

// The acknowledgement of a POST, whatever the job's outcome: the status line
// (HTTP/1.1, so that the chunked coding counts), the CORS headers and one chunk holding the fixed
// JSON text in UTF-8, then the terminating zero-length chunk so that a browser sees a whole body.
const std::string& PostAcknowledgement();

// The answer to any other method: status 200, the library's server line,
// the content type, then 1024 bytes that start with the company name in GBK and are filled
// with zero bytes, announced by their Content-Length.
const std::string& CompanyNameAnswer();

// A refusal with its status and a plain UTF-8 text, readable by the page
// (CORS as for the acknowledgement); the connection closes after it.
std::string ErrorAnswer(int status, const std::string& reason, const std::string& text);

inline constexpr size_t kCompanyNameBodyBytes = 1024;
