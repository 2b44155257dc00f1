// WININET, loaded when first asked for. Its header gives the entry points their types; nothing here links
// against the library itself. The NT family is given names and texts through the W forms, the 95 family
// through the A forms in its code page.
#include "os/os_internet.h"

#include <algorithm>
#include <array>
#include <utility>

#include "os/win32/win.h"

#include <wininet.h>

namespace os {

struct InternetFunctions {
  Module library;
  decltype(&::InternetGetLastResponseInfoA) lastResponseInfo = nullptr;
  decltype(&::InternetOpenA) open = nullptr;
  decltype(&::InternetConnectA) connect = nullptr;
  decltype(&::FtpSetCurrentDirectoryA) ftpSetCurrentDirectory = nullptr;
  decltype(&::InternetCloseHandle) closeHandle = nullptr;
  decltype(&::InternetQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&::InternetReadFile) readFile = nullptr;
  decltype(&::FtpOpenFileA) ftpOpenFile = nullptr;
  decltype(&::HttpOpenRequestA) httpOpenRequest = nullptr;
  decltype(&::HttpSendRequestA) httpSendRequest = nullptr;
  decltype(&::HttpQueryInfoA) httpQueryInfo = nullptr;
  decltype(&::InternetQueryOptionA) queryOption = nullptr;
  // The W forms, looked up on the NT family only, after the A forms.
  decltype(&::InternetGetLastResponseInfoW) lastResponseInfoW = nullptr;
  decltype(&::InternetOpenW) openW = nullptr;
  decltype(&::InternetConnectW) connectW = nullptr;
  decltype(&::FtpSetCurrentDirectoryW) ftpSetCurrentDirectoryW = nullptr;
  decltype(&::FtpOpenFileW) ftpOpenFileW = nullptr;
  decltype(&::HttpOpenRequestW) httpOpenRequestW = nullptr;
  decltype(&::HttpSendRequestW) httpSendRequestW = nullptr;
  decltype(&::InternetQueryOptionW) queryOptionW = nullptr;
};

namespace {

// The library that living objects share; InternetLastResponse asks it. The kit goes on the net from
// its GUI thread only.
std::weak_ptr<const InternetFunctions> shared;

template <class Function>
bool Find(const Module& library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(library.Export(name));
  if (function == nullptr) missing = name;
  return function != nullptr;
}

}  // namespace

InternetLibrary InternetLibrary::Load() {
  InternetLibrary result;
  if ((result.functions_ = shared.lock())) return result;
  Module library = Module::Load("WININET.DLL");
  if (!library) return result;
  auto functions = std::make_shared<InternetFunctions>();
  std::string& missing = result.missing_;
  // In this order, so that the first missing one is the one named.
  const bool found = Find(library, "InternetGetLastResponseInfoA", functions->lastResponseInfo, missing) &&
                     Find(library, "InternetOpenA", functions->open, missing) &&
                     Find(library, "InternetConnectA", functions->connect, missing) &&
                     Find(library, "FtpSetCurrentDirectoryA", functions->ftpSetCurrentDirectory, missing) &&
                     Find(library, "InternetCloseHandle", functions->closeHandle, missing) &&
                     Find(library, "InternetQueryDataAvailable", functions->queryDataAvailable, missing) &&
                     Find(library, "InternetReadFile", functions->readFile, missing) &&
                     Find(library, "FtpOpenFileA", functions->ftpOpenFile, missing) &&
                     Find(library, "HttpOpenRequestA", functions->httpOpenRequest, missing) &&
                     Find(library, "HttpSendRequestA", functions->httpSendRequest, missing) &&
                     Find(library, "HttpQueryInfoA", functions->httpQueryInfo, missing) &&
                     Find(library, "InternetQueryOptionA", functions->queryOption, missing) &&
                     (!win32::NtFamily() ||
                      (Find(library, "InternetGetLastResponseInfoW", functions->lastResponseInfoW, missing) &&
                       Find(library, "InternetOpenW", functions->openW, missing) &&
                       Find(library, "InternetConnectW", functions->connectW, missing) &&
                       Find(library, "FtpSetCurrentDirectoryW", functions->ftpSetCurrentDirectoryW, missing) &&
                       Find(library, "FtpOpenFileW", functions->ftpOpenFileW, missing) &&
                       Find(library, "HttpOpenRequestW", functions->httpOpenRequestW, missing) &&
                       Find(library, "HttpSendRequestW", functions->httpSendRequestW, missing) &&
                       Find(library, "InternetQueryOptionW", functions->queryOptionW, missing)));
  if (!found) return result;
  functions->library = std::move(library);
  result.functions_ = functions;
  shared = functions;
  return result;
}

InternetHandle InternetLibrary::Open(const std::string& agent) const {
  if (!IsValid()) {
    SetLastError(kErrorInvalidHandle);
    return {};
  }
  const win32::SystemText name(agent, win32::SystemText::Plain);
  if (!name) return {};
  constexpr DWORD kPreconfig = INTERNET_OPEN_TYPE_PRECONFIG;
  return InternetHandle(functions_, win32::NtFamily() ? functions_->openW(name.W(), kPreconfig, nullptr, nullptr, 0)
                                                      : functions_->open(name.A(), kPreconfig, nullptr, nullptr, 0));
}

bool InternetHandle::TryClose() {
  if (handle_ == nullptr) return true;
  if (!functions_->closeHandle(handle_)) return false;
  Forget();
  return true;
}

InternetHandle InternetHandle::Connect(const std::string& server, InternetService service,
                                       const std::optional<std::string>& user,
                                       const std::optional<std::string>& password) const {
  if (!Usable()) return {};
  const DWORD kind = service == InternetService::Ftp ? INTERNET_SERVICE_FTP : INTERNET_SERVICE_HTTP;
  const INTERNET_PORT port = service == InternetService::Https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_INVALID_PORT_NUMBER;
  const win32::SystemText host(server, win32::SystemText::Plain), name(user.value_or(""), win32::SystemText::Plain),
      secret(password.value_or(""), win32::SystemText::Plain);
  if (!host || !name || !secret) return {};
  // An empty user or password given is given as such; only one not given at all is null.
  const auto wide = [](const std::optional<std::string>& given, const win32::SystemText& text) {
    return given ? text.W() : nullptr;
  };
  const auto ansi = [](const std::optional<std::string>& given, const win32::SystemText& text) {
    return given ? text.A() : nullptr;
  };
  InternetHandle connection(
      functions_, win32::NtFamily() ? functions_->connectW(handle_, host.W(), port, wide(user, name),
                                                           wide(password, secret), kind, 0, 0)
                                    : functions_->connect(handle_, host.A(), port, ansi(user, name),
                                                          ansi(password, secret), kind, 0, 0));
  connection.secure_ = service == InternetService::Https;
  return connection;
}

bool InternetHandle::SetFtpDirectory(const std::string& directory) const {
  if (!Usable()) return false;
  const win32::SystemText name(directory, win32::SystemText::Plain);
  return name && (win32::NtFamily() ? functions_->ftpSetCurrentDirectoryW(handle_, name.W())
                                    : functions_->ftpSetCurrentDirectory(handle_, name.A())) != FALSE;
}

InternetHandle InternetHandle::OpenFtpFile(const std::string& name) const {
  if (!Usable()) return {};
  const win32::SystemText file(name, win32::SystemText::Plain);
  if (!file) return {};
  // The context value is never read back (there is no status callback); it has always been the access.
  constexpr DWORD kBinary = FTP_TRANSFER_TYPE_BINARY;
  return InternetHandle(functions_, win32::NtFamily()
                                        ? functions_->ftpOpenFileW(handle_, file.W(), GENERIC_READ, kBinary, GENERIC_READ)
                                        : functions_->ftpOpenFile(handle_, file.A(), GENERIC_READ, kBinary, GENERIC_READ));
}

InternetHandle InternetHandle::OpenHttpRequest(const std::string& path) const {
  if (!Usable()) return {};
  const win32::SystemText object(path, win32::SystemText::Plain);
  if (!object) return {};
  const char* accept[] = {nullptr};
  const wchar_t* acceptW[] = {nullptr};
  constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_NO_CACHE_WRITE;
  const DWORD flags = secure_ ? kFlags | INTERNET_FLAG_SECURE : kFlags;
  InternetHandle request(
      functions_, win32::NtFamily()
                      ? functions_->httpOpenRequestW(handle_, L"GET", object.W(), nullptr, nullptr, acceptW, flags, 0)
                      : functions_->httpOpenRequest(handle_, "GET", object.A(), nullptr, nullptr, accept, flags, 0));
  request.secure_ = secure_;
  return request;
}

bool InternetHandle::SendHttpRequest(const std::string& headers) const {
  if (!Usable()) return false;
  const win32::SystemText text(headers, win32::SystemText::Plain);
  if (!text) return false;
  // A length of -1: the headers end at their terminating zero.
  return (win32::NtFamily() ? functions_->httpSendRequestW(handle_, text.W(), DWORD(-1), nullptr, 0)
                            : functions_->httpSendRequest(handle_, text.A(), DWORD(-1), nullptr, 0)) != FALSE;
}

std::optional<std::string> InternetHandle::Url() const {
  if (!Usable()) return std::nullopt;
  // The length asked for and answered is in bytes, for either form.
  const auto query = [this](auto option, auto& url) {
    DWORD length = 0;
    option(handle_, INTERNET_OPTION_URL, nullptr, &length);
    if (length == 0) return false;
    url.assign(length, 0);
    if (!option(handle_, INTERNET_OPTION_URL, url.data(), &length)) return false;
    url.resize(std::min<std::size_t>(url.find(typename std::decay_t<decltype(url)>::value_type()), url.size()));
    return true;
  };
  if (!win32::NtFamily()) {
    std::string url;
    if (!query(functions_->queryOption, url)) return std::nullopt;
    return Utf8FromAnsi(url);
  }
  std::wstring url;
  if (!query(functions_->queryOptionW, url)) return std::nullopt;
  return win32::Utf8(url);
}

std::optional<std::uint32_t> InternetHandle::HttpStatusCode() const {
  if (!Usable()) return std::nullopt;
  DWORD status = 0, length = sizeof status;
  if (!functions_->httpQueryInfo(handle_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
    return std::nullopt;
  return status;
}

std::optional<std::string> InternetHandle::HttpContentLength() const {
  if (!Usable()) return std::nullopt;
  std::array<char, kContentLengthCapacity + 1> text{};
  DWORD length = DWORD(text.size());
  if (!functions_->httpQueryInfo(handle_, HTTP_QUERY_CONTENT_LENGTH, text.data(), &length, nullptr)) return std::nullopt;
  text.back() = '\0';
  return std::string(text.data());
}

std::optional<std::uint32_t> InternetHandle::QueryDataAvailable() const {
  if (!Usable()) return std::nullopt;
  DWORD available = 0;
  // Wine's FTP file answers ERROR_IO_PENDING, even on a synchronous handle, when the first bytes arrive
  // between its look at the socket's queue and its wait for them: they are there by the time it answers,
  // so a second look finds them. (Seen under load: the download failed as an unanswered query.)
  for (int attempt = 0;; ++attempt) {
    if (functions_->queryDataAvailable(handle_, &available, 0, 0)) return available;
    if (GetLastError() != ERROR_IO_PENDING || attempt == 2) return std::nullopt;
  }
}

std::int64_t InternetHandle::Read(void* buffer, std::uint32_t count) const {
  if (!Usable()) return -1;
  DWORD read = 0;
  if (!functions_->readFile(handle_, buffer, count, &read)) return -1;
  return read;
}

std::optional<std::string> InternetLastResponse(std::size_t capacity) {
  const std::shared_ptr<const InternetFunctions> functions = shared.lock();
  if (functions == nullptr || capacity == 0) return std::nullopt;
  // The server's own words, shown in a message: what no code page holds shows as U+FFFD.
  DWORD error = 0, length = DWORD(capacity);
  if (!win32::NtFamily()) {
    std::string text(capacity, '\0');
    if (!functions->lastResponseInfo(&error, text.data(), &length)) return std::nullopt;
    text.back() = '\0';
    return Utf8FromAnsi(text.substr(0, text.find('\0')));
  }
  std::wstring text(capacity, L'\0');
  if (!functions->lastResponseInfoW(&error, text.data(), &length)) return std::nullopt;
  text.back() = L'\0';
  return win32::Utf8(text.substr(0, text.find(L'\0')), Malformed::Replace);
}

}  // namespace os
