// The certificates the client trusts, read once for the process and shared
// by every TLS connection, as Windows' client keeps one certificate store,
// instead of libcurl reading the whole system bundle again for each one.
#pragma once

#include <curl/curl.h>

#include <string>

// Has easy check the certificates of its server and of an HTTPS proxy
// against the process's store for authorityFile: with an empty name, what
// libcurl trusts by default (its bundle file and its folder of
// certificates); otherwise that file and libcurl's folder, as libcurl does
// when only its file is changed. Trust, the checks and their failures stay
// libcurl's own; only the reading is the store's, so libcurl is given no
// file or folder to read for each connection.
// authorityFile must outlive easy's transfers.
CURLcode TrustCertificates(CURL* easy, const std::string& authorityFile);

// Reads the store that transfers use by default, so that the first HTTPS
// Start does not wait for it.
void LoadTrustedCertificates();
