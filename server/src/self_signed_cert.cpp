#include "self_signed_cert.hpp"

#include <cstdio>
#include <memory>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

namespace quorbit::server {

namespace {

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

bool addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// fopen for a new file readable by the owner only.
FILE* createPrivate(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd < 0 ? nullptr : fdopen(fd, "w");
}

}  // namespace

std::vector<std::string> localNames() {
    std::vector<std::string> names{"localhost", "127.0.0.1", "::1"};
    boost::system::error_code ec;
    auto host = boost::asio::ip::host_name(ec);
    if (!ec && !host.empty() && host != "localhost") names.push_back(host);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return names;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        boost::asio::ip::address address;
        if (entry->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
            address = boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
            auto v6 = boost::asio::ip::address_v6(bytes);
            if (v6.is_link_local()) continue;
            address = v6;
        } else {
            continue;
        }
        if (address.is_loopback()) continue;
        auto text = address.to_string();
        if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
    freeifaddrs(list);
    return names;
}

Status writeSelfSignedCert(const std::string& certPath, const std::string& keyPath, const std::vector<std::string>& names) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    if (!key || !cert) return fail("cannot make a key");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    Owned<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("quorbit-server"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), subject);

    std::string alternatives;
    for (const auto& name : names) {
        boost::system::error_code ec;
        boost::asio::ip::make_address(name, ec);
        alternatives += (alternatives.empty() ? "" : ",") + std::string(ec ? "DNS:" : "IP:") + name;
    }
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_alt_name, alternatives))
        return fail("cannot make the certificate's extensions");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail("cannot sign the certificate");

    FILE* keyFile = createPrivate(keyPath);
    if (!keyFile) return fail("cannot write {}", keyPath);
    bool keyWritten = PEM_write_PrivateKey(keyFile, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    fclose(keyFile);
    FILE* certFile = fopen(certPath.c_str(), "w");
    if (!certFile) return fail("cannot write {}", certPath);
    bool certWritten = PEM_write_X509(certFile, cert.get()) == 1;
    fclose(certFile);
    if (!keyWritten || !certWritten) return fail("cannot write the certificate or its key");
    return ok;
}

}  // namespace quorbit::server
