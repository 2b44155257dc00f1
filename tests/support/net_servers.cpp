/*
 * Finds the build tree's folders through the WINE_BUILD_DIR variable and reports, as an empty
 * string or a reason, whether network tests can run. The server check puts a fresh token into the
 * served folder, fetches it over HTTP and compares the two, so an answer from another tree's
 * server does not pass. The certificate step turns a PEM file into DER bytes and adds them to the
 * machine's root store.
 */
#include "support/net_servers.h"

#include <cstdlib>

#include "net/cmp_TNetInstallLocation.h"
#include "support/test_support.h"

#include <windows.h>
#include <wincrypt.h>

namespace tvktest {

namespace {

// A folder of the build tree as Windows sees it, or empty outside a build tree.
std::string BuildFolder(const std::string& name) {
  const char* build = std::getenv("WINE_BUILD_DIR");
  if (build == nullptr) return "";
  std::string path = std::string("Z:") + build + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

std::string NetRoot() { return BuildFolder("netroot"); }

std::string NetServersMissing(const std::string& scratch) {
  const std::string root = NetRoot();
  if (root.empty() || !os::FileExists(root + "\\.ready"))
    return "no test servers on 127.0.0.1 (they need root for ports 80 and 21)";
  // Ports 80 and 21 may belong to another build tree's servers, which serve another folder.
  const std::string token = scratch + std::to_string(os::Now());
  // The token joins the scratch path and the current time, so a copy left by an earlier run does
  // not match.
  WriteFile(root + "\\token.txt", token);
  TNetInstallLocation location(nullptr);
  location.LoginInformation().Hostname = "127.0.0.1";
  try {
    location.Download("token.txt", scratch + "\\token.txt");
  } catch (const std::exception& e) {
    return std::string("the HTTP test server does not answer: ") + e.what();
  }
  return ReadFile(scratch + "\\token.txt") == token ? "" : "ports 80 and 21 serve another build tree";
}

std::string TrustTestAuthority() {
  const std::string certificates = BuildFolder("netcerts");
  const std::string pem = certificates.empty() || !os::FileExists(certificates + "\\ca.pem")
                              ? ""
                              : ReadFile(certificates + "\\ca.pem");
  BYTE der[8192];
  // In: the room in der. Out: the length of the decoded certificate, which is what the store is
  // given.
  DWORD size = sizeof der;
  if (pem.empty() || !::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der, &size, nullptr, nullptr))
    return "no test authority in netcerts\\ca.pem";
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
  if (store == nullptr) return "cannot open the root store: error " + std::to_string(::GetLastError());
  const bool added =
      ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Read before the store is closed, since that call may overwrite the thread's last error.
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  return added ? "" : "the root store refused the test authority: error " + std::to_string(error);
}

}  // namespace tvktest
