// SPDX-License-Identifier: GPL-3.0-or-later
// What the ledger's tests share: a server of their own with a ledger made
// in it (a counter "main" from 0001, a hexadecimal counter "other" from 0100
// and a list "listed" of L001..L050), runs started through the API, looks
// at the tables, and stand-in benches as processes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/ledger/ledger.h"
#include "app/cli/ledger/ledger_schema.h"
#include "app/cli/ledger/pg_test_server.h"
#include "support/temp_dir.h"

namespace gds::test {

// A program started without waiting, its output in files.
struct Child {
  pid_t pid = -1;
  std::string out, err;
};

inline Child Spawn(std::vector<std::string> args, const std::string& folder) {
  static int count = 0;
  Child child;
  child.out = folder + "/child" + std::to_string(count) + ".out";
  child.err = folder + "/child" + std::to_string(count++) + ".err";
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    const int out = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The exit code, or 128 + the signal that ended it.
inline int WaitFor(const Child& child) {
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The IDs a claimer printed ("STATION ID" lines), in order.
inline std::vector<std::string> ClaimedIds(const Child& child) {
  std::vector<std::string> ids;
  std::istringstream lines(ReadText(child.out));
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t space = line.find(' '); space != std::string::npos) ids.push_back(line.substr(space + 1));
  }
  return ids;
}

class LedgerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = server.Start();
    GDS_NEED_SERVER(why);
    owner = server.Connect();
    ASSERT_NE(owner, nullptr);
    ASSERT_TRUE(InitLedger(*owner, "test").ok());
    std::vector<std::string> listed;
    for (int i = 1; i <= 50; ++i) listed.push_back("L" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    ASSERT_TRUE(AddSerialCounter(*owner, "main", {SerialForm::Dec, 1, 1}).ok());
    ASSERT_TRUE(AddSerialCounter(*owner, "other", {SerialForm::Hex, 0x100, 1}).ok());
    ASSERT_TRUE(AddIdList(*owner, "listed", listed).ok());
  }

  LedgerTarget Target(const std::string& uri) {
    Result<LedgerTarget> target = ReadLedgerTarget(uri, EnvironmentLookup(), session);
    EXPECT_TRUE(target.ok()) << target.error();
    return target.ok() ? *target : LedgerTarget{};
  }

  Result<std::unique_ptr<Ledger>> StartRun(const std::string& bench, const std::string& counter = "main",
                                           const std::vector<LedgerOutcome>& known = {},
                                           const std::string& uri = "") {
    const LedgerRunFacts facts{.bench = bench, .counter = counter, .lot = "lot-" + bench, .host = "bench-host"};
    return Ledger::Start(Target(uri.empty() ? server.Uri() : uri), session, facts, known);
  }

  // The rows of a statement on the owner's connection, as text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::vector<PgValue>& params = {}) {
    const PgReply reply = owner->Exec(sql, params);
    EXPECT_TRUE(reply.ok()) << sql << ": " << reply.error;
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < reply.rows.size(); ++r) {
      std::vector<std::string>& row = rows.emplace_back();
      for (size_t c = 0; c < reply.rows[r].size(); ++c) row.push_back(reply.Text(r, c));
    }
    return rows;
  }

  // id -> result, for every attempt that has one.
  std::map<std::string, std::string> Results() {
    std::map<std::string, std::string> results;
    for (const auto& row : Rows("SELECT id, result FROM gdsprog.results")) results[row[0]] = row[1];
    return results;
  }

  Child Claimer(const std::string& bench, const std::string& counter, int stations, int claims,
                std::vector<std::string> more = {}) {
    std::vector<std::string> args = {GDS_CLAIMER, server.Uri(), bench, counter, std::to_string(stations),
                                     std::to_string(claims)};
    args.insert(args.end(), more.begin(), more.end());
    return Spawn(args, scratch.Path());
  }

  // Waits until the claimer has printed `lines` lines (or ended).
  static void AwaitLines(const Child& child, size_t lines) {
    for (int waited = 0; waited < 3000; ++waited) {
      const std::string out = ReadText(child.out);
      if (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= lines) return;
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  PgTestServer server;
  std::unique_ptr<PgConnection> owner;
  LedgerSession session;
  TempDir scratch;
};

}  // namespace gds::test
