// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of gdsprog gang check after a run, whatever made it: the
// log whole (every line one of ours, each ID reserved once and settled at
// most once), and the chips the sockets hold (in DIR/socket and DIR/out/),
// each programmed chip with an ID of its own that the log gave it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cli/gang/chip_image.h"
#include "app/cli/gang/production_log.h"
#include "cable/chip_file.h"
#include "cable/sim_chip.h"

namespace gds::test {

// The log at `path`, checked whole: no torn line, no ID reserved twice,
// none settled twice, none settled that was not reserved.
inline LogRead WholeLog(const std::string& path) {
  const Result<LogRead> read = ReadProductionLog(path);
  EXPECT_TRUE(read.ok()) << read.error();
  if (!read.ok()) return {};
  EXPECT_FALSE(read->torn_tail) << path;
  std::set<std::string> reserved, settled;
  for (const LogEntry& entry : read->entries) {
    if (entry.kind != LogEntry::Kind::Chip || !entry.id || entry.result == LogResult::ReusedId) continue;
    if (entry.result == LogResult::Reserved) {
      EXPECT_TRUE(reserved.insert(*entry.id).second) << "ID " << *entry.id << " reserved twice";
      continue;
    }
    EXPECT_EQ(reserved.count(*entry.id), 1u) << "ID " << *entry.id << " settled but never reserved: " << entry.line;
    EXPECT_TRUE(settled.insert(*entry.id).second) << "ID " << *entry.id << " settled twice";
  }
  return *read;
}

// The lines of `log` with this result.
inline std::vector<LogEntry> Lines(const LogRead& log, LogResult result) {
  std::vector<LogEntry> lines;
  for (const LogEntry& entry : log.entries) {
    if (entry.kind == LogEntry::Kind::Chip && entry.result == result) lines.push_back(entry);
  }
  return lines;
}

// Every chip the sockets `folders` hold that is not erased: its file, and
// the ID it holds.
inline std::map<std::string, std::string> ProgrammedChips(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> chips;
  const FuseImage erased = SimChip(0x72).Cells();
  for (const std::string& folder : folders) {
    std::vector<std::string> files;
    if (fs::exists(folder + "/socket")) files.push_back(folder + "/socket");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder + "/out", error)) files.push_back(entry.path().string());
    for (const std::string& file : files) {
      FuseImage cells{};
      if (ReadCellsFile(file, cells).result != CellsFileResult::Loaded || cells == erased) continue;
      chips[file] = IdOfImage(cells);
    }
  }
  return chips;
}

// No two chips hold one ID, and each holds one the log reserved.
inline void ExpectChipsOwnTheirIds(const std::map<std::string, std::string>& chips, const LogRead& log) {
  const std::vector<std::string> reserved = log.Reserved();
  const std::set<std::string> given(reserved.begin(), reserved.end());
  std::map<std::string, std::string> holder;
  for (const auto& [file, id] : chips) {
    EXPECT_EQ(given.count(id), 1u) << file << " holds ID " << id << ", which the log never reserved";
    const auto [was, fresh] = holder.emplace(id, file);
    EXPECT_TRUE(fresh) << file << " and " << was->second << " both hold ID " << id;
  }
}

}  // namespace gds::test
