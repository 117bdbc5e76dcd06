// SPDX-License-Identifier: GPL-3.0-or-later
// Writes wire traces of the device commands for the protocol decoder's
// tests, and checks what the decoder made of them.
//
//   gds_trace_tool traces DIR
//     For every design of the table below: a Program, a Verify and a Read
//     of it on the simulated chip, each recorded by the wire-trace recorder
//     into DIR/NAME-COMMAND.vcd, with DIR/NAME-COMMAND.frames beside it: the
//     frames the decoder must show, one line each, as sigrok-cli prints
//     them. DIR/designs lists the names.
//   gds_trace_tool check-read NAME ROWS
//     ROWS is the decoder's binary output of the rows of a Read trace; the
//     rows shifted out, unpacked, must give back the design NAME.
//   gds_trace_tool killed-read FILE ROWS
//     Starts a Read traced into FILE and kills itself (SIGKILL) once the
//     chip has read ROWS rows, as a user's kill -9 would; FILE.frames gets
//     the frames of the whole Read.
//
// The commands go on the wire as the editor's do: the cable probed, the
// chip's type read, then the chip operation itself.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cable/sim_cable.h"
#include "cable/vcd_trace.h"
#include "core/design.h"
#include "core/device.h"
#include "core/fusemap.h"
#include "isp/chip.h"
#include "isp/link.h"
#include "support/design_compare.h"
#include "support/virtual_clock.h"

namespace gds {
namespace {

struct NamedDesign {
  std::string name;
  Design design;
};

Design Cleared(int16_t size) {
  Design design;
  design.DeviceType = size;
  ClearDesign(design);
  return design;
}

// Every crossing point, pin mode and ID bit drawn at random, so that each
// cell the design reaches is 0 in some design and 1 in another.
Design Random(int16_t size, unsigned seed) {
  Design design = Cleared(size);
  std::mt19937 random(seed);
  const int n = ActiveSize(design);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) design.Matrix[r][c] = static_cast<uint8_t>(random() % 2);
  }
  for (auto& side : design.PinModes) {
    for (int p = 0; p < n; ++p) side[p] = static_cast<uint8_t>(random() % kPinModeCount);
  }
  for (uint8_t& bit : design.IdBits) bit = static_cast<uint8_t>(random() % 2);
  return design;
}

std::vector<NamedDesign> DesignTable() {
  std::vector<NamedDesign> table;
  for (const Device& device : Devices()) {
    const int16_t size = device.device_type;
    const std::string prefix = "gds" + std::to_string(size);
    table.push_back({prefix + "-cleared", Cleared(size)});
    table.push_back({prefix + "-random1", Random(size, 100u + static_cast<unsigned>(size))});
    table.push_back({prefix + "-random2", Random(size, 200u + static_cast<unsigned>(size))});
  }
  return table;
}

const NamedDesign* FindDesign(const std::vector<NamedDesign>& table, const std::string& name) {
  for (const NamedDesign& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// ------------------------------------------------------------ running a command

// A simulated chip of `size` behind the recorder, on a virtual clock, and
// the device commands as they go on the wire: each probes the cable and
// reads the chip's type before its chip operation, in one turn at the
// cable.
struct TracedRun {
  TracedRun(int16_t size, const std::string& path) {
    auto cable = std::make_unique<SimCable>(clock, size);
    chip = cable->Chip();
    bool opened = true;
    port = WithWireTrace(std::move(cable), clock, path, [&opened](std::string_view line) {
      std::cerr << line << "\n";
      opened = false;
    });
    if (!opened) std::exit(2);
    link.cable = port.get();
    link.time = &clock;
  }

  // One device command: a turn at the cable around the cable probe, the
  // type read and `operation`.
  template <class Operation>
  bool Command(int16_t size, Operation operation) {
    port->BeginCommand(size);
    const bool done = Opened(size) && operation();
    port->EndCommand();
    return done;
  }
  bool Opened(int16_t size) { return ProbeCable(link) && ReadChipType(link) == size; }

  bool Read(int16_t size, FuseImage& image) {
    return Command(size, [&] { return ReadChip(link, image) == ChipResult::Done; });
  }
  bool Verify(int16_t size, const FuseImage& expected) {
    FuseImage read_back{};
    return Command(size, [&] { return VerifyChip(link, expected, read_back).ok(); });
  }
  // Closed by a whole Verify, probe and type read included, as the
  // editor's Program is.
  bool Program(int16_t size, const FuseImage& image) {
    FuseImage read_back{};
    return Command(size, [&] {
      return ProgramChip(link, image) == ChipResult::Done && Opened(size) &&
             VerifyChip(link, image, read_back).ok();
    });
  }

  test::VirtualClock clock;
  SimChip* chip = nullptr;
  std::unique_ptr<Cable> port;
  IspLink link;
};

// ------------------------------------------------------------ expected frames

std::string Cells(const FuseRow& row) {
  std::string text;
  for (uint8_t cell : row) text += cell != 0 ? '1' : '0';
  return text;
}

class Frames {
 public:
  void Id(int16_t size) {
    char line[64];
    const Device* device = DeviceOfType(size);
    std::snprintf(line, sizeof line, "ID 0x%02X: %s", device->id_byte, device->name);
    Add(line);
  }
  void Command(IspCommand code) {
    const char* name = code == cmdShiftRow     ? "shift row"
                       : code == cmdErase      ? "erase"
                       : code == cmdProgramRow ? "program row"
                                               : "read row";
    char line[64];
    std::snprintf(line, sizeof line, "Command 0x%02X: %s", code, name);
    Add(line);
  }
  void Row(int number, const char* direction, const FuseRow& cells) {
    Add("Row " + std::to_string(number) + " " + direction + ": " + Cells(cells));
  }
  // The reads of Read and Verify: the template row shifted in, read, and
  // the chip's row shifted out.
  void ReadRows(int16_t size, const FuseImage& chip) {
    Id(size);
    FuseImage tmpl{};
    LoadTemplate(tmpl);
    for (int r = 0; r < kFuseRows; ++r) {
      Command(cmdShiftRow);
      Row(r, "in", tmpl[r]);
      Command(cmdReadRow);
      Command(cmdShiftRow);
      Row(r, "out", chip[r]);
    }
  }
  void ProgramRows(int16_t size, const FuseImage& built) {
    Id(size);
    Command(cmdErase);
    for (int r = 0; r < kFuseRows; ++r) {
      Command(cmdShiftRow);
      Row(r, "in", built[r]);
      Command(cmdProgramRow);
    }
  }
  bool Write(const std::string& path) const {
    std::ofstream out(path);
    for (const std::string& line : lines_) out << "gds_isp-1: " << line << "\n";
    return static_cast<bool>(out);
  }

 private:
  void Add(const std::string& line) { lines_.push_back(line); }
  std::vector<std::string> lines_;
};

FuseImage Built(const Design& design) {
  return BuildFuseMap(design);
}

// The chip's own record of what it executed must match the script too:
// the trace is only worth decoding if the commands really ran.
bool ChipSaw(const SimChip& chip, const std::vector<ChipEventKind>& kinds) {
  const auto& events = chip.Events();
  if (events.size() != kinds.size()) return false;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (events[i].kind != kinds[i] || !events[i].completed) return false;
  }
  return true;
}

std::vector<ChipEventKind> Repeated(ChipEventKind kind, int count) { return std::vector<ChipEventKind>(count, kind); }

int WriteTraces(const std::string& dir) {
  std::ofstream names(dir + "/designs");
  for (const NamedDesign& entry : DesignTable()) {
    const int16_t size = entry.design.DeviceType;
    const std::string base = dir + "/" + entry.name;
    const FuseImage built = Built(entry.design);
    std::vector<ChipEventKind> program_kinds{ChipEventKind::Erase};
    for (ChipEventKind kind : Repeated(ChipEventKind::ProgramRow, kFuseRows)) program_kinds.push_back(kind);
    for (ChipEventKind kind : Repeated(ChipEventKind::ReadRow, kFuseRows)) program_kinds.push_back(kind);

    // Program (with its closing Verify), then a Verify and a Read of the
    // programmed chip, each traced alone.
    FuseImage programmed{};
    {
      TracedRun run(size, base + "-program.vcd");
      if (!run.Program(size, built) || !ChipSaw(*run.chip, program_kinds) || run.chip->Cells() != built) {
        std::cerr << entry.name << ": the Program did not go through\n";
        return 1;
      }
      programmed = run.chip->Cells();
      Frames frames;
      frames.ProgramRows(size, built);
      frames.ReadRows(size, programmed);
      if (!frames.Write(base + "-program.frames")) return 1;
    }
    for (const bool verify : {true, false}) {
      const std::string command = verify ? "verify" : "read";
      TracedRun run(size, base + "-" + command + ".vcd");
      run.chip->LoadCells(programmed);
      FuseImage read{};
      const bool done = verify ? run.Verify(size, built) : run.Read(size, read) && read == programmed;
      if (!done || !ChipSaw(*run.chip, Repeated(ChipEventKind::ReadRow, kFuseRows))) {
        std::cerr << entry.name << ": the " << command << " did not go through\n";
        return 1;
      }
      Frames frames;
      frames.ReadRows(size, programmed);
      if (!frames.Write(base + "-" + command + ".frames")) return 1;
    }
    names << entry.name << "\n";
  }
  return names ? 0 : 1;
}

// ------------------------------------------------------------ checking a Read

int CheckRead(const std::string& name, const std::string& rows_path) {
  const auto table = DesignTable();
  const NamedDesign* entry = FindDesign(table, name);
  if (entry == nullptr) {
    std::cerr << "no design named " << name << "\n";
    return 2;
  }
  std::ifstream in(rows_path);
  FuseImage fuse_map{};
  int rows_out = 0;
  std::string direction, number, cells;
  while (in >> direction >> number >> cells) {
    if (direction != "out") continue;
    const int row = number == "-" ? -1 : std::atoi(number.c_str());
    if (row < 0 || row >= kFuseRows || cells.size() != kFuseCells) {
      std::cerr << "a row out of place: " << direction << " " << number << " " << cells << "\n";
      return 1;
    }
    for (int c = 0; c < kFuseCells; ++c) fuse_map[row][c] = cells[c] == '1' ? 1 : 0;
    ++rows_out;
  }
  if (rows_out != kFuseRows) {
    std::cerr << rows_out << " rows shifted out, " << kFuseRows << " expected\n";
    return 1;
  }
  Design read;
  read.DeviceType = entry->design.DeviceType;
  ClearDesign(read);
  UnpackFuseMap(read, fuse_map);
  if (!test::SameActiveEntries(read, entry->design)) {
    std::cerr << "the rows read do not give back the design " << name << "\n";
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------ a killed Read

int KilledRead(const std::string& path, int rows) {
  TracedRun run(22, path);
  run.chip->LoadCells(Built(Random(22, 7)));
  Frames whole;
  whole.ReadRows(22, run.chip->Cells());
  if (!whole.Write(path + ".frames")) return 1;
  // The chip's log grows as it executes; looking at it on every wait finds
  // the moment the wanted row has been read, in the middle of the command.
  struct KillingClock : Timebase {
    KillingClock(Timebase& inner_in, SimChip& chip_in, int rows_in) : inner(inner_in), chip(chip_in), rows(rows_in) {}
    uint64_t NowUs() override { return inner.NowUs(); }
    void DelayMs(uint32_t ms) override {
      if (static_cast<int>(chip.Events().size()) >= rows) std::raise(SIGKILL);
      inner.DelayMs(ms);
    }
    Timebase& inner;
    SimChip& chip;
    int rows;
  } clock(run.clock, *run.chip, rows);
  run.link.time = &clock;
  FuseImage image{};
  run.Read(22, image);
  std::cerr << "the Read ended before it was killed\n";
  return 1;
}

}  // namespace
}  // namespace gds

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "traces") return gds::WriteTraces(args[1]);
  if (args.size() == 3 && args[0] == "check-read") return gds::CheckRead(args[1], args[2]);
  if (args.size() == 3 && args[0] == "killed-read") return gds::KilledRead(args[1], std::atoi(args[2].c_str()));
  std::cerr << "usage: gds_trace_tool traces DIR | check-read NAME ROWS | killed-read FILE ROWS\n";
  return 2;
}
