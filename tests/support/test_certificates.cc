/*
 * Builds the test certificates by running the system's openssl several times: a self-signed
 * authority, a server key and request signed by that authority with an extension file, and a
 * separate self-signed certificate. The helper turns any openssl failure into an exception
 * carrying its error output.
 */
#include "tests/support/test_certificates.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.h"

namespace zantry::testing {
namespace {

void openssl(const std::vector<std::string>& args) {
  // Looked up once per process; later calls reuse that result, including a missing program.
  static const auto program = platform::find_system_program("openssl");
  if (!program) throw std::runtime_error("openssl is missing (run scripts/setup)");
  auto r = platform::run_process(*program, args);
  if (!r || !r->exited_ok()) {
    throw std::runtime_error("openssl failed: " + (r ? r->stderr_bytes : r.error()));
  }
}

}  // namespace

void make_test_certificates(const std::filesystem::path& dir) {
  auto p = [&dir](const char* name) { return (dir / name).string(); };
  // Every request gets a fresh P-256 key written unencrypted, so no passphrase prompt stops the
  // run.
  const std::vector<std::string> key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto req = [&key](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), key.begin(), key.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  openssl(req({"req", "-x509"}, {"-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                                 "/CN=Zantry test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  openssl(req({"req"}, {"-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"}));
  std::ofstream(p("server.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                    "extendedKeyUsage=serverAuth\n";
  // -CAcreateserial writes a serial file beside the authority when none exists; the extension file
  // adds the IP name and the server use.
  openssl({"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
           "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")});
  openssl(req({"req", "-x509"}, {"-keyout", p("untrusted.key"), "-out", p("untrusted.pem"), "-days", "2",
                                 "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
}

}  // namespace zantry::testing
