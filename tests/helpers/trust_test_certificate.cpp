// Trusts the tests' certificate authority inside the test Wine prefix only:
// puts its DER bytes into the machine ROOT store. Adding it again is
// harmless. Each authority has a subject of its own (scripts/test-servers),
// so an older one left in the store is never taken for its issuer.
// Usage: TrustTestCertificate.exe CA.der
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class Store {
public:
    Store()
        : handle_(::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                  CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT")) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        if (handle_ != nullptr) {
            ::CertCloseStore(handle_, 0);
        }
    }
    HCERTSTORE get() const { return handle_; }

private:
    HCERTSTORE handle_;
};

class Certificate {
public:
    explicit Certificate(const std::string& der)
        : context_(::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                  static_cast<DWORD>(der.size()))) {}
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    ~Certificate() {
        if (context_ != nullptr) {
            ::CertFreeCertificateContext(context_);
        }
    }
    PCCERT_CONTEXT get() const { return context_; }

private:
    PCCERT_CONTEXT context_;
};

int Fail(const char* what) {
    const DWORD lastError = ::GetLastError();
    std::fprintf(stderr, "TrustTestCertificate: %s failed (error %lu)\n", what, lastError);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: TrustTestCertificate CA.der\n");
        return 2;
    }
    std::ifstream stream(argv[1], std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const Certificate certificate(der);
    if (certificate.get() == nullptr) {
        return Fail("reading the certificate");
    }

    const Store store;
    if (store.get() == nullptr) {
        return Fail("CertOpenStore");
    }
    if (::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                           nullptr) == FALSE) {
        return Fail("CertAddEncodedCertificateToStore");
    }
    return 0;
}
