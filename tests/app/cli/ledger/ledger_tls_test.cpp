// SPDX-License-Identifier: GPL-3.0-or-later
// A ledger over TCP on 127.0.0.1 with TLS, its certificate signed by a CA
// the test makes: a URI that asks for no sslmode is verified in full and
// reaches it encrypted; a certificate from another CA is refused; a mode the
// URI asks for is kept.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <cstdlib>

#include "app/cli/ledger/ledger_target.h"
#include "app/cli/tool_process.h"
#include "app/cli/ledger/pg_test_server.h"
#include "support/temp_dir.h"

namespace gds::test {
namespace {

// A port nobody listens on this moment.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

bool Openssl(const std::string& arguments) {
  return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA, and a certificate for 127.0.0.1 that it signs, in `folder`; a
// second CA that signs nothing of the server's.
std::string MakeCertificates(const std::string& folder) {
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  WriteText(folder + "/san.ext", "subjectAltName=IP:127.0.0.1\n");
  for (const char* ca : {"ca", "other-ca"}) {
    if (!Openssl("req -x509 " + ec + "-days 2 -subj /CN=gds-test-" + ca + " -keyout " + folder + "/" + ca +
                 ".key -out " + folder + "/" + ca + ".crt")) {
      return "openssl cannot make a CA here";
    }
  }
  if (!Openssl("req " + ec + "-subj /CN=127.0.0.1 -keyout " + folder + "/server.key -out " + folder + "/server.csr") ||
      !Openssl("x509 -req -days 2 -in " + folder + "/server.csr -CA " + folder + "/ca.crt -CAkey " + folder +
               "/ca.key -CAcreateserial -extfile " + folder + "/san.ext -out " + folder + "/server.crt")) {
    return "openssl cannot sign a certificate here";
  }
  // The server reads its key as its own user, and only from a file no one
  // else may read.
  chmod(folder.c_str(), 0755);
  chmod((folder + "/server.key").c_str(), 0600);
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown((folder + "/server.key").c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown((folder + "/server.crt").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      return "cannot give the key to nobody";
    }
  }
  return "";
}

TEST(LedgerTls, ATcpServerIsReachedVerifiedAgainstTheCaGiven) {
  PgTestServer server;
  TempDir certificates;
  const std::string folder = certificates.Path();
  const std::string made = MakeCertificates(folder);
  GDS_NEED_SERVER(made);
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::string why =
      server.Start({.tcp_port = port, .ssl_cert = folder + "/server.crt", .ssl_key = folder + "/server.key"});
  GDS_NEED_SERVER(why);
  const std::string base = "postgresql://gds@127.0.0.1:" + std::to_string(port) + "/postgres?sslrootcert=";

  struct Case {
    std::string uri;
    std::string ssl;   // "t" or "f": the session's TLS
    std::string fails; // what the refusal says, "" when it connects
  } cases[] = {
      {base + folder + "/ca.crt", "t", ""},
      {base + folder + "/other-ca.crt", "", "certificate verify failed"},
      {base + folder + "/other-ca.crt&sslmode=disable", "f", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const Result<LedgerTarget> target = ReadLedgerTarget(c.uri, EnvironmentLookup(), {});
    ASSERT_TRUE(target.ok()) << target.error();
    Result<std::unique_ptr<PgConnection>> opened = PgConnection::Open(target->keywords, 10000);
    if (!c.fails.empty()) {
      ASSERT_FALSE(opened.ok());
      EXPECT_NE(opened.error().find(c.fails), std::string::npos) << opened.error();
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.error();
    const PgReply ssl = (*opened)->Exec("SELECT ssl FROM pg_catalog.pg_stat_ssl WHERE pid = pg_catalog.pg_backend_pid()");
    EXPECT_EQ(ssl.Text(0, 0), c.ssl);
  }
  // The whole of gdsprog over it.
  const ToolRun init = RunTool({"ledger", "init", cases[0].uri});
  EXPECT_EQ(init.code, 0) << init.err;
}

}  // namespace
}  // namespace gds::test
