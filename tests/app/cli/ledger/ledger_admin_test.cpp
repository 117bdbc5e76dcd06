// SPDX-License-Identifier: GPL-3.0-or-later
// The ledger's owner and readers through gdsprog on a real server: the
// roles exactly as docs/ledger.md gives them (the bench's role claims and
// records and is denied the rest), the refusals before any work, migrations
// in one transaction and never under a live run, and what show prints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "app/cli/tool_process.h"
#include "app/cli/ledger/ledger_fixture.h"

namespace gds::test {
namespace {

class LedgerAdmin : public LedgerFixture {};

// The ```sql blocks of a page, each as its statements.
std::vector<std::vector<std::string>> SqlBlocks(const std::string& page) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream lines(ReadText(std::string(GDS_SOURCE_DIR) + "/docs/" + page));
  std::string line, statement;
  bool in = false;
  while (std::getline(lines, line)) {
    if (line == "```sql") {
      in = true;
      blocks.emplace_back();
    } else if (line == "```") {
      in = false;
    } else if (in) {
      statement += line + "\n";
      if (!line.empty() && line.back() == ';') {
        blocks.back().push_back(statement);
        statement.clear();
      }
    }
  }
  return blocks;
}

TEST_F(LedgerAdmin, TheBenchRoleOfTheDocsClaimsAndRecordsAndIsDeniedTheRest) {
  const auto blocks = SqlBlocks("ledger.md");
  ASSERT_EQ(blocks.size(), 2u) << "the superuser's lines, then the owner's grants";
  for (const std::string& statement : blocks[0]) ASSERT_TRUE(owner->Exec(statement).ok()) << statement;
  const std::string as_owner = server.Uri("line", "line_owner"), as_bench = server.Uri("line", "line_bench");
  const std::string list = scratch / "boards.txt";
  WriteText(list, "B001\nB002\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ledger", "init", as_owner},
           {"ledger", "counter", "add", as_owner, "main", "--serial", "0001"},
           {"ledger", "counter", "add", as_owner, "boards", "--serial-list", list}}) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0) << args[1] << ": " << run.err;
  }
  std::unique_ptr<PgConnection> line_owner = server.Connect("line", "line_owner");
  for (const std::string& statement : blocks[1]) ASSERT_TRUE(line_owner->Exec(statement).ok()) << statement;

  for (const char* counter : {"main", "boards"}) {
    Result<std::unique_ptr<Ledger>> run = StartRun(std::string("bench-") + counter, counter, {}, as_bench);
    ASSERT_TRUE(run.ok()) << run.error();
    const LedgerClaim claim = (*run)->Claim("s0", "FT1234");
    ASSERT_EQ(claim.kind, LedgerClaim::Kind::Given) << claim.why;
    EXPECT_TRUE((*run)->Record({.counter = counter, .id = claim.id, .result = "passed"}).ok());
  }
  const ToolRun added = RunTool({"ledger", "counter", "add", as_bench, "mine", "--serial", "0001"});
  EXPECT_EQ(added.code, 2);
  EXPECT_NE(added.err.find("permission denied for table counters"), std::string::npos) << added.err;

  std::unique_ptr<PgConnection> bench = server.Connect("line", "line_bench");
  ASSERT_NE(bench, nullptr);
  for (const char* denied : {
           "DELETE FROM gdsprog.attempts",
           "DELETE FROM gdsprog.results",
           "DELETE FROM gdsprog.list_ids",
           "TRUNCATE gdsprog.runs",
           "UPDATE gdsprog.attempts SET id = 'X000'",
           "UPDATE gdsprog.results SET result = 'passed'",
           "UPDATE gdsprog.runs SET lot = 'other'",
           "UPDATE gdsprog.counters SET step = 2",
           "UPDATE gdsprog.list_ids SET id = 'B009'",
           "UPDATE gdsprog.ledger SET version = 2",
           "INSERT INTO gdsprog.counters (name, kind) VALUES ('x', 'list')",
           "INSERT INTO gdsprog.list_ids (counter, pos, id) VALUES ('boards', 9, 'B009')",
           "CREATE TABLE gdsprog.mine (a integer)",
           "CREATE SCHEMA mine",
       }) {
    const PgReply reply = bench->Exec(denied);
    EXPECT_EQ(reply.sqlstate, "42501") << denied << ": " << reply.error;
  }
}

TEST_F(LedgerAdmin, RefusalsBeforeAnyWork) {
  ASSERT_TRUE(owner->Exec("CREATE DATABASE empty").ok());
  ASSERT_TRUE(owner->Exec("CREATE DATABASE newer").ok());
  std::unique_ptr<PgConnection> newer = server.Connect("newer");
  ASSERT_TRUE(InitLedger(*newer, "newer").ok());
  ASSERT_TRUE(newer->Exec("UPDATE gdsprog.ledger SET version = 2").ok());
  const std::string uri = server.Uri(), list = scratch / "list.txt", twice = scratch / "twice.txt";
  WriteText(list, "A001\nA02\n");
  WriteText(twice, "A001\nA002\nA001\n");
  const std::string nowhere = "postgresql:///postgres?host=/tmp/gds-no-server&user=gds";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"ledger", "show", nowhere}, 2, "cannot reach the ledger at " + nowhere + ": connection to server on socket"},
      {{"ledger", "show", "postgresql://gds:s3cret@127.0.0.1/postgres"}, 1,
       "the ledger's URI postgresql://gds@127.0.0.1/postgres carries a password, which is refused"},
      {{"ledger", "init", "postgresql:///postgres?host=/tmp&password=s3cret&user=gds"}, 1,
       "URI postgresql:///postgres?host=/tmp&user=gds carries a password"},
      {{"ledger", "show", "host=/tmp password='s3 cret' dbname=x"}, 1, "URI host=/tmp dbname=x carries a password"},
      {{"ledger", "show", "postgresql://[::1/x"}, 1, "is not one libpq reads"},
      {{"ledger", "show", server.Uri("empty")}, 2,
       server.Uri("empty") + " holds no ledger (no schema gdsprog): make it with gdsprog ledger init"},
      {{"ledger", "show", server.Uri("newer")}, 2,
       "the ledger at " + server.Uri("newer") + " is at version 2 and this gdsprog reads version 1: use a newer"},
      {{"ledger", "migrate", server.Uri("newer")}, 2, "is at version 2, newer than this gdsprog knows (1)"},
      {{"ledger", "init", uri}, 2, uri + " already holds a ledger at version 1"},
      {{"ledger", "counter", "add", uri, "x"}, 1, "takes --serial START[:STEP] or --serial-list FILE, one of them"},
      {{"ledger", "counter", "add", uri, "x", "--serial", "0001", "--serial-list", list}, 1, "one of them"},
      {{"ledger", "counter", "add", uri, "x", "--serial-form", "hex", "--serial-list", list}, 1,
       "--serial-form is the form of --serial's IDs"},
      {{"ledger", "counter", "add", uri, "x", "--serial", "12"}, 1, "--serial "},
      {{"ledger", "counter", "add", uri, "x", "--serial", "0001", "--serial-form", "oct"}, 1,
       "--serial-form must be dec, hex or alnum"},
      {{"ledger", "counter", "add", uri, "x", "--serial-list", list}, 2,
       list + ":2: an ID is four printable ASCII characters"},
      {{"ledger", "counter", "add", uri, "x", "--serial-list", twice}, 2, twice + ":3: ID A001 is on line 1 already"},
      {{"ledger", "counter", "add", uri, "main", "--serial", "0001"}, 2, "already has a counter or list named main"},
      {{"ledger", "show"}, 1, "ledger show takes URI"},
      {{"ledger", "show", uri, "--serial", "0001"}, 1, "--serial is for gang and ledger counter add"},
      {{"ledger", "counter"}, 1, "unknown command \"ledger counter\""},
      {{"ledger", "frob", uri}, 1, "unknown command \"ledger frob\""},
      {{"ledger"}, 1, "ledger needs what to do: init, migrate, counter add, show or sync"},
      {{"help", "ledger", "show", "extra"}, 1, "help takes [COMMAND]"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The passwords themselves: the server's folder and the scratch folder,
    // random names in the messages, may hold any two letters.
    for (const char* password : {"s3cret", "s3 cret"}) {
      EXPECT_EQ(run.err.find(password), std::string::npos) << "a password shown: " << run.err;
    }
  }
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"help", "ledger", "show"},
                                                 {"ledger", "show", "--help"}}) {
    EXPECT_EQ(RunTool(asked).out.rfind("Usage: gdsprog [OPTIONS] ledger show URI\n", 0), 0u) << asked[0];
  }
  const ToolRun json = RunTool({"ledger", "show", nowhere, "--json"});
  EXPECT_EQ(json.code, 2);
  EXPECT_EQ(nlohmann::json::parse(json.out, nullptr, false)["command"], "ledger show") << json.out;
  const ToolRun timeout = RunTool({"ledger", "show", uri}, {{"GDS_LEDGER_TIMEOUT", "0"}});
  EXPECT_EQ(timeout.code, 1);
  EXPECT_EQ(timeout.err, "gdsprog: GDS_LEDGER_TIMEOUT must be a whole number of seconds from 1 to 600 (got \"0\")\n");
  const Result<std::unique_ptr<Ledger>> run = StartRun("a", "main", {}, server.Uri("newer"));
  EXPECT_FALSE(run.ok());
  EXPECT_NE(run.error().find("use a newer gdsprog"), std::string::npos) << run.error();
}

TEST_F(LedgerAdmin, AMigrationIsOneTransactionAndNeverUnderALiveRun) {
  Result<std::unique_ptr<Ledger>> run = StartRun("a");
  ASSERT_TRUE(run.ok()) << run.error();
  const ToolRun refused = RunTool({"ledger", "migrate", server.Uri()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("is not migrated while runs are live (1 now): end them first"), std::string::npos)
      << refused.err;
  run->reset();
  const ToolRun current = RunTool({"ledger", "migrate", server.Uri()});
  EXPECT_EQ(current.code, 0) << current.err;
  EXPECT_EQ(current.out, "The ledger at " + server.Uri() + " is at version 1 already.\n");

  const LedgerMigration failing[] = {{1, "ALTER TABLE gdsprog.runs ADD COLUMN note text"},
                                     {2, "SELECT no_such_column FROM gdsprog.runs"}};
  EXPECT_FALSE(MigrateLedger(*owner, "test", failing).ok());
  EXPECT_EQ(*ReadLedgerVersion(*owner, "test"), 1);
  EXPECT_EQ(owner->Exec("SELECT note FROM gdsprog.runs").sqlstate, "42703") << "the first step undone";
  const LedgerMigration adding[] = {{1, "ALTER TABLE gdsprog.runs ADD COLUMN note text"}};
  const Result<MigrateOutcome> migrated = MigrateLedger(*owner, "test", adding);
  ASSERT_TRUE(migrated.ok()) << migrated.error();
  EXPECT_EQ(migrated->from, 1);
  EXPECT_EQ(migrated->to, 2);
  EXPECT_TRUE(owner->Exec("SELECT note FROM gdsprog.runs").ok());
  EXPECT_FALSE(StartRun("a").ok()) << "a bench refuses a ledger newer than it reads";
}

TEST_F(LedgerAdmin, ShowPrintsRunsAttemptsAndYieldsOfWhatItIsAsked) {
  Result<std::unique_ptr<Ledger>> a = StartRun("a"), b = StartRun("b");
  ASSERT_TRUE(a.ok() && b.ok());
  const std::pair<Ledger*, const char*> chips[] = {
      {a->get(), "passed"}, {a->get(), "verify_failed"}, {b->get(), "passed"}, {b->get(), nullptr}};
  for (const auto& [run, result] : chips) {
    const LedgerClaim claim = run->Claim("sim:s0", "");
    ASSERT_EQ(claim.kind, LedgerClaim::Kind::Given);
    if (result != nullptr) {
      ASSERT_TRUE(run->Record({.counter = "main", .id = claim.id, .result = result}).ok());
    }
  }
  auto show = [&](std::vector<std::string> filter) {
    std::vector<std::string> args = {"ledger", "show", server.Uri(), "--json"};
    args.insert(args.end(), filter.begin(), filter.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
  };
  auto ids = [](const nlohmann::json& view) {
    std::string text;
    for (const nlohmann::json& attempt : view["attempts"]) {
      text += attempt["id"].get<std::string>() + ":" + attempt["result"].get<std::string>() + " ";
    }
    return text;
  };
  const nlohmann::json all = show({});
  EXPECT_EQ(ids(all), "0001:passed 0002:verify_failed 0003:passed 0004:open ");
  EXPECT_EQ(all["exit_code"], 0);
  ASSERT_EQ(all["yields"].size(), 3u);
  EXPECT_EQ(all["yields"][0], nlohmann::json::parse(R"({"bench":"a","lot":"lot-a","passed":1,"chips":2,"yield":0.5})"));
  EXPECT_EQ(all["yields"][2]["chips"], 3);
  EXPECT_EQ(ids(show({"--bench", "a"})), "0001:passed 0002:verify_failed ");
  EXPECT_EQ(ids(show({"--lot", "lot-b"})), "0003:passed 0004:open ");
  const nlohmann::json one = show({"--id", "0003"});
  EXPECT_EQ(ids(one), "0003:passed ");
  ASSERT_EQ(one["runs"].size(), 1u);
  EXPECT_EQ(one["runs"][0]["bench"], "b");
  EXPECT_EQ(one["runs"][0]["live"], true);

  b->reset();
  const ToolRun text = RunTool({"ledger", "show", server.Uri()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(\n  0004 +main +b +2 +sim:s0 .* abandoned)"))) << text.out;
  for (const char* line : {"Runs\n", "Attempts\n", "Yields\n", "  bench a, lot lot-a: 1 passed of 2 chips (50.0 %)\n",
                           "  in all: 2 passed of 3 chips (66.7 %)\n"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
  }
}

}  // namespace
}  // namespace gds::test
