// Making caller and server text safe to put into a request line, a header or a form body.
#pragma once

#include <string>

namespace webapi {

// The text without CR and LF, so that it cannot end a header line and start another.
std::string withoutLineBreaks(const std::string &text);
// One header line for libcurl: "Name:value", the value without line breaks. libcurl leaves out a
// header given as "Name:" with nothing but blanks after it, and sends it empty only when it is
// given as "Name;": an empty or blank value is sent that way, so every header goes on the wire.
std::string headerLine(const std::string &name, const std::string &value);
// RFC 3986 percent-encoding of every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~).
std::string percentEncoded(const std::string &text);
// The text as the inside of a JSON string: quote, backslash and control characters escaped.
std::string jsonEscaped(const std::string &text);
// True for an optional minus sign followed by one to eighteen decimal digits.
bool isDecimalNumber(const std::string &text);

} // namespace webapi
