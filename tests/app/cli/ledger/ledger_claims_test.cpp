// SPDX-License-Identifier: GPL-3.0-or-later
// Claims on a real server: benches of several stations colliding on one
// counter or list, a list's claim passing an ID another claim holds, the
// end of a counter's range, counters that never touch, and the IDs a
// counter's text gives in the server against core's.
#include <gtest/gtest.h>

#include <set>

#include "core/serial_id.h"
#include "app/cli/ledger/ledger_fixture.h"

namespace gds::test {
namespace {

using Kind = LedgerClaim::Kind;

class LedgerClaims : public LedgerFixture {};

// Two benches of four stations each, released at once on the same counter
// or list, with every claim recorded: forty chips, forty IDs, each once,
// each the one the ledger holds for the bench that printed it.
TEST_F(LedgerClaims, TwoBenchesOfFourStationsGiveEveryIdOnce) {
  struct Case {
    const char* counter;
    std::string first, last;  // the forty IDs given are exactly these and those between
  } cases[] = {{"main", "0001", "0040"}, {"listed", "L001", "L040"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    const std::string go = scratch / (std::string("go-") + c.counter);
    const std::string a = std::string(c.counter) + "-a", b = std::string(c.counter) + "-b";
    const Child benches[] = {Claimer(a, c.counter, 4, 5, {"--go", go, "--record"}),
                             Claimer(b, c.counter, 4, 5, {"--go", go, "--record"})};
    for (const Child& bench : benches) AwaitLines(bench, 1);
    WriteText(go, "");
    std::map<std::string, std::string> bench_of;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(WaitFor(benches[i]), 0) << ReadText(benches[i].err);
      for (const std::string& id : ClaimedIds(benches[i])) {
        EXPECT_TRUE(bench_of.emplace(id, i == 0 ? a : b).second) << id << " given twice";
      }
    }
    ASSERT_EQ(bench_of.size(), 40u);
    EXPECT_EQ(bench_of.begin()->first, c.first);
    EXPECT_EQ(bench_of.rbegin()->first, c.last);
    const auto rows = Rows(
        "SELECT a.id, r.bench, s.result FROM gdsprog.attempts a JOIN gdsprog.runs r ON r.number = a.run "
        "JOIN gdsprog.results s ON s.counter = a.counter AND s.id = a.id WHERE a.counter = $1",
        {std::string(c.counter)});
    ASSERT_EQ(rows.size(), 40u);
    for (const auto& row : rows) {
      EXPECT_EQ(bench_of[row[0]], row[1]) << row[0];
      EXPECT_EQ(row[2], "passed");
    }
  }
}

// A list's claim passes over an ID that another transaction holds rather
// than waiting for it or taking it too; the ID is claimed once it is free.
TEST_F(LedgerClaims, AListClaimPassesAnIdAnotherClaimHolds) {
  Result<std::unique_ptr<Ledger>> run = StartRun("a", "listed");
  ASSERT_TRUE(run.ok()) << run.error();
  std::unique_ptr<PgConnection> other = server.Connect();
  ASSERT_TRUE(other->Exec("BEGIN").ok());
  ASSERT_TRUE(other->Exec("SELECT id FROM gdsprog.list_ids WHERE counter = 'listed' AND pos = 1 FOR UPDATE").ok());
  EXPECT_EQ((*run)->Claim("s0", "").id, "L002");
  ASSERT_TRUE(other->Exec("ROLLBACK").ok());
  EXPECT_EQ((*run)->Claim("s0", "").id, "L001");
  EXPECT_EQ((*run)->Claim("s0", "").id, "L003");
}

// A counter stops at the end of its form's range and never wraps; a list
// at its last ID; claims on one counter leave every other as it was.
TEST_F(LedgerClaims, CountersEndAtTheirRangeAndNeverTouch) {
  ASSERT_TRUE(AddSerialCounter(*owner, "last", {SerialForm::Dec, 9997, 1}).ok());
  ASSERT_TRUE(AddIdList(*owner, "short", {"AB01", "AB02"}).ok());
  struct Case {
    const char* counter;
    std::vector<std::string> given;  // then it has no IDs left
  } cases[] = {{"last", {"9997", "9998", "9999"}}, {"short", {"AB01", "AB02"}}, {"other", {"0100", "0101"}}};
  const auto untouched = Rows("SELECT name, next_value FROM gdsprog.counters WHERE name IN ('main', 'listed')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    Result<std::unique_ptr<Ledger>> run = StartRun(std::string("bench-") + c.counter, c.counter);
    ASSERT_TRUE(run.ok()) << run.error();
    for (const std::string& id : c.given) {
      const LedgerClaim claim = (*run)->Claim("s0", "");
      EXPECT_EQ(claim.kind, Kind::Given) << claim.why;
      EXPECT_EQ(claim.id, id);
    }
    if (std::string(c.counter) != "other") {
      const LedgerClaim past = (*run)->Claim("s0", "");
      EXPECT_EQ(past.kind, Kind::Exhausted);
      EXPECT_NE(past.why.find("has no IDs left"), std::string::npos) << past.why;
    }
  }
  EXPECT_EQ(Rows("SELECT name, next_value FROM gdsprog.counters WHERE name IN ('main', 'listed')"), untouched);
  EXPECT_EQ(Rows("SELECT count(*) FROM gdsprog.list_ids WHERE counter = 'listed' AND claimed"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// The server writes a counter's value as core does, at the ends of each
// form's digits and range.
TEST_F(LedgerClaims, TheServersIdTextIsTheCountersText) {
  for (const SerialForm form : {SerialForm::Dec, SerialForm::Hex, SerialForm::Alnum}) {
    const uint32_t range = SerialRange(form);
    const std::string digits = std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(
        0, form == SerialForm::Dec ? 10 : form == SerialForm::Hex ? 16 : 36);
    for (const uint32_t value : {0u, 1u, 9u, 10u, 15u, 16u, 35u, 36u, 1295u, 1296u, range / 2 + 7, range - 1}) {
      if (value >= range) continue;
      const auto rows = Rows("SELECT gdsprog.serial_text($1, $2)", {std::to_string(value), digits});
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], SerialText(value, form)) << SerialFormName(form) << " " << value;
    }
  }
}

}  // namespace
}  // namespace gds::test
