// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger_show.h"

#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "app/cli/ledger/ledger_schema.h"
#include "os/text.h"

namespace gds {

namespace {

// Expands to string literals that join with their neighbours in the query, so the argument must
// itself be a literal. Converting to UTC first keeps the text independent of the session's time
// zone, and the quoted T and Z are copied as they stand.
#define GDS_UTC(column) "to_char(" column " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"

// One statement, so one snapshot: the runs, attempts and outcomes agree.
constexpr const char* kView =
    "WITH live AS ("
    "  SELECT objid::integer AS number FROM pg_catalog.pg_locks"
    "  WHERE locktype = 'advisory' AND granted AND classid = $1::oid AND objsubid = 2),"
    " runs AS ("
    "  SELECT r.*, r.number IN (SELECT number FROM live) AS live FROM gdsprog.runs AS r"
    "  WHERE ($2 = '' OR r.lot = $2) AND ($3 = '' OR r.bench = $3)),"
    " chosen AS ("
    "  SELECT a.id, a.counter, r.bench, a.run, r.lot, a.station, a.adapter, a.claimed_at,"
    "    coalesce(s.result, CASE WHEN r.live THEN 'open' ELSE 'abandoned' END) AS result,"
    "    coalesce(s.detail, '') AS detail, s.seconds, s.settled"
    "  FROM gdsprog.attempts AS a JOIN runs AS r ON r.number = a.run"
    "  LEFT JOIN gdsprog.results AS s ON s.counter = a.counter AND s.id = a.id"
    "  WHERE ($4 = '' OR a.id = $4))"
    " SELECT"
    " (SELECT coalesce(jsonb_agg(jsonb_build_object('number', number, 'bench', bench, 'counter', counter,"
    "    'lot', lot, 'design', design, 'version', version, 'host', host, 'started', " GDS_UTC("started_at") ","
    "    'live', live) ORDER BY number), '[]') FROM runs WHERE $4 = '' OR number IN (SELECT run FROM chosen)),"
    " (SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'counter', counter, 'bench', bench, 'run', run,"
    "    'lot', lot, 'station', station, 'adapter', adapter, 'claimed', " GDS_UTC("claimed_at") ","
    "    'result', result, 'detail', detail, 'seconds', seconds, 'settled', settled)"
    "    ORDER BY claimed_at, counter, id), '[]') FROM chosen)";

#undef GDS_UTC

// The yield is a fraction, 3 of 4 giving 0.75, and null when there are no chips, which avoids
// dividing by zero and keeps "nothing tried" apart from "none passed".
nlohmann::json YieldRow(const nlohmann::json& bench, const nlohmann::json& lot, int passed, int chips) {
  return {{"bench", bench},
          {"lot", lot},
          {"passed", passed},
          {"chips", chips},
          {"yield", chips == 0 ? nlohmann::json() : nlohmann::json(static_cast<double>(passed) / chips)}};
}

// Counts per bench and lot, and over everything at once. Two passed, one abandoned and one with
// another result give 2 of 3.
nlohmann::json Yields(const nlohmann::json& attempts) {
  std::map<std::pair<std::string, std::string>, std::pair<int, int>> by_lot;
  int passed = 0, chips = 0;
  for (const nlohmann::json& attempt : attempts) {
    const std::string result = attempt.value("result", "");
    // An attempt still open or abandoned has no verdict on the chip, so it counts neither as
    // passed nor as a chip.
    if (result == "open" || result == "abandoned") continue;
    // The first attempt of a bench and lot creates its pair at zero; the names are references into
    // the map, so the additions below change the stored counts.
    auto& [lot_passed, lot_chips] = by_lot[{attempt.value("bench", ""), attempt.value("lot", "")}];
    const int pass = result == "passed" ? 1 : 0;
    lot_passed += pass;
    passed += pass;
    ++lot_chips;
    ++chips;
  }
  nlohmann::json yields = nlohmann::json::array();
  for (const auto& [key, counts] : by_lot) yields.push_back(YieldRow(key.first, key.second, counts.first, counts.second));
  // The total comes last, and its null bench is how LedgerViewText knows it. A lot without a name
  // is an empty string, not null, so the two cannot be confused.
  yields.push_back(YieldRow(nullptr, nullptr, passed, chips));
  return yields;
}

// Null and empty text both become "-", so that no cell is blank and the columns can still be told
// apart.
std::string Cell(const nlohmann::json& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return value.get<std::string>().empty() ? "-" : ShownSafely(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  // One decimal for fractions: 12.34 shows as "12.3". A whole number of seconds is parsed as an
  // integer and goes through dump below, so 12 shows as "12".
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value.get<double>());
    return text;
  }
  return value.dump();
}

// A table with a heading line, its columns as wide as their widest cell.
std::string Table(const std::vector<std::pair<const char*, const char*>>& columns, const nlohmann::json& rows) {
  // The headings are row 0, so the widths below allow for them as well.
  std::vector<std::vector<std::string>> cells(1);
  for (const auto& [key, heading] : columns) cells[0].emplace_back(heading);
  for (const nlohmann::json& row : rows) {
    std::vector<std::string>& line = cells.emplace_back();
    // Asks contains first, because reading a missing key of a const object with [] is not allowed;
    // a missing key is shown like a null.
    for (const auto& column : columns) line.push_back(Cell(row.contains(column.first) ? row[column.first] : nullptr));
  }
  std::vector<size_t> widths(columns.size(), 0);
  for (const auto& line : cells) {
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string text;
  for (const auto& line : cells) {
    std::string out = " ";
    for (size_t i = 0; i < line.size(); ++i) {
      out += " " + line[i];
      // Pads to the column's width plus one, and the next cell brings its own leading space. In a
      // column 5 wide, "run" gets 3 spaces here, so the next cell starts 4 after it. The last
      // column is not padded, which leaves no trailing spaces.
      if (i + 1 < line.size()) out += std::string(widths[i] - line[i].size() + 1, ' ');
    }
    text += out + "\n";
  }
  return text;
}

}  // namespace

Result<nlohmann::json> ReadLedgerView(PgConnection& connection, const LedgerFilter& filter) {
  // The order of the values must follow the query's parameters: $1 the lock number, $2 the lot, $3
  // the bench, $4 the ID. An empty filter field leaves its condition true for every row.
  const PgReply reply =
      connection.Exec(kView, {std::to_string(kRunLocks), filter.lot, filter.bench, filter.id});
  if (!reply.ok()) return Result<nlohmann::json>::Failed("reading the ledger: " + reply.error);
  // With exceptions turned off, text that does not parse gives a discarded value, which the next
  // test turns into an ordinary failure.
  nlohmann::json view = {{"runs", nlohmann::json::parse(reply.Text(0, 0), nullptr, false)},
                         {"attempts", nlohmann::json::parse(reply.Text(0, 1), nullptr, false)}};
  if (view["runs"].is_discarded() || view["attempts"].is_discarded()) {
    return Result<nlohmann::json>::Failed("reading the ledger: its answer is not JSON");
  }
  // Worked out from the attempts the filter let through, so with a filter set the yields, "in all"
  // included, cover that selection and not the whole ledger.
  view["yields"] = Yields(view["attempts"]);
  return view;
}

// Expects a view as ReadLedgerView makes it, with "runs", "attempts" and "yields" present: a const
// object must not be asked for a key it lacks.
std::string LedgerViewText(const nlohmann::json& view) {
  std::string text = "Runs\n";
  text += view["runs"].empty() ? "  none\n"
                               : Table({{"number", "run"}, {"bench", "bench"}, {"lot", "lot"}, {"counter", "counter"},
                                        {"design", "design"}, {"started", "started (UTC)"}, {"host", "host"},
                                        {"live", "live"}},
                                       view["runs"]);
  text += "Attempts\n";
  text += view["attempts"].empty()
              ? "  none\n"
              : Table({{"id", "id"}, {"counter", "counter"}, {"bench", "bench"}, {"run", "run"}, {"station", "station"},
                       {"claimed", "claimed (UTC)"}, {"result", "result"}, {"seconds", "seconds"}, {"detail", "detail"}},
                      view["attempts"]);
  text += "Yields\n";
  for (const nlohmann::json& row : view["yields"]) {
    // Null marks the total's row; other rows name their bench and lot, with "-" for an empty one.
    const std::string who = row["bench"].is_null()
                                ? std::string("in all")
                                : "bench " + Cell(row["bench"]) + ", lot " + Cell(row["lot"]);
    text += "  " + who + ": " + std::to_string(row["passed"].get<int>()) + " passed of " +
            std::to_string(row["chips"].get<int>()) + " chips";
    // Without chips there is no percentage, and the line reads "in all: 0 passed of 0 chips". With
    // 2 of 3 it ends in "(66.7 %)".
    if (!row["yield"].is_null()) {
      char percent[32];
      std::snprintf(percent, sizeof percent, " (%.1f %%)", 100.0 * row["yield"].get<double>());
      text += percent;
    }
    text += "\n";
  }
  return text;
}

}  // namespace gds
