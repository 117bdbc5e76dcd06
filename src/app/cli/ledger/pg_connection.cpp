// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

namespace gds {

namespace {

using Clock = std::chrono::steady_clock;

// libpq's messages end in a newline and may run over several lines; the
// user gets the first.
std::string FirstLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  // Cutting at the newline comes first, so that a '\r' before it is then last and gets trimmed.
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// Whole seconds read as seconds, the rest as milliseconds: 10000 gives "10 s", 1500 gives "1500
// ms".
std::string Seconds(int timeout_ms) {
  return timeout_ms % 1000 == 0 ? std::to_string(timeout_ms / 1000) + " s" : std::to_string(timeout_ms) + " ms";
}

enum class Waited : uint8_t { Ready, Late, Failed };

// Waits until `fd` is ready for `events` or the deadline passes.
Waited WaitFor(int fd, short events, Clock::time_point deadline) {
  // poll ignores a negative descriptor and would sleep until the deadline, so a connection without
  // a socket fails at once.
  if (fd < 0) return Waited::Failed;
  for (;;) {
    // Worked out anew each round, so a signal that interrupts poll does not lengthen the wait.
    // Rounding up keeps the last 0.4 ms as 1 ms instead of reporting Late too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Waited::Late;
    pollfd one{fd, events, 0};
    const int ready = poll(&one, 1, static_cast<int>(left));
    // A hang-up or socket error also counts as ready; the libpq call that follows the wait is what
    // reports it.
    if (ready > 0) return Waited::Ready;
    if (ready < 0 && errno != EINTR) return Waited::Failed;
  }
}

}  // namespace

std::string PgReply::Text(size_t row, size_t column) const {
  if (row >= rows.size() || column >= rows[row].size() || !rows[row][column]) return "";
  return *rows[row][column];
}

// Takes over `conn`, which Drop finishes. The server's process number is read once here, so
// backend_pid() still answers after the connection is dropped.
PgConnection::PgConnection(pg_conn* conn, int timeout_ms)
    : conn_(conn), timeout_ms_(timeout_ms), backend_pid_(PQbackendPID(conn)) {}

PgConnection::~PgConnection() { Drop(); }

void PgConnection::Drop() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
}

// `why` is a string of its own because callers build it from PQerrorMessage, whose text belongs to
// the connection that Drop frees.
PgReply PgConnection::Lose(std::string why) {
  Drop();
  PgReply reply;
  reply.outcome = PgOutcome::Lost;
  reply.error = std::move(why);
  return reply;
}

Result<std::unique_ptr<PgConnection>> PgConnection::Open(const PgKeywords& keywords, int timeout_ms) {
  std::vector<const char*> names, values;
  for (const auto& [name, value] : keywords) {
    names.push_back(name.c_str());
    values.push_back(value.c_str());
  }
  // libpq finds the end of both arrays by a null entry. The pointers borrow from `keywords`; the 1
  // in the call below has a "dbname" that holds a URI or keyword string expanded.
  names.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(names.data(), values.data(), 1);
  if (conn == nullptr) return Result<std::unique_ptr<PgConnection>>::Failed("out of memory connecting to the ledger");
  // One deadline covers all the waits below, however many hosts are tried; it does not start
  // afresh for each.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto fail = [&](const std::string& why) {
    PQfinish(conn);
    return Result<std::unique_ptr<PgConnection>>::Failed(why);
  };
  // A connection that failed at the start is still an object to be freed, and must not be polled.
  if (PQstatus(conn) == CONNECTION_BAD) return fail(FirstLine(PQerrorMessage(conn)));
  // The first wait is for writing, as libpq's connection loop asks.
  PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
  while (polled != PGRES_POLLING_OK) {
    if (polled == PGRES_POLLING_FAILED) return fail(FirstLine(PQerrorMessage(conn)));
    const short events = polled == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    // The socket may change from one try to the next (several hosts).
    const Waited waited = WaitFor(PQsocket(conn), events, deadline);
    if (waited == Waited::Late) return fail("the ledger's server gave no answer in " + Seconds(timeout_ms));
    if (waited == Waited::Failed) return fail(FirstLine(PQerrorMessage(conn)));
    polled = PQconnectPoll(conn);
  }
  // From here on PQflush returns 1 instead of blocking when the socket is full, which the flush
  // loop in Exec relies on to keep its deadline.
  if (PQsetnonblocking(conn, 1) != 0) return fail(FirstLine(PQerrorMessage(conn)));
  return std::unique_ptr<PgConnection>(new PgConnection(conn, timeout_ms));
}

// Sends the statement, flushes it, then collects results until libpq has no more, all under one
// deadline. A server error leaves the connection open; a failed send, a broken wait or a passed
// deadline goes through Lose, after which every call returns Lost at once.
PgReply PgConnection::Exec(std::string_view sql, const std::vector<PgValue>& params) {
  if (conn_ == nullptr) return Lose("the connection to the ledger is gone");
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms_);
  const std::string text(sql);
  std::vector<const char*> values;
  // A null pointer is how libpq takes SQL's NULL; an empty string stays an empty string.
  for (const PgValue& value : params) values.push_back(value ? value->c_str() : nullptr);
  const int sent = params.empty()
                       ? PQsendQuery(conn_, text.c_str())
                       : PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, 0);
  if (sent == 0) return Lose(FirstLine(PQerrorMessage(conn_)));
  const std::string late = "the ledger's server gave no answer in " + Seconds(timeout_ms_);
  // A statement larger than the socket's buffer goes out as the server
  // reads it; meanwhile what the server sends must be taken in.
  for (int flushed = PQflush(conn_); flushed != 0; flushed = PQflush(conn_)) {
    if (flushed < 0) return Lose(FirstLine(PQerrorMessage(conn_)));
    // Waiting for reading too avoids a standstill in which the server, blocked on sending to us,
    // no longer reads what we send.
    const Waited waited = WaitFor(PQsocket(conn_), POLLIN | POLLOUT, deadline);
    if (waited == Waited::Late) return Lose(late);
    if (waited == Waited::Failed || PQconsumeInput(conn_) == 0) return Lose(FirstLine(PQerrorMessage(conn_)));
  }
  PgReply reply;
  for (;;) {
    // PQgetResult would block without a deadline while a result is incomplete, so the waiting is
    // done here first.
    while (PQisBusy(conn_) != 0) {
      const Waited waited = WaitFor(PQsocket(conn_), POLLIN, deadline);
      if (waited == Waited::Late) return Lose(late);
      if (waited == Waited::Failed || PQconsumeInput(conn_) == 0) return Lose(FirstLine(PQerrorMessage(conn_)));
    }
    PGresult* result = PQgetResult(conn_);
    // Only a null result ends the statement; libpq takes no new one before that, so the loop reads
    // on even after an error.
    if (result == nullptr) break;
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      if (reply.outcome == PgOutcome::Done) {
        // Each successful result replaces the rows before it: a SELECT followed by an UPDATE
        // without RETURNING leaves none.
        reply.rows.clear();
        for (int row = 0; row < PQntuples(result); ++row) {
          std::vector<PgValue>& values_of_row = reply.rows.emplace_back();
          for (int column = 0; column < PQnfields(result); ++column) {
            if (PQgetisnull(result, row, column) != 0) {
              values_of_row.emplace_back();
            } else {
              values_of_row.emplace_back(std::string(PQgetvalue(result, row, column),
                                                     static_cast<size_t>(PQgetlength(result, row, column))));
            }
          }
        }
      }
    } else if (reply.outcome == PgOutcome::Done) {
      // The first error is the one kept; results after it change neither the outcome nor the
      // message.
      reply.outcome = PgOutcome::Refused;
      const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
      const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      reply.sqlstate = state != nullptr ? state : "";
      reply.error = FirstLine(primary != nullptr ? primary : PQresultErrorMessage(result));
    }
    // The error fields point into the result, so it is cleared only after they have been copied.
    PQclear(result);
  }
  // An error that ended the session (the server shutting down, the
  // backend terminated) is a lost connection, not a refusal.
  if (PQstatus(conn_) == CONNECTION_BAD) {
    // The server's own reason, if it gave one, says more than libpq's note of the broken
    // connection. Rows already gathered are not returned.
    return Lose(!reply.error.empty() ? reply.error : FirstLine(PQerrorMessage(conn_)));
  }
  return reply;
}

}  // namespace gds
