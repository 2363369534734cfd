/*
 * Runs a cpp-httplib server on a thread of its own and, for HTTPS, makes a fresh key and
 * certificate for it in memory. The constructor prepares the server and writes the certificate to
 * a temporary folder, Start() binds the port and launches the thread, and the destructor undoes
 * both. Handlers run on the library's worker threads and meet the test's thread at a gate, whose
 * counter and flag are guarded by m_gateMutex. The gate opens once and is not closed again.
 */
#include "LoopbackHttpServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace {

// Owns both OpenSSL objects, so an exception halfway through MakeCertificate still frees whatever
// was made. Both free functions accept null.
struct KeyAndCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~KeyAndCertificate() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as issuer and as subject because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) throw std::runtime_error("cannot make a certificate extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for `host` (127.0.0.1 and localhost by default),
// valid from an hour ago for a day.
void MakeCertificate(KeyAndCertificate& out, const std::string& host) {
    out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    out.certificate = X509_new();
    if (out.key == nullptr || out.certificate == nullptr) throw std::runtime_error("cannot make a test key");
    X509* certificate = out.certificate;
    // X.509 versions count from zero: 2 means version 3, which extensions require.
    X509_set_version(certificate, 2);
    std::random_device random;
    // The mask keeps 31 bits, so the serial number is not negative even where long has 32 bits.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(random() & 0x7FFFFFFF));
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, out.key);
    X509_NAME* name = X509_get_subject_name(certificate);
    const std::string commonName = host.empty() ? "127.0.0.1" : host;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // Issuer equal to subject makes this a self-signed certificate, so the one PEM file is all a
    // client needs as its CA.
    X509_set_issuer_name(certificate, name);
    const std::string altNames = host.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + host;
    AddExtension(certificate, NID_subject_alt_name, altNames.c_str());
    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Signing comes last, since the signature covers every field and extension set above.
    if (X509_sign(certificate, out.key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");
}

std::filesystem::path MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jov-loopback-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme, const std::string& certificateHost) : m_scheme(scheme) {
    if (scheme == Scheme::Http) {
        m_server = std::make_unique<httplib::Server>();
    } else {
        KeyAndCertificate material;
        MakeCertificate(material, certificateHost);
        m_folder = MakeTempFolder();
        m_caFile = (m_folder / "ca.pem").string();
        FILE* file = std::fopen(m_caFile.c_str(), "w");
        if (file == nullptr) throw std::runtime_error("cannot write the test certificate");
        PEM_write_X509(file, material.certificate);
        std::fclose(file);
        // The SSL context takes its own references, so material may free its pair at the end of
        // this block.
        m_server = std::make_unique<httplib::SSLServer>(material.certificate, material.key);
    }
    // Room for held handlers besides the ones that answer.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The gate opens before the join: a handler still held there would keep the server's thread
    // from ending.
    ReleaseGate();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

void LoopbackHttpServer::Start() {
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // After a failed bind no thread exists, and the destructor skips stop() and join().
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only works on a running server; the socket already accepts
    // connections, so this wait is only for a clean shut-down.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return std::string(m_scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::wstring LoopbackHttpServer::UrlW(const std::string& path) const {
    std::string url = Url(path);
    // Widens byte by byte, which is right for ASCII paths only.
    return std::wstring(url.begin(), url.end());
}

void LoopbackHttpServer::HoldAtGate() {
    std::unique_lock lock(m_gateMutex);
    // The count changes under the mutex and is announced, so WaitForHeld wakes as soon as the
    // handler is in place.
    ++m_held;
    m_gateCv.notify_all();
    m_gateCv.wait(lock, [this] { return m_gateOpen; });
    --m_held;
}

void LoopbackHttpServer::ReleaseGate() {
    std::lock_guard lock(m_gateMutex);
    m_gateOpen = true;
    m_gateCv.notify_all();
}

bool LoopbackHttpServer::WaitForHeld(int count, int timeoutMs) {
    std::unique_lock lock(m_gateMutex);
    // The condition is tested before waiting, so handlers already held count at once. Call this
    // before ReleaseGate(), after which handlers pass straight through.
    return m_gateCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held >= count; });
}

// cpp-httplib comes uninstrumented: the thread sanitizer cannot see its
// atomics and reports the memcpy/memcmp it makes between its own worker
// threads. Only calls made by that library itself are excused; the tests'
// handlers and the code under test stay checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
