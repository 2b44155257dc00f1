// The os layer's WININET surface without a server, natively (where there is no library) and under Wine.
#include "os/os_internet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

// A handle that holds nothing (never opened, moved from, closed) fails every call the way the system
// fails one on an invalid handle, and closing it is no error.
TEST(OsInternet, AnEmptyHandleFailsEveryCallAsInvalid) {
  os::InternetHandle empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty.TryClose());
  EXPECT_TRUE(empty.Close());
  char buffer[16];
  const struct {
    const char* call;
    std::function<bool()> failed;
  } calls[] = {
      {"Connect", [&] { return !empty.Connect("127.0.0.1", os::InternetService::Ftp, std::nullopt, std::nullopt); }},
      {"SetFtpDirectory", [&] { return !empty.SetFtpDirectory("/"); }},
      {"OpenFtpFile", [&] { return !empty.OpenFtpFile("file.bin"); }},
      {"OpenHttpRequest", [&] { return !empty.OpenHttpRequest("/file.bin"); }},
      {"SendHttpRequest", [&] { return !empty.SendHttpRequest("Accept: */*\r\n\r\n"); }},
      {"HttpStatusCode", [&] { return !empty.HttpStatusCode(); }},
      {"HttpContentLength", [&] { return !empty.HttpContentLength(); }},
      {"QueryDataAvailable", [&] { return !empty.QueryDataAvailable(); }},
      {"Read", [&] { return empty.Read(buffer, sizeof buffer) == -1; }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.call);
    os::SetLastError(os::kErrorSuccess);
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(os::LastError(), os::kErrorInvalidHandle);
  }
}

// Which WININET errors are a refused secure connection, and the reason they give: Windows says
// INVALID_CA for an untrusted authority and refuses a redirect to plain HTTP itself (12040); Wine says
// REV_FAILED, and the redirect is caught by the request's final address instead.
TEST(OsInternet, SecurityFailuresNameTheirReason) {
  const struct {
    std::uint32_t code;
    const char* reason;  // its start, or null: not a security failure
  } rows[] = {
      {12045, "ERROR_INTERNET_INVALID_CA: "},          {12038, "ERROR_INTERNET_SEC_CERT_CN_INVALID: "},
      {12037, "ERROR_INTERNET_SEC_CERT_DATE_INVALID: "}, {12057, "ERROR_INTERNET_SEC_CERT_REV_FAILED: "},
      {os::kErrorHttpsToHttpRedirect, "ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR: "},
      {12029, nullptr},  // cannot connect
      {12002, nullptr},  // timeout
      {0, nullptr},
  };
  for (const auto& row : rows) {
    const std::optional<std::string> reason = os::InternetSecurityFailure(row.code);
    if (row.reason == nullptr) {
      EXPECT_FALSE(reason.has_value()) << row.code;
    } else {
      ASSERT_TRUE(reason.has_value()) << row.code;
      EXPECT_EQ(reason->rfind(row.reason, 0), 0u) << *reason;
    }
  }
}

}  // namespace
