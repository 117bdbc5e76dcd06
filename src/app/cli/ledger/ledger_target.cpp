// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/ledger/ledger_target.h"

#include <libpq-fe.h>

#include <cctype>
#include <map>
#include <memory>

namespace gds {

namespace {

// Turns a ledger's address, a libpq URI or a keyword string, into the keyword list a connection is
// opened with, and into a copy fit for messages. ReadLedgerTarget lets libpq parse the address,
// refuses it when that fails or a password is in it, then adds session limits, and for TCP
// keepalives and an sslmode. The address itself goes first, as "dbname", and what is added follows
// it, because a later keyword wins. WithoutPassword works on the raw text instead of the parsed
// options, so it can also show an address that libpq rejects.
bool IsUri(std::string_view text) { return text.starts_with("postgresql://") || text.starts_with("postgres://"); }

// Keeps the other parameters in their order and drops empty parts: "a=1&&password=x&b=2" gives
// "a=1&b=2". The last part sets `from` to one past the size, which ends the loop.
std::string DropPasswordParameters(std::string_view query) {
  std::string kept;
  size_t from = 0;
  while (from <= query.size()) {
    size_t end = query.find('&', from);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(from, end - from);
    if (!part.empty() && part.substr(0, part.find('=')) != "password") {
      if (!kept.empty()) kept += '&';
      kept += part;
    }
    from = end + 1;
  }
  return kept;
}

std::string UriWithoutPassword(std::string_view uri) {
  const size_t authority = uri.find("://") + 3;
  size_t authority_end = uri.find_first_of("/?", authority);
  if (authority_end == std::string_view::npos) authority_end = uri.size();
  std::string shown(uri.substr(0, authority));
  const std::string_view host_part = uri.substr(authority, authority_end - authority);
  // The last '@' separates user and host, so with "ann:p@w@db" the whole "p@w" goes and "ann@db"
  // stays.
  if (const size_t at = host_part.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = host_part.substr(0, at);
    shown += user.substr(0, user.find(':'));
    shown += host_part.substr(at);
  } else {
    shown += host_part;
  }
  const size_t query = uri.find('?', authority_end);
  shown += uri.substr(authority_end, query == std::string_view::npos ? std::string_view::npos : query - authority_end);
  if (query != std::string_view::npos) {
    const std::string kept = DropPasswordParameters(uri.substr(query + 1));
    // The '?' is written only when a parameter is left, so a query that held just a password
    // disappears entirely.
    if (!kept.empty()) shown += "?" + kept;
  }
  return shown;
}

// The keyword form: "key = value" pairs, a value quoted with '...' and
// backslash escapes where it holds spaces.
std::string KeywordsWithoutPassword(std::string_view text) {
  // Each round steps over one pair and copies it exactly as written, quotes and inner spaces
  // included, unless its key is "password": "host = db password='a b' user=ann" gives "host = db
  // user=ann".
  std::string shown;
  size_t i = 0;
  auto skip_spaces = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  };
  for (;;) {
    skip_spaces();
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != '=' && std::isspace(static_cast<unsigned char>(text[i])) == 0) ++i;
    const std::string_view key = text.substr(start, i - start);
    skip_spaces();
    if (i < text.size() && text[i] == '=') ++i;
    skip_spaces();
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) {
        // Steps over the escaped character, so that \' does not end the value early and leave the
        // rest of a password to be read as the next pair.
        if (text[i] == '\\') ++i;
      }
      if (i < text.size()) ++i;
    } else {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) == 0) ++i;
    }
    if (key == "password") continue;
    if (!shown.empty()) shown += ' ';
    shown += text.substr(start, i - start);
  }
  return shown;
}

struct ConninfoFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// A host of libpq's is a Unix socket's folder when it starts with a slash
// (or an @, Linux's abstract sockets) and the default socket when empty.
bool NamesTcpHost(const std::string& hosts) {
  // One TCP name in the comma-separated list is enough: "/run/pg,db" is true, while "/run/pg" and
  // "" are false.
  size_t from = 0;
  while (from <= hosts.size()) {
    size_t end = hosts.find(',', from);
    if (end == std::string::npos) end = hosts.size();
    const std::string host = hosts.substr(from, end - from);
    if (!host.empty() && host[0] != '/' && host[0] != '@') return true;
    from = end + 1;
  }
  return false;
}

}  // namespace

std::string WithoutPassword(std::string_view uri) {
  return IsUri(uri) ? UriWithoutPassword(uri) : KeywordsWithoutPassword(uri);
}

Result<LedgerTarget> ReadLedgerTarget(std::string_view uri, const EnvironmentLookup& environment,
                                      const LedgerSession& session) {
  const std::string text(uri);
  char* error = nullptr;
  const std::unique_ptr<PQconninfoOption, ConninfoFree> parsed(PQconninfoParse(text.c_str(), &error));
  if (!parsed) {
    // The message is libpq's own allocation, copied here before PQfreemem; it stays null when
    // libpq ran out of memory.
    std::string why = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return Result<LedgerTarget>::Failed("the ledger's URI " + WithoutPassword(uri) +
                                        " is not one libpq reads: " + why);
  }
  std::map<std::string, std::string> given;
  for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
    // Options the string does not set have a null value and stay out of the map, so count() below
    // means "given in the address", even if given as empty.
    if (option->val != nullptr) given[option->keyword] = option->val;
  }
  LedgerTarget target;
  target.shown = WithoutPassword(uri);
  if (!given["password"].empty()) {
    return Result<LedgerTarget>::Failed("the ledger's URI " + target.shown +
                                        " carries a password, which is refused: put it in libpq's password file "
                                        "(PGPASSFILE, else ~/.pgpass)");
  }
  // An empty lookup and a variable that is not set both read as "".
  auto from_environment = [&](const char* name) {
    const char* value = environment ? environment(name) : nullptr;
    return std::string(value != nullptr ? value : "");
  };
  const std::string hosts = given.count("host") != 0 ? given["host"] : from_environment("PGHOST");
  const std::string addresses = given.count("hostaddr") != 0 ? given["hostaddr"] : from_environment("PGHOSTADDR");
  // A hostaddr is a network address, so it means TCP even when no host is named.
  const bool tcp = NamesTcpHost(hosts) || !addresses.empty();
  const bool ssl_asked = !given["sslmode"].empty() || !given["requiressl"].empty() ||
                         !from_environment("PGSSLMODE").empty() || !from_environment("PGREQUIRESSL").empty();

  const std::string ms = std::to_string(session.timeout_ms);
  // The options keyword added below replaces the one in the address, so the address's own options
  // are carried over first. Ours come after them, since the later of two -c settings of one name
  // holds.
  std::string options = given["options"];
  if (!options.empty()) options += ' ';
  // The schema is named in every statement; nothing of a user's
  // search_path can stand in for a function or table of ours.
  options += "-c lock_timeout=" + ms + " -c idle_in_transaction_session_timeout=" + ms +
             " -c statement_timeout=" + ms + " -c search_path=pg_catalog";
  target.keywords = {{"dbname", text}, {"options", options}, {"fallback_application_name", "gdsprog"}};
  if (tcp) {
    // A server gone without a word (a host that froze) shows as a broken
    // connection within the deadline rather than a silent one.
    const std::pair<const char*, std::string> keepalive[] = {
        {"keepalives", "1"}, {"keepalives_idle", "5"}, {"keepalives_interval", "2"},
        {"keepalives_count", "3"}, {"tcp_user_timeout", ms}};
    for (const auto& [name, value] : keepalive) {
      // What the address sets itself is left alone; added here, it would come later in the list
      // and win.
      if (given.count(name) == 0) target.keywords.emplace_back(name, value);
    }
    if (!ssl_asked) target.keywords.emplace_back("sslmode", "verify-full");
  }
  return target;
}

}  // namespace gds
