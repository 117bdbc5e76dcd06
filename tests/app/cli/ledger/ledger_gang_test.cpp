// SPDX-License-Identifier: GPL-3.0-or-later
// gdsprog gang on a ledger, as processes on simulated sockets: two benches
// of four stations on one counter; a chip that passed on one bench put
// into another; a bench killed with kill -9 mid-run and
// started again; the server stopped mid-run, started again, then ledger
// sync; and what is refused before anything starts. After each, the logs
// are whole, the ledger names every ID once, and every chip in the sockets
// holds the ID the ledger gave it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "app/cli/gang_bench.h"
#include "app/cli/ledger/ledger_fixture.h"
#include "app/cli/tool_process.h"
#include "support/design_samples.h"

namespace gds::test {
namespace {

namespace fs = std::filesystem;

// The operator at once, so that a fast run takes no time.
const std::map<std::string, std::string> kQuickOperator = {{"GDS_SIM_TAKE_OUT_MS", "0"}, {"GDS_SIM_PUT_IN_MS", "0"}};

class LedgerGang : public LedgerFixture {
 protected:
  void SetUp() override {
    LedgerFixture::SetUp();
    WriteBytes(scratch / "d.gds", SavedBytes(SampleDesigns()[6].design));
  }

  // gang as bench `bench` on the sockets `sockets` (folders of the test's),
  // with its log `bench`.log.
  ToolRun Gang(const std::string& bench, const std::vector<std::string>& sockets, std::vector<std::string> more,
               ToolOptions options = {}, std::map<std::string, std::string> variables = kQuickOperator) {
    std::vector<std::string> line = {"gang", "d.gds", "--log", bench + ".log", "--ledger", server.Uri(), "--bench",
                                     bench, "--serial-name", "main", "--no-realtime", "--lot", "lot-" + bench};
    for (const std::string& socket : sockets) line.push_back("--station=sim:" + socket);
    line.insert(line.end(), more.begin(), more.end());
    return RunProgram(GDS_PROGRAM, line, variables, scratch.Path(), options);
  }

  std::vector<std::string> Folders(const std::vector<std::string>& sockets) {
    std::vector<std::string> folders;
    for (const std::string& socket : sockets) folders.push_back(scratch / socket);
    return folders;
  }

  // id -> {bench, result}, every attempt of the ledger's, "open" without one.
  std::map<std::string, std::pair<std::string, std::string>> Attempts() {
    std::map<std::string, std::pair<std::string, std::string>> attempts;
    for (const auto& row : Rows("SELECT a.id, r.bench, coalesce(s.result, 'open') FROM gdsprog.attempts a "
                                "JOIN gdsprog.runs r ON r.number = a.run "
                                "LEFT JOIN gdsprog.results s ON s.counter = a.counter AND s.id = a.id")) {
      EXPECT_TRUE(attempts.emplace(row[0], std::make_pair(row[1], row[2])).second) << row[0] << " twice";
    }
    return attempts;
  }

  // Each chip the sockets hold has the ID the ledger gave its bench, and
  // the ledger's result for it is the log's last word on it.
  void ExpectChipsAndLogsAgreeWithTheLedger(const std::map<std::string, std::vector<std::string>>& sockets_of) {
    const auto attempts = Attempts();
    for (const auto& [bench, sockets] : sockets_of) {
      SCOPED_TRACE(bench);
      const LogRead log = WholeLog(scratch / (bench + ".log"));
      const auto chips = ProgrammedChips(Folders(sockets));
      ExpectChipsOwnTheirIds(chips, log);
      for (const auto& [file, id] : chips) {
        ASSERT_EQ(attempts.count(id), 1u) << file << " holds " << id << ", which the ledger never gave";
        EXPECT_EQ(attempts.at(id).first, bench) << id;
      }
      std::map<std::string, std::string> last;
      for (const LogEntry& entry : log.entries) {
        if (entry.kind == LogEntry::Kind::Chip && entry.id && entry.result != LogResult::ReusedId) {
          last[*entry.id] = LogResultName(entry.result);
        }
      }
      for (const auto& [id, result] : last) EXPECT_EQ(attempts.at(id).second, result) << id;
    }
  }
};

// Four stations each, at once on one counter: forty chips, forty IDs, each
// chip holding the one the ledger gave its bench.
TEST_F(LedgerGang, TwoBenchesOfFourStationsGiveFortyChipsFortyIds) {
  const std::map<std::string, std::vector<std::string>> sockets = {{"a", {"a1", "a2", "a3", "a4"}},
                                                                   {"b", {"b1", "b2", "b3", "b4"}}};
  std::map<std::string, ToolRun> runs;
  std::vector<std::thread> benches;
  for (const auto& [bench, its] : sockets) runs[bench] = {};
  for (const auto& [bench, its] : sockets) {
    benches.emplace_back([&, name = bench] { runs[name] = Gang(name, sockets.at(name), {"--sim-fast", "--count", "20"}); });
  }
  for (std::thread& bench : benches) bench.join();
  for (const auto& [bench, run] : runs) EXPECT_EQ(run.code, 0) << bench << ": " << Show(run);
  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 40u);
  EXPECT_EQ(attempts.begin()->first, "0001");
  EXPECT_EQ(attempts.rbegin()->first, "0040");
  for (const auto& [id, of] : attempts) EXPECT_EQ(of.second, "passed") << id;
  ExpectChipsAndLogsAgreeWithTheLedger(sockets);
  EXPECT_EQ(ProgrammedChips(Folders(sockets.at("a"))).size() + ProgrammedChips(Folders(sockets.at("b"))).size(), 40u);
}

// A chip that passed on bench a, put into bench b's socket: b asks the
// ledger, which knows a's record, and refuses it as reused_id rather than
// giving it a second ID; b's next chip gets the counter's next.
TEST_F(LedgerGang, AChipThatPassedOnOneBenchIsRefusedOnAnother) {
  const ToolRun a = Gang("a", {"a1"}, {"--sim-fast", "--count", "1"});
  ASSERT_EQ(a.code, 0) << Show(a);
  const auto passed_on_a = ProgrammedChips(Folders({"a1"}));
  ASSERT_EQ(passed_on_a.size(), 1u);
  const auto& [chip, id] = *passed_on_a.begin();
  EXPECT_EQ(id, "0001");
  fs::create_directories(scratch / "b1/in");
  fs::rename(chip, scratch / "b1/in/0-back");

  const ToolRun b = Gang("b", {"b1"}, {"--sim-fast", "--count", "1"});
  EXPECT_EQ(b.code, 5) << Show(b);
  const LogRead log = WholeLog(scratch / "b.log");
  const std::vector<LogEntry> reused = Lines(log, LogResult::ReusedId);
  ASSERT_EQ(reused.size(), 1u) << Show(b);
  EXPECT_EQ(reused[0].id, "0001");
  EXPECT_EQ(log.Reserved(), std::vector<std::string>{"0002"});
  FuseImage cells{};
  ASSERT_EQ(ReadCellsFile(scratch / "b1/out/0-back", cells).result, CellsFileResult::Loaded);
  EXPECT_EQ(IdOfImage(cells), "0001") << "refused, not programmed again";
  const auto attempts = Attempts();
  EXPECT_EQ(attempts, (std::map<std::string, std::pair<std::string, std::string>>{
                          {"0001", {"a", "passed"}}, {"0002", {"b", "passed"}}}));
}

// Killed with both chips in hand, then started again: the claims it left
// open show as abandoned while no run holds the bench, and the restart
// settles them before its first claim; no ID is given twice.
TEST_F(LedgerGang, ABenchKilledMidRunIsSettledWhenItStartsAgain) {
  const std::vector<std::string> sockets = {"a1", "a2"};
  ToolOptions killed;
  killed.signals = {{3000, SIGKILL}};
  const ToolRun slow = Gang("a", sockets, {}, killed);
  ASSERT_EQ(slow.end_signal, SIGKILL) << Show(slow);
  const std::vector<LogEntry> open = WholeLog(scratch / "a.log").Open();
  ASSERT_EQ(open.size(), 2u);
  const ToolRun between = RunTool({"ledger", "show", server.Uri(), "--json"});
  const nlohmann::json view = nlohmann::json::parse(between.out, nullptr, false);
  ASSERT_EQ(view["attempts"].size(), 2u) << between.out;
  for (const nlohmann::json& attempt : view["attempts"]) EXPECT_EQ(attempt["result"], "abandoned");

  const ToolRun again = Gang("a", sockets, {"--sim-fast", "--count", "3"});
  EXPECT_TRUE(again.code == 0 || again.code == 5) << Show(again);
  const auto attempts = Attempts();
  for (const LogEntry& line : open) {
    EXPECT_EQ(attempts.at(*line.id).second, "abandoned") << *line.id;
  }
  EXPECT_EQ(Rows("SELECT DISTINCT settled FROM gdsprog.results WHERE result = 'abandoned'"),
            (std::vector<std::vector<std::string>>{{"restart"}}));
  ExpectChipsAndLogsAgreeWithTheLedger({{"a", sockets}});
}

// The server stopped while both stations program: each finishes the chip
// in hand into the log, the run stops with the reason and exit 2, and
// ledger sync then writes those outcomes, once.
TEST_F(LedgerGang, TheServerStoppedMidRunThenSynced) {
  const std::vector<std::string> sockets = {"a1", "a2"};
  std::map<std::string, std::string> variables = kQuickOperator;
  variables["GDS_LEDGER_TIMEOUT"] = "2";
  ToolRun run;
  std::thread bench([&] { run = Gang("a", sockets, {}, {}, variables); });
  for (int waited = 0; waited < 1000 && WholeLog(scratch / "a.log").Open().size() < 2; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  owner.reset();
  ASSERT_TRUE(server.Stop(true));
  bench.join();
  EXPECT_EQ(run.code, 2) << Show(run);
  EXPECT_NE(run.err.find("the connection to the ledger at " + server.Uri() + " was lost"), std::string::npos)
      << run.err;
  const LogRead log = WholeLog(scratch / "a.log");
  EXPECT_TRUE(log.Open().empty()) << "each station finished the chip in hand";
  EXPECT_EQ(Lines(log, LogResult::Passed).size(), 2u);

  ASSERT_TRUE(server.StartAgain());
  owner = server.Connect();
  for (const char* says : {"Wrote 2 of the 2 outcomes of bench a in a.log to the ledger at ",
                           "Wrote 0 of the 2 outcomes of bench a in a.log to the ledger at "}) {
    const ToolRun sync = RunTool({"ledger", "sync", server.Uri(), "a.log"}, {}, scratch.Path());
    EXPECT_EQ(sync.code, 0) << Show(sync);
    EXPECT_EQ(sync.out.rfind(says, 0), 0u) << sync.out;
  }
  EXPECT_EQ(Rows("SELECT result, settled FROM gdsprog.results"),
            (std::vector<std::vector<std::string>>{{"passed", "sync"}, {"passed", "sync"}}));
  ExpectChipsAndLogsAgreeWithTheLedger({{"a", sockets}});
}

TEST_F(LedgerGang, WhatIsRefusedBeforeAnythingStarts) {
  ASSERT_TRUE(owner->Exec("CREATE DATABASE newer").ok());
  std::unique_ptr<PgConnection> newer = server.Connect("newer");
  ASSERT_TRUE(InitLedger(*newer, "newer").ok());
  ASSERT_TRUE(newer->Exec("UPDATE gdsprog.ledger SET version = 2").ok());
  Result<std::unique_ptr<Ledger>> live = StartRun("live");
  ASSERT_TRUE(live.ok()) << live.error();
  ASSERT_EQ(Gang("counted", {"c1"}, {"--sim-fast", "--count", "1"}).code, 0);
  const std::string uri = server.Uri(), nowhere = "postgresql:///postgres?host=/tmp/gds-no-server&user=gds";
  const std::vector<std::string> base = {"gang", "d.gds", "--station=sim:s", "--log", "new.log"};
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"--ledger", uri, "--serial-name", "main"}, 1, "gang --ledger needs --bench NAME"},
      {{"--ledger", uri, "--bench", "x", "--serial-name", "main", "--serial", "0001"}, 1,
       "with --ledger the IDs come from the ledger's counter"},
      {{"--bench", "x", "--serial", "0001"}, 1, "--bench and --serial-name are for a bench on a ledger"},
      {{"--ledger", "postgresql://gds:s3cret@127.0.0.1/x", "--bench", "x", "--serial-name", "main"}, 1,
       "carries a password, which is refused"},
      {{"--ledger", nowhere, "--bench", "x", "--serial-name", "main"}, 2, "cannot reach the ledger at " + nowhere},
      {{"--ledger", uri, "--bench", "x", "--serial-name", "nope"}, 2, "has no counter or list named nope"},
      {{"--ledger", server.Uri("newer"), "--bench", "x", "--serial-name", "main"}, 2, "use a newer gdsprog"},
      {{"--ledger", uri, "--bench", "live", "--serial-name", "main"}, 2, "bench live already has a live run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunProgram(GDS_PROGRAM, args, {}, scratch.Path());
    EXPECT_EQ(run.code, c.code) << Show(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The password itself: the server's folder, a random name in every message, may hold any two letters.
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch / "new.log")) << "a refused run leaves no log";
  }
  // A log goes on with the source it began with, and only that.
  const ToolRun counter = RunProgram(GDS_PROGRAM, {"gang", "d.gds", "--station=sim:c1", "--log", "counted.log",
                                                   "--serial", "0001", "--no-realtime"},
                                     {}, scratch.Path());
  EXPECT_EQ(counter.code, 1) << Show(counter);
  EXPECT_NE(counter.err.find("the log was begun with IDs from a ledger, not a counter"), std::string::npos)
      << counter.err;
  const ToolRun other = Gang("counted", {"c1"}, {"--serial-name", "other"});
  EXPECT_EQ(other.code, 1) << Show(other);
  EXPECT_NE(other.err.find("the log was begun as bench counted on counter main"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace gds::test
