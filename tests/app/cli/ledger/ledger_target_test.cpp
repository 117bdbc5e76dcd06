// SPDX-License-Identifier: GPL-3.0-or-later
// Which ledger a URI names, without a server: a password refused in every
// place libpq takes one and never shown, verify-full for a TCP host that
// asks for no sslmode, and the session's deadlines.
#include <gtest/gtest.h>

#include <map>

#include "app/cli/ledger/ledger_target.h"

namespace gds {
namespace {

std::map<std::string, std::string> Keywords(const LedgerTarget& target) {
  std::map<std::string, std::string> keywords;
  for (const auto& [name, value] : target.keywords) keywords[name] = value;
  return keywords;
}

TEST(LedgerTarget, ATcpHostWithoutAnSslModeIsVerifiedInFull) {
  struct Case {
    const char* uri;
    std::map<std::string, std::string> environment;
    bool verify_full;  // sslmode=verify-full added
  } cases[] = {
      {"postgresql://db.example/line", {}, true},
      {"postgresql://gds@10.0.0.7:5433/line", {}, true},
      {"postgresql://db.example/line?sslmode=require", {}, false},
      {"postgresql:///line?host=/var/run/postgresql", {}, false},
      {"postgresql://%2Fvar%2Frun%2Fpostgresql/line", {}, false},
      {"postgresql:///line", {}, false},  // the default socket
      {"postgresql:///line", {{"PGHOST", "db.example"}}, true},
      {"postgresql:///line", {{"PGHOST", "db.example"}, {"PGSSLMODE", "disable"}}, false},
      {"postgresql:///line", {{"PGHOST", "/tmp"}}, false},
      {"host=/tmp,db.example dbname=line", {}, true},
      {"hostaddr=10.0.0.7 dbname=line", {}, true},
      {"host=db.example sslmode=verify-ca dbname=line", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const EnvironmentLookup environment = [&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found != c.environment.end() ? found->second.c_str() : nullptr;
    };
    const Result<LedgerTarget> target = ReadLedgerTarget(c.uri, environment, {.timeout_ms = 7000});
    ASSERT_TRUE(target.ok()) << target.error();
    EXPECT_EQ(target->shown, c.uri);
    std::map<std::string, std::string> keywords = Keywords(*target);
    EXPECT_EQ(keywords["dbname"], c.uri) << "libpq opens the URI itself";
    EXPECT_EQ(keywords.count("sslmode"), c.verify_full ? 1u : 0u);
    if (c.verify_full) {
      EXPECT_EQ(keywords["sslmode"], "verify-full");
    }
    for (const char* setting : {"lock_timeout=7000", "idle_in_transaction_session_timeout=7000",
                                "statement_timeout=7000", "search_path=pg_catalog"}) {
      EXPECT_NE(keywords["options"].find(std::string("-c ") + setting), std::string::npos) << setting;
    }
  }
  // A user's own options stay, ours after them.
  const Result<LedgerTarget> own = ReadLedgerTarget("host=/tmp options='-c work_mem=8MB'", {}, {});
  ASSERT_TRUE(own.ok());
  EXPECT_TRUE(Keywords(*own)["options"].starts_with("-c work_mem=8MB -c lock_timeout=10000")) << Keywords(*own)["options"];
}

TEST(LedgerTarget, APasswordIsRefusedAndNeverShown) {
  struct Case {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://gds:s3cret@db.example/line", "postgresql://gds@db.example/line"},
      {"postgresql://gds:s3%40cret@h1,h2:5433/line?password=s3cret&sslmode=require",
       "postgresql://gds@h1,h2:5433/line?sslmode=require"},
      {"postgresql://db.example/line?password=s3cret", "postgresql://db.example/line"},
      {"postgres://gds:s3cret@db.example", "postgres://gds@db.example"},
      {"host=db.example password = 's3 \\' cret' user=gds", "host=db.example user=gds"},
      {"password=s3cret", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(WithoutPassword(c.uri), c.shown);
    const Result<LedgerTarget> target = ReadLedgerTarget(c.uri, {}, {});
    ASSERT_FALSE(target.ok());
    EXPECT_NE(target.error().find(std::string("URI ") + c.shown + " carries a password"), std::string::npos)
        << target.error();
    EXPECT_EQ(target.error().find("s3"), std::string::npos) << target.error();
  }
  // Without a password the URI is shown as given.
  EXPECT_EQ(WithoutPassword("postgresql://gds@db.example:5433/line?sslmode=require&user=x"),
            "postgresql://gds@db.example:5433/line?sslmode=require&user=x");
  const Result<LedgerTarget> broken = ReadLedgerTarget("postgresql://db.example/line?nonsense=1", {}, {});
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("is not one libpq reads: invalid URI query parameter: \"nonsense\""),
            std::string::npos)
      << broken.error();
}

}  // namespace
}  // namespace gds
