// Certificates for HTTPS peers on 127.0.0.1, made fresh for each run so no key is ever
// committed or trusted by the system.
#pragma once

#include <filesystem>

namespace zantry::testing {

// Writes into `dir` a certificate authority (ca.pem, ca.key), a server certificate for
// 127.0.0.1 signed by it (server.pem, server.key), and a self-signed certificate for
// 127.0.0.1 that nothing trusts (untrusted.pem, untrusted.key); all valid for two days.
// Throws std::runtime_error with openssl's complaint when a step fails.
void make_test_certificates(const std::filesystem::path& dir);

}  // namespace zantry::testing
