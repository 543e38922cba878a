#pragma once

// One HTTPS GET through WinHTTP for the update flows.

#include <string>

#include "update/update_flow.h"

namespace zemvo {

// Connects to exactly request.target over TLS with the system's certificate
// checks, sends the User-Agent and no header of its own, follows no redirect and
// reads at most request.maxBodyBytes of the body. The whole exchange ends by
// request.deadline or request.clientTimeout from now, whichever comes first:
// WinHTTP works asynchronously and the calling thread waits for each step only
// up to that moment, then abandons the request (WinHTTP finishes it on its own
// threads). Blocks the calling thread; any thread but the window thread.
[[nodiscard]] HttpResponse winHttpGet(const HttpGet& request);

// The text Windows gives for an error code (WinHTTP's own codes included), UTF-8,
// without trailing line breaks; a generic text with the number when there is none.
[[nodiscard]] std::string windowsErrorText(unsigned long code);

}  // namespace zemvo
