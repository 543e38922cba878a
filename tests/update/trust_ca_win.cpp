// zemvo-test-trust-ca CA.der: makes the test CA a trusted root of this Wine
// prefix (the LocalMachine "Root" store, which WinHTTP's certificate checks
// consult), after removing the test CAs of earlier runs (every certificate whose
// subject contains "Zemvo Test CA"). Test prefixes only. Exit code 0 on success.
//
// Wine 8: the store is opened through its registry provider. Through the
// system-store provider (a collection) a deletion reports success but never
// reaches the registry, and a later addition of another CA is lost with it.

#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr wchar_t testCAName[] = L"Zemvo Test CA";

struct StoreCloser {
  HCERTSTORE store;
  ~StoreCloser() { CertCloseStore(store, 0); }
};

void removeEarlierTestCAs(HCERTSTORE store) {
  for (;;) {
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, testCAName, nullptr);
    if (found == nullptr) {
      return;
    }
    if (!CertDeleteCertificateFromStore(found)) {  // frees `found` either way
      std::fprintf(stderr, "trust-ca: an earlier test CA could not be removed (%lu)\n", GetLastError());
      return;
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zemvo-test-trust-ca CA.der\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fprintf(stderr, "trust-ca: cannot read the certificate\n");
    return 1;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::fprintf(stderr, "trust-ca: cannot open the Root store (%lu)\n", GetLastError());
    return 1;
  }
  const StoreCloser closer{store};
  removeEarlierTestCAs(store);
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                        nullptr)) {
    std::fprintf(stderr, "trust-ca: cannot add the certificate (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
