// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to a PostgreSQL server through libpq's asynchronous calls,
// so that every call has a deadline: a server that stops answering (a cable
// pulled out of a switch, a host that froze) costs a bench at most that long,
// never its run. A call past its deadline drops the connection, as its
// outcome can no longer be known; the caller reconnects if it wants to.
//
// Statements take their outside values as parameters only: nothing a user
// typed ever becomes SQL text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/status.h"

struct pg_conn;

namespace gds {

// libpq's connection keywords and their values, in order: a later one wins
// over an earlier one, and a "dbname" holding a URI is opened into its parts
// where it stands.
using PgKeywords = std::vector<std::pair<std::string, std::string>>;

// How a call ended.
enum class PgOutcome : uint8_t {
  Done,     // the server answered and the statement ran
  Refused,  // the server answered with an error; the connection stays usable
  Lost,     // no answer: the connection broke or the deadline passed; dropped
};

using PgValue = std::optional<std::string>;  // nothing: SQL's NULL

struct PgReply {
  PgOutcome outcome = PgOutcome::Done;
  std::string sqlstate;  // the server's error code when Refused, e.g. "23505"
  std::string error;     // one line for the user, when not Done
  std::vector<std::vector<PgValue>> rows;  // the last statement's rows, as text

  bool ok() const { return outcome == PgOutcome::Done; }
  // The text of a row's column ("" for NULL or a missing one).
  std::string Text(size_t row, size_t column) const;
};

class PgConnection {
 public:
  // Connects within `timeout_ms`. Every later call gets the same time.
  static Result<std::unique_ptr<PgConnection>> Open(const PgKeywords& keywords, int timeout_ms);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // One statement with $1.. parameters (the extended protocol: one statement,
  // in a transaction of its own unless one is open). With no parameters the
  // text may hold several statements, the rows being the last one's.
  PgReply Exec(std::string_view sql, const std::vector<PgValue>& params = {});

  // False once a call was Lost: the connection is gone.
  bool usable() const { return conn_ != nullptr; }
  int timeout_ms() const { return timeout_ms_; }
  // The server's process for this connection, as pg_locks names it.
  int backend_pid() const { return backend_pid_; }

 private:
  PgConnection(pg_conn* conn, int timeout_ms);
  void Drop();
  PgReply Lose(std::string why);

  pg_conn* conn_ = nullptr;
  int timeout_ms_ = 0;
  int backend_pid_ = 0;
};

}  // namespace gds
