// SPDX-License-Identifier: GPL-3.0-or-later
// Runs on a real server: one live run per bench, a bench killed with kill -9
// and started again, the server stopped mid-run and the log synced after,
// a connection cut during a claim's commit (a proxy in front of the
// server's socket drops the answer), and a server that never answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <tuple>

#include "app/cli/ledger/ledger_show.h"
#include "app/cli/ledger/ledger_fixture.h"
#include "app/cli/ledger/socket_proxy.h"

namespace gds::test {
namespace {

using Kind = LedgerClaim::Kind;

class LedgerRuns : public LedgerFixture {};

TEST_F(LedgerRuns, OneLiveRunPerBench) {
  Result<std::unique_ptr<Ledger>> first = StartRun("a");
  ASSERT_TRUE(first.ok()) << first.error();
  const Result<std::unique_ptr<Ledger>> again = StartRun("a");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("bench a already has a live run"), std::string::npos) << again.error();
  EXPECT_NE(again.error().find("(run 1 on bench-host, started "), std::string::npos) << again.error();
  EXPECT_TRUE(StartRun("b").ok()) << "another bench's run";
  first->reset();
  EXPECT_TRUE(StartRun("a").ok()) << "once the first run has ended";
}

// A bench killed mid-run leaves open claims that show as abandoned, as its
// run holds no lock any more. Started again, it settles them first: those
// its local log knows with their outcome, the rest as abandoned; its next
// ID is none of them.
TEST_F(LedgerRuns, ABenchKilledMidRunSettlesItsClaimsWhenItStartsAgain) {
  const Child bench = Claimer("a", "main", 2, 100, {"--pause-ms", "50"});
  AwaitLines(bench, 5);
  kill(bench.pid, SIGKILL);
  EXPECT_EQ(WaitFor(bench), 128 + SIGKILL);
  const std::vector<std::string> given = ClaimedIds(bench);
  ASSERT_GE(given.size(), 4u);

  // The server notices the dead connection at once on a Unix socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Result<nlohmann::json> before = ReadLedgerView(*owner, {});
  ASSERT_TRUE(before.ok()) << before.error();
  for (const nlohmann::json& attempt : (*before)["attempts"]) EXPECT_EQ(attempt["result"], "abandoned") << attempt;
  EXPECT_EQ((*before)["runs"][0]["live"], false);
  const size_t claimed = (*before)["attempts"].size();
  EXPECT_GE(claimed, given.size()) << "a claim may have committed after the last ID printed";

  const std::vector<LedgerOutcome> log = {
      {.counter = "main", .id = given[0], .result = "passed", .time = "2025-06-12T10:00:00Z", .seconds = 10.5,
       .record = R"({"id":")" + given[0] + R"(","result":"passed"})"}};
  Result<std::unique_ptr<Ledger>> restarted = StartRun("a", "main", log);
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_EQ((*restarted)->settled().from_log, 1);
  EXPECT_EQ((*restarted)->settled().abandoned, static_cast<int>(claimed) - 1);
  const auto results = Results();
  EXPECT_EQ(results.size(), claimed);
  EXPECT_EQ(results.at(given[0]), "passed");
  for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(results.at(given[i]), "abandoned") << given[i];
  EXPECT_EQ(Rows("SELECT record->>'result', seconds FROM gdsprog.results WHERE id = $1", {given[0]}),
            (std::vector<std::vector<std::string>>{{"passed", "10.5"}}));
  const LedgerClaim next = (*restarted)->Claim("s0", "");
  ASSERT_EQ(next.kind, Kind::Given) << next.why;
  EXPECT_EQ(results.count(next.id), 0u) << next.id << " given again";
}

// Whether an ID passed, as any bench asks it of a chip put back. Then the
// server gone mid-run: the claim fails with the reason, and so does every
// later call at once; the outcome kept in the local log is synced
// once the server is back, and a second sync writes nothing.
TEST_F(LedgerRuns, TheServerStoppedMidRunThenSynced) {
  session.timeout_ms = 2000;
  Result<std::unique_ptr<Ledger>> run = StartRun("a");
  ASSERT_TRUE(run.ok()) << run.error();
  Ledger& ledger = **run;
  const LedgerClaim first = ledger.Claim("s0", ""), second = ledger.Claim("s1", "");
  ASSERT_EQ(second.kind, Kind::Given) << second.why;
  ASSERT_TRUE(ledger.Record({.counter = "main", .id = first.id, .result = "passed"}).ok());
  // What every bench sees of a chip put back: passed on this counter only.
  Result<std::unique_ptr<Ledger>> other = StartRun("b"), other_counter = StartRun("c", "other");
  ASSERT_TRUE(other.ok() && other_counter.ok());
  for (const auto& [asked, id, passed] : {std::tuple{&ledger, first.id, true}, {&ledger, second.id, false},
                                          {other->get(), first.id, true}, {other_counter->get(), first.id, false}}) {
    const Result<bool> answer = asked->Passed(id);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, passed) << id;
  }
  owner.reset();
  ASSERT_TRUE(server.Stop(true));

  const LedgerClaim lost = ledger.Claim("s0", "");
  EXPECT_EQ(lost.kind, Kind::Failed);
  EXPECT_NE(lost.why.find("the connection to the ledger at " + server.Uri() + " was lost"), std::string::npos)
      << lost.why;
  EXPECT_EQ(ledger.gone(), lost.why);
  EXPECT_EQ(ledger.Passed(first.id).error(), lost.why);
  const LedgerOutcome kept{.counter = "main", .id = second.id, .result = "verify_failed", .detail = "pin A4"};
  EXPECT_EQ(ledger.Record(kept).error(), lost.why);

  ASSERT_TRUE(server.StartAgain());
  owner = server.Connect();
  ASSERT_NE(owner, nullptr);
  const std::vector<LedgerOutcome> log = {{.counter = "main", .id = first.id, .result = "passed"}, kept};
  EXPECT_EQ(*SyncOutcomes(*owner, "b", log), 0) << "another bench's log names no attempt of its own";
  EXPECT_EQ(*SyncOutcomes(*owner, "a", log), 1);
  EXPECT_EQ(*SyncOutcomes(*owner, "a", log), 0);
  EXPECT_EQ(Results(), (std::map<std::string, std::string>{{first.id, "passed"}, {second.id, "verify_failed"}}));
  EXPECT_EQ(Rows("SELECT settled, detail FROM gdsprog.results WHERE id = $1", {second.id}),
            (std::vector<std::vector<std::string>>{{"sync", "pin A4"}}));
}

// A connection cut while a claim is under way: before the server sees the
// statement, the claim never happened; after the server has committed it
// (its answer lost), the run reconnects, finds the claim by its token and
// records that ID as abandoned. Either way the chip gets an ID nobody else
// has, and the ledger names every ID once.
TEST_F(LedgerRuns, AClaimCutOffDuringItsCommitIsSettledFromItsToken) {
  struct Case {
    SocketProxy::Mode cut;
    const char* given;
    std::map<std::string, std::string> results;  // once the given ID is recorded
  } cases[] = {
      {SocketProxy::Mode::CutBefore, "0001", {{"0001", "passed"}}},
      {SocketProxy::Mode::CutAfterAnswer, "0002", {{"0001", "abandoned"}, {"0002", "passed"}}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string folder = scratch / ("proxy" + std::to_string(round));
    std::filesystem::create_directory(folder);
    SocketProxy proxy;
    ASSERT_TRUE(proxy.Start(folder + "/.s.PGSQL.5432", server.folder() + "/.s.PGSQL.5432"));
    const std::string counter = "cut" + std::to_string(round++);
    ASSERT_TRUE(AddSerialCounter(*owner, counter, {SerialForm::Dec, 1, 1}).ok());
    const std::string uri = "postgresql:///postgres?host=" + folder + "&user=gds";
    Result<std::unique_ptr<Ledger>> run = StartRun("bench-" + counter, counter, {}, uri);
    ASSERT_TRUE(run.ok()) << run.error();
    proxy.Set(c.cut, "INSERT INTO gdsprog.attempts");
    const LedgerClaim claim = (*run)->Claim("s0", "");
    EXPECT_TRUE(proxy.cut());
    ASSERT_EQ(claim.kind, Kind::Given) << claim.why;
    EXPECT_EQ(claim.id, c.given);
    ASSERT_TRUE((*run)->Record({.counter = counter, .id = claim.id, .result = "passed"}).ok());
    std::map<std::string, std::string> results;
    for (const auto& row : Rows("SELECT id, result FROM gdsprog.results WHERE counter = $1", {counter})) {
      results[row[0]] = row[1];
    }
    EXPECT_EQ(results, c.results);
    if (c.results.size() == 2) {
      EXPECT_EQ(Rows("SELECT detail FROM gdsprog.results WHERE counter = $1 AND id = '0001'", {counter}),
                (std::vector<std::vector<std::string>>{{"the answer to its claim was lost, so no chip was given it"}}));
    }
  }
}

// A server that stops answering, before a run starts or in the middle of
// one, costs a bench its deadline (twice mid-run: the call, then the try
// to reconnect), then the reason; nothing hangs.
TEST_F(LedgerRuns, AServerThatStopsAnsweringCostsTheDeadline) {
  session.timeout_ms = 1000;
  for (const bool mid_run : {false, true}) {
    SCOPED_TRACE(mid_run ? "mid-run" : "at the start");
    const std::string folder = scratch / (mid_run ? "mid-run" : "start");
    std::filesystem::create_directory(folder);
    const std::string uri = "postgresql:///postgres?host=" + folder + "&user=gds";
    SocketProxy proxy;
    proxy.Set(mid_run ? SocketProxy::Mode::Forward : SocketProxy::Mode::Silent);
    ASSERT_TRUE(proxy.Start(folder + "/.s.PGSQL.5432", server.folder() + "/.s.PGSQL.5432"));
    Result<std::unique_ptr<Ledger>> run = StartRun(mid_run ? "b" : "a", "main", {}, uri);
    if (!mid_run) {
      ASSERT_FALSE(run.ok());
      EXPECT_EQ(run.error(), "cannot reach the ledger at " + uri + ": the ledger's server gave no answer in 1 s");
      continue;
    }
    ASSERT_TRUE(run.ok()) << run.error();
    proxy.Set(SocketProxy::Mode::Silent);
    const LedgerClaim claim = (*run)->Claim("s0", "");
    EXPECT_EQ(claim.kind, Kind::Failed);
    EXPECT_EQ(claim.why, "the connection to the ledger at " + uri +
                             " was lost (the ledger's server gave no answer in 1 s), and it cannot be reached again: "
                             "the ledger's server gave no answer in 1 s");
  }
}

}  // namespace
}  // namespace gds::test
