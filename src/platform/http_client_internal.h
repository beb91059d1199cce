#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace mervane_lib::platform {

// The failure kind of an error code of the OS's HTTP layer (a curl code, a WinHTTP error), with its
// detail text. Each OS file defines it.
HttpErrorKind http_error_kind_for_os_code(long code, std::string_view detail);

// Url handling shared by the posix and win32 HTTP clients, so both judge urls alike.
namespace http_url {

// The url without the leading and trailing spaces and control characters that url parsers drop.
std::string_view strip(std::string_view url);

// A "Bad URL" or "Unknown Scheme" error for a url the client cannot send at all (only http and https
// with a host are sendable); nothing for a sendable one. `url` is the stripped text.
std::optional<HttpError> check(std::string_view url);

// The absolute url a redirect's Location header points to, read against the url that gave it.
std::string resolve_location(std::string_view base, std::string_view location);

}  // namespace http_url
}  // namespace mervane_lib::platform
