// SPDX-License-Identifier: GPL-3.0-or-later
#include "isp/chip.h"

#include "core/device.h"

namespace gds {
namespace {

// Builds the chip's read, erase, program and verify operations out of single link steps. A command
// calls OpenChip first, which takes the cable, probes it and checks the chip; the operation then
// opens an exchange and sends its rows one by one. After each row the loops look at the cable's
// loss first and at the link's ended flag second, so a lost row is not reported while a row
// finished before an end is. An operation stopped inside its row loop returns without the closing
// idle step.
void OpenExchange(IspLink& link) {
  IdleStep(link);
  AdvanceStep(link);
}

// The wait stands between the execute step and the next advance, so the chip has its time before
// the link moves it on.
void Execute(IspLink& link, IspCommand command, uint32_t wait_ms) {
  ShiftCommand(link, command);
  AdvanceStep(link);
  ExecuteStep(link);
  WireDelay(link, wait_ms);
  AdvanceStep(link);
}

void ShiftIn(IspLink& link, const FuseRow& row) {
  ShiftCommand(link, cmdShiftRow);
  AdvanceStep(link);
  ShiftRowIn(link, row);
  AdvanceStep(link);
}

// Sends the template row (it carries the row's address) and reads that row
// of the chip back into the same buffer.
void ReadRow(IspLink& link, FuseRow& row) {
  // This shift addresses the row; the read command then has to run before the second shift can
  // bring the cells out over the template in the buffer.
  ShiftIn(link, row);
  Execute(link, cmdReadRow, kReadWaitMs);
  ShiftCommand(link, cmdShiftRow);
  AdvanceStep(link);
  ShiftRowOut(link, row);
  AdvanceStep(link);
}

void ProgramRow(IspLink& link, const FuseRow& row) {
  ShiftIn(link, row);
  Execute(link, cmdProgramRow, kProgramWaitMs);
}

void Report(const ChipProgress& progress, int rows_done) {
  if (progress) progress(rows_done);
}

// The 16 template rows shifted in and read back, one buffer serving both
// directions; each row read goes to `into`.
ChipResult ReadRows(IspLink& link, FuseImage& into, const ChipProgress& progress) {
  FuseImage rows{};
  LoadTemplate(rows);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    row = rows[i];
    ReadRow(link, row);
    // Stored before the loss check, so after CableLost this row of the image may hold cells that
    // cannot be relied on; callers go by the result.
    into[i] = row;
    // A row the cable lost on the way is not done: nothing reports it.
    if (link.cable->Lost()) return ChipResult::CableLost;
    Report(progress, i + 1);
    if (link.ended) return ChipResult::Ended;
  }
  return ChipResult::Done;
}

}  // namespace

int16_t ChipTypeOfIdByte(uint8_t id_byte) {
  const Device* device = DeviceOfIdByte(id_byte);
  return device != nullptr ? device->device_type : 0;
}

int16_t ReadChipType(IspLink& link) { return ChipTypeOfIdByte(ReadIdByte(link)); }

ChipCheck OpenChip(IspLink& link, CableTurn& turn, int16_t expected_size) {
  turn.Take();
  // Clears an end left from an earlier command, which would otherwise turn this opening into
  // Ended.
  link.ended = false;
  ChipCheck check;
  if (!ProbeCable(link)) {
    check.result = ChipCheckResult::NoCable;
  } else {
    check.id_byte = ReadIdByte(link);
    check.chip_type = ChipTypeOfIdByte(*check.id_byte);
    if (expected_size == 0 && check.chip_type == 0) check.result = ChipCheckResult::InvalidId;
    // With 22 expected, both an ispGDS18 and an empty socket (type 0) give WrongChip; InvalidId
    // arises only when any size is accepted.
    if (expected_size != 0 && check.chip_type != expected_size) check.result = ChipCheckResult::WrongChip;
  }
  // Comes last so that an end overrides whatever the probe or the ID read concluded.
  if (link.ended) check.result = ChipCheckResult::Ended;
  if (!check.ok()) turn.Give();
  return check;
}

ChipResult ReadChip(IspLink& link, FuseImage& image, const ChipProgress& progress) {
  LoadTemplate(image);
  OpenExchange(link);
  const ChipResult result = ReadRows(link, image, progress);
  if (result != ChipResult::Done) return result;
  IdleStep(link);
  return ChipResult::Done;
}

ChipResult ReadChipRows(IspLink& link, std::span<const int> rows, FuseImage& image, const ChipProgress& progress) {
  OpenExchange(link);
  int done = 0;
  for (const int i : rows) {
    // Starts from the template, not from the caller's image, because the row shifted in must carry
    // the right address. A row listed twice is read and counted twice.
    FuseRow row = FuseTemplate[i];
    ReadRow(link, row);
    if (link.cable->Lost()) return ChipResult::CableLost;
    image[i] = row;
    Report(progress, ++done);
    if (link.ended) return ChipResult::Ended;
  }
  IdleStep(link);
  return ChipResult::Done;
}

ChipResult EraseChip(IspLink& link) {
  OpenExchange(link);
  Execute(link, cmdErase, kEraseWaitMs);
  IdleStep(link);
  // The erase is one step on the chip: an end asked for during it is
  // answered after.
  if (link.cable->Lost()) return ChipResult::CableLost;
  return link.ended ? ChipResult::Ended : ChipResult::Done;
}

ChipResult ProgramChip(IspLink& link, const FuseImage& image, const ChipProgress& progress) {
  OpenExchange(link);
  Execute(link, cmdErase, kEraseWaitMs);
  FuseRow row{};
  for (int i = 0; i < kFuseRows; ++i) {
    // The erase has already cleared the chip, so a stop after row 5 leaves rows 6 to 15
    // unprogrammed.
    row = image[i];
    ProgramRow(link, row);
    if (link.cable->Lost()) return ChipResult::CableLost;
    Report(progress, i + 1);
    if (link.ended) return ChipResult::Ended;
  }
  IdleStep(link);
  return ChipResult::Done;
}

VerifyResult VerifyChip(IspLink& link, const FuseImage& expected, FuseImage& read_back,
                        const ChipProgress& progress) {
  VerifyResult verify;
  OpenExchange(link);
  verify.result = ReadRows(link, read_back, progress);
  // A read cut short is not compared: the differences are then empty, which does not mean a match.
  if (verify.result != ChipResult::Done) return verify;
  for (int i = 0; i < kFuseRows; ++i) {
    for (int c = 0; c < kFuseCells; ++c) {
      const uint8_t want = expected[i][c] != 0 ? 1 : 0;
      const uint8_t got = read_back[i][c] != 0 ? 1 : 0;
      if (want != got) verify.differences.push_back({i, c, want, got});
    }
  }
  return verify;
}

}  // namespace gds
