// The HTTP, HTTPS and FTP servers of the network tests (the net_servers fixture): where they serve from,
// whether they are there for this build tree, and the trust in their test authority.
#pragma once

#include <string>

namespace tvktest {

// The servers' folder as Windows sees it (<build>\netroot), or empty outside a build tree.
std::string NetRoot();
// Empty when the servers on 127.0.0.1 serve this tree's folder; otherwise why not, for a skip message.
// Scratch is a folder the check may write into.
std::string NetServersMissing(const std::string& scratch);

// Makes the HTTPS servers' test authority (<build>\netcerts\ca.pem) trusted inside the prefix: its
// certificate goes into the machine's root store through crypt32, as an administrator would put it there.
// It stays, for every test program of the prefix (a new one comes with each start of the servers). Empty
// when done; otherwise why not.
std::string TrustTestAuthority();

}  // namespace tvktest
