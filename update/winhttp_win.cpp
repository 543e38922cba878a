#include "update/winhttp_win.h"

#include <windows.h>
// after windows.h
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "win/handles.h"
#include "win/wstr.h"

namespace zemvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD readChunk = 64 * 1024;

// What the last asynchronous step reported. The calling thread and WinHTTP's
// callback threads share it; the callbacks hold their own reference, dropped
// when the request handle has closed, so a step abandoned at the deadline may
// still complete into it harmlessly.
struct Exchange {
  std::mutex mu;
  std::condition_variable changed;
  bool done = false;
  DWORD error = 0;  // 0 when the step succeeded
  DWORD bytesRead = 0;
  // The target of WinHttpReadData: stays alive until the handle has closed.
  std::array<char, readChunk> buffer{};
};
using ExchangeRef = std::shared_ptr<Exchange>;

// WinHTTP's threads. The request's context value is a heap ExchangeRef owned by
// the request handle: HANDLE_CLOSING is the handle's last notification.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) noexcept {
  if (context == 0) {
    return;  // the session's and the connection's own notifications
  }
  auto* ref = reinterpret_cast<ExchangeRef*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  DWORD error = 0;
  DWORD bytes = 0;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      bytes = infoLength;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      error = result != nullptr && result->dwError != 0 ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    }
    default:
      return;
  }
  Exchange& exchange = **ref;
  try {
    const std::lock_guard lock(exchange.mu);
    exchange.done = true;
    exchange.error = error;
    exchange.bytesRead = bytes;
  } catch (...) {
    return;  // the waiting thread gives up at its deadline
  }
  exchange.changed.notify_all();
}

struct StepResult {
  bool ok = false;
  DWORD bytesRead = 0;
};

// Starts one asynchronous call and waits for its completion, at most until `deadline`.
template <typename Start>
StepResult runStep(Exchange& exchange, Clock::time_point deadline, Start start) {
  {
    const std::lock_guard lock(exchange.mu);
    exchange.done = false;
    exchange.error = 0;
    exchange.bytesRead = 0;
  }
  if (!start()) {
    return {};
  }
  std::unique_lock lock(exchange.mu);
  if (!exchange.changed.wait_until(lock, deadline, [&] { return exchange.done; })) {
    return {};  // abandoned: the caller closes the request, which cancels the call
  }
  return {exchange.error == 0, exchange.bytesRead};
}

// Milliseconds left, at least 1 (WinHTTP reads 0 as "no time-out").
DWORD millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 1, INT_MAX));
}

bool setDword(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

std::optional<std::uint64_t> contentLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  const std::string narrow = win::narrow(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty()) {
    return std::nullopt;
  }
  return value;
}

HttpResponse failure(HttpResponse::Outcome outcome, std::string error = {}) {
  HttpResponse response;
  response.outcome = outcome;
  response.error = std::move(error);
  return response;
}

HttpResponse requestFailed() {
  return failure(HttpResponse::Outcome::requestFailed, windowsErrorText(GetLastError()));
}

}  // namespace

std::string windowsErrorText(unsigned long code) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    module = GetModuleHandleW(L"winhttp.dll");
    if (module != nullptr) {
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    return "ошибка Windows " + std::to_string(code);
  }
  return win::narrow(text);
}

HttpResponse winHttpGet(const HttpGet& request) {
  const Clock::time_point deadline = std::min(request.deadline, Clock::now() + request.clientTimeout);
  if (Clock::now() >= deadline) {
    return failure(HttpResponse::Outcome::noResponse);
  }
  const std::optional<std::wstring> agent = win::wstr(request.userAgent);
  const std::optional<std::wstring> host = win::wstr(request.target.host);
  const std::optional<std::wstring> object = win::wstr(request.target.pathAndQuery);
  if (!agent || !host || !object) {
    return failure(HttpResponse::Outcome::requestFailed, windowsErrorText(ERROR_WINHTTP_INVALID_URL));
  }

  // Declared in this order so that the request closes first, then the connection, then the session.
  const win::UniqueInternet session(WinHttpOpen(agent->c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                                WINHTTP_FLAG_ASYNC));
  if (!session) {
    return requestFailed();
  }
  const DWORD budget = millisecondsLeft(deadline);
  if (!WinHttpSetTimeouts(session.get(), static_cast<int>(budget), static_cast<int>(budget),
                          static_cast<int>(budget), static_cast<int>(budget)) ||
      WinHttpSetStatusCallback(session.get(), onStatus,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return requestFailed();
  }
  const win::UniqueInternet connection(WinHttpConnect(session.get(), host->c_str(), request.target.port, 0));
  if (!connection) {
    return requestFailed();
  }
  // The path and query go out exactly as they were checked (they are plain ASCII).
  const win::UniqueInternet handle(WinHttpOpenRequest(
      connection.get(), L"GET", object->c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!handle) {
    return requestFailed();
  }
  HINTERNET req = handle.get();
  // A redirect would lead to an address nobody checked; no cookies or credentials go out.
  if (!setDword(req, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) ||
      !setDword(req, WINHTTP_OPTION_DISABLE_FEATURE,
                WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION) ||
      !setDword(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, budget)) {
    return requestFailed();
  }

  const auto exchange = std::make_shared<Exchange>();
  auto* ref = new ExchangeRef(exchange);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
  if (!WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete ref;
    return requestFailed();
  }
  // From here on the request handle owns `ref`.

  if (!runStep(*exchange, deadline,
               [&] {
                 return WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                           0, context);
               })
           .ok ||
      !runStep(*exchange, deadline, [&] { return WinHttpReceiveResponse(req, nullptr); }).ok) {
    return failure(HttpResponse::Outcome::noResponse);
  }
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
    return failure(HttpResponse::Outcome::noResponse);
  }

  HttpResponse response;
  response.outcome = HttpResponse::Outcome::response;
  response.status = static_cast<int>(status);
  const std::optional<std::uint64_t> announced = contentLength(req);
  bool ended = false;
  while (response.body.size() < request.maxBodyBytes) {
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(readChunk, request.maxBodyBytes - response.body.size()));
    // Lets WinHTTP's own wait end near the deadline too; ours ends there anyway.
    setDword(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, millisecondsLeft(deadline));
    const StepResult read = runStep(
        *exchange, deadline, [&] { return WinHttpReadData(req, exchange->buffer.data(), want, nullptr); });
    if (!read.ok) {
      response.bodyReadFailed = true;
      break;
    }
    if (read.bytesRead == 0) {
      ended = true;
      break;
    }
    response.body.append(exchange->buffer.data(), std::min<DWORD>(read.bytesRead, want));
  }
  // A connection closed before the announced length arrived is a failed read, not a short body.
  if (ended && announced && response.body.size() < *announced) {
    response.bodyReadFailed = true;
  }
  return response;
}

}  // namespace zemvo
