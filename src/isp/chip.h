// SPDX-License-Identifier: GPL-3.0-or-later
// The isp layer: the ISP cable's interface in lines (cable.h), the link
// that drives them bit by bit (link.h), and here the chip operations built
// on it. Includes only the core and os layers.
//
// The chip operations are plain functions: they take the link, an image or
// a buffer and a progress callback, and return their result. They never
// ask, draw or beep; the editor's device commands wrap them in questions
// and notices, the command-line tool in a progress bar and exit codes.
// Every device command first probes the cable and reads the chip's type,
// which settles the link on its place: ReadChip, EraseChip, ProgramChip and
// VerifyChip talk to the place the link settled on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/fusemap.h"
#include "isp/link.h"

namespace gds {

// The chip's instruction codes, shifted with ShiftCommand; the names are
// the system's own.
constexpr IspCommand cmdShiftRow = 0x02;
constexpr IspCommand cmdErase = 0x03;
constexpr IspCommand cmdProgramRow = 0x07;
constexpr IspCommand cmdReadRow = 0x0A;

// How long each execution needs before the chip takes the next clock edge.
constexpr uint32_t kEraseWaitMs = 500;
constexpr uint32_t kProgramWaitMs = 70;
constexpr uint32_t kReadWaitMs = 1;

// Called after every row with the number of rows done of kFuseRows.
using ChipProgress = std::function<void(int rows_done)>;

// How a chip operation ended.
enum class ChipEnd : uint8_t {
  Done,
  CableLost,  // the cable said it has gone (Cable::Lost): stopped in that row, which is not reported done
  // The program was asked to end (a wait said so, Cable::Wait): stopped at
  // the end of the row in hand, which is reported done; what the cable
  // still queues goes out when the command gives the cable back.
  Ended,
};

struct ChipResult {
  ChipEnd end = ChipEnd::Done;
  bool ok() const { return end == ChipEnd::Done; }
  bool operator==(const ChipResult&) const = default;
  static const ChipResult Done, CableLost, Ended;
};
inline constexpr ChipResult ChipResult::Done{ChipEnd::Done};
inline constexpr ChipResult ChipResult::CableLost{ChipEnd::CableLost};
inline constexpr ChipResult ChipResult::Ended{ChipEnd::Ended};

// How many ID reads in a row that find no chip tell that a chip has been
// taken out of its socket: one half out reads as none now and then.
constexpr int kChipGoneAfterEmptyReads = 3;

// The chip's size for an ID byte: 22, 18 or 14, or 0 for a byte no chip of
// the family answers (no chip, no power).
int16_t ChipTypeOfIdByte(uint8_t id_byte);

// The chip's size read from its ID byte (ChipTypeOfIdByte). Probes the
// cable first, as every ID read does.
int16_t ReadChipType(IspLink& link);

// How the opening of a device command went. The failures are told apart:
// each has its own words in the front ends.
enum class ChipCheckResult : uint8_t {
  Ready,
  NoCable,    // the cable did not answer the probe
  InvalidId,  // any chip would do, but no chip of the family answered
  WrongChip,  // the chip is not of the size expected (or there is none)
  Ended,      // the program was asked to end while the cable was probed or the ID read
};

struct ChipCheck {
  ChipCheckResult result = ChipCheckResult::Ready;
  std::optional<uint8_t> id_byte;  // when the ID was read
  int16_t chip_type = 0;           // the size the ID byte names, 0 for none
  bool ok() const { return result == ChipCheckResult::Ready; }
};

// The opening every device command makes (the system's CableAttached, then
// its CheckDeviceId): takes the turn at the cable, probes the cable, reads
// the chip's ID byte and compares the chip's size with `expected_size`; 0
// takes a chip of any size, as long as one answers. On a failure the turn
// is given back, as the front end tells the user next. When Ready the turn
// stays taken for the command's work; a front end that asks a question
// first gives it back before asking (a dialog may wait as long as the user
// likes) and takes it again after.
ChipCheck OpenChip(IspLink& link, CableTurn& turn, int16_t expected_size);

// Reads the 16 rows of the chip into `image`. Each row is read by shifting
// the template row in first, which carries the row's address; the image
// holds the template until its row is read.
ChipResult ReadChip(IspLink& link, FuseImage& image, const ChipProgress& progress = {});

// Reads only the rows of `rows` (each 0..15, in the order given) into
// `image`, in one exchange, as ReadChip reads each; the other rows of
// `image` are left as they are. A bench reads a chip's ID rows so before
// it decides what to do with the chip. Progress counts the rows read.
ChipResult ReadChipRows(IspLink& link, std::span<const int> rows, FuseImage& image,
                        const ChipProgress& progress = {});

// Erases every cell, in an exchange of its own.
ChipResult EraseChip(IspLink& link);

// Erases the chip and programs the 16 rows of `image`, in one exchange.
// Nothing on the wire is acknowledged: only a VerifyChip tells whether it
// took.
ChipResult ProgramChip(IspLink& link, const FuseImage& image, const ChipProgress& progress = {});

// One cell where the chip differs from what was expected.
struct CellDifference {
  int row = 0;
  int cell = 0;
  uint8_t expected = 0;
  uint8_t read = 0;
  bool operator==(const CellDifference&) const = default;
};

struct VerifyResult {
  ChipResult result = ChipResult::Done;
  // Every differing cell, in row and cell order; cells are compared as the
  // bits they are on the wire, so a 2 in a design file matches a 1.
  std::vector<CellDifference> differences;
  bool ok() const { return result == ChipResult::Done && differences.empty(); }
};

// Reads the 16 rows back into `read_back` and compares all 384 cells with
// `expected`, address cells included. The exchange is left open after its
// last row, as a verify always has.
VerifyResult VerifyChip(IspLink& link, const FuseImage& expected, FuseImage& read_back,
                        const ChipProgress& progress = {});

}  // namespace gds
