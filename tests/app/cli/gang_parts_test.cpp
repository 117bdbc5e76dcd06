// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of gdsprog gang on their own: how a station is named, the
// production log's writer and reader (a torn last line, a full disk, a
// second writer), where the counter and the list go on from after a
// restart, and the fingerprints of a chip's image.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/gang/chip_image.h"
#include "app/cli/gang/id_source.h"
#include "app/cli/gang/production_log.h"
#include "app/cli/gang/stations.h"
#include "support/design_samples.h"
#include "support/temp_dir.h"

namespace gds {
namespace {

// The kind ends at the first colon or, when there is none, at the comma before pins=. So
// "serial:/dev/serial/by-id/usb-FTDI:x" keeps its second colon in the port, and
// "ftdi,pins=data=~D0" has an empty port with a map. The spec's own text must come back unchanged
// beside its parts.
TEST(StationSpec, SplitsAtTheFirstColonAndPinsTakeTheRest) {
  struct Case {
    const char* text;
    CableKind kind;
    const char* port;
    const char* pins;
  };
  const Case cases[] = {
      {"sim:socks/a", CableKind::Sim, "socks/a", ""},
      // The port may hold colons; the map commas and equals signs.
      {"ftdi:A50285BI@B", CableKind::Ftdi, "A50285BI@B", ""},
      {"ftdi", CableKind::Ftdi, "", ""},
      {"serial:/dev/serial/by-id/usb-FTDI:x", CableKind::Serial, "/dev/serial/by-id/usb-FTDI:x", ""},
      {"gpio:/dev/gpiochip0,pins=data=17,clock=27,mode=22", CableKind::Gpio, "/dev/gpiochip0",
       "data=17,clock=27,mode=22"},
      {"ftdi,pins=data=~D0", CableKind::Ftdi, "", "data=~D0"},
      {"ppdev:/dev/parport1", CableKind::Ppdev, "/dev/parport1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<StationSpec> spec = ParseStationSpec(c.text);
    ASSERT_TRUE(spec.ok()) << spec.error();
    EXPECT_EQ(spec->kind, c.kind);
    EXPECT_EQ(spec->port, c.port);
    EXPECT_EQ(spec->pins, c.pins);
    EXPECT_EQ(spec->text, c.text);
  }
  // Pairs of a spec and a piece of the message it must be refused with. An absent part and an
  // empty one differ: "ftdi" alone is accepted, but "sim:" with nothing after its colon and
  // "pins=" with no map are errors.
  const char* refused[][2] = {
      {"sim", "a simulated socket needs its folder"},       {"sim:", "nothing after the colon"},
      {"auto:x", "the cable must be sim, ppdev"},           {"none", "the cable must be"},
      {"sim:a,pins=data=D0", "pins= is for the ftdi"},      {"ftdi:A1,pins=", "pins= needs a map"},
      {"", "the cable must be"},
  };
  for (const auto& [text, why] : refused) {
    const Result<StationSpec> spec = ParseStationSpec(text);
    ASSERT_FALSE(spec.ok()) << text;
    EXPECT_NE(spec.error().find(why), std::string::npos) << spec.error();
  }
}

// A chip's line in which the caller picks only the result, the ID and the station. The other
// fields are fixed, so that the expected text of a line does not depend on the clock or the build.
// `kind` stays at its default.
LogEntry Chip(LogResult result, std::optional<std::string> id, const char* station = "sim:a") {
  LogEntry entry;
  entry.time = "2027-01-03T17:00:00.000Z";
  entry.station = station;
  entry.version = "1.0.0";
  entry.design = "d.gds";
  entry.design_sha256 = "ab";
  entry.id = std::move(id);
  entry.result = result;
  return entry;
}

// Joins entries into a log as it stands on disk. LogLine gives no newline, so it is added here;
// the newline is what makes a line whole, and a last line without one counts as torn.
std::string Text(const std::vector<LogEntry>& entries) {
  std::string text;
  for (const LogEntry& entry : entries) text += LogLine(entry) + "\n";
  return text;
}

// Takes nine entries through LogLine and back through the parser, then asks the log what became of
// its IDs: 0001 passed, 0002 failed its verify, and 0003 and 0004 were reserved with no outcome.
// The wrong_size line shows that a chip's line may come without an ID.
TEST(ProductionLog, ReadsWhatItWritesAndKnowsWhatIsOpen) {
  LogEntry failed = Chip(LogResult::VerifyFailed, "0002");
  failed.extra["differences"] = nlohmann::ordered_json::array({{{"kind", "cell"}}});
  // Seconds are logged to three decimals, so 11.2345 must read back as 11.235.
  failed.seconds = 11.2345;
  LogEntry started;
  started.kind = LogEntry::Kind::RunStarted;
  started.extra["ids"] = {{"source", "counter"}};
  const std::string text = Text({started, Chip(LogResult::Reserved, "0001"), Chip(LogResult::Reserved, "0002"),
                                 Chip(LogResult::Passed, "0001"), failed, Chip(LogResult::Reserved, "0003"),
                                 Chip(LogResult::WrongSize, std::nullopt), Chip(LogResult::ReusedId, "0001"),
                                 Chip(LogResult::Reserved, "0004")});
  const Result<LogRead> read = ParseProductionLog(text);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->entries.size(), 9u);
  EXPECT_EQ(read->entries[4].extra["differences"][0]["kind"], "cell");
  EXPECT_EQ(read->entries[4].seconds, 11.235);
  // The entry also keeps the line as it was read, without its newline, so it equals the written
  // text although the parsed seconds were rounded.
  EXPECT_EQ(read->entries[4].line, LogLine(failed));
  EXPECT_EQ(read->Reserved(), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
  EXPECT_EQ(read->Passed(), (std::set<std::string>{"0001"}));
  // Open() gives the reservations that no later line settles. A failed verify settles an ID as a
  // pass does, so 0002 is not among them.
  std::vector<std::string> open;
  for (const LogEntry& entry : read->Open()) open.push_back(*entry.id);
  // A reused_id line names the ID the chip held, not one it was given.
  EXPECT_EQ(open, (std::vector<std::string>{"0003", "0004"}));
  ASSERT_NE(read->FirstRun(), nullptr);
  EXPECT_EQ(read->FirstRun()->extra["ids"]["source"], "counter");
}

// Only a tail without its newline is forgiven, as a write cut short can leave one. `whole_bytes`
// must then be the length up to the last complete line, the point to which the file can be cut
// back.
TEST(ProductionLog, ATornLastLineIsIgnoredAnyOtherForeignLineRefused) {
  const std::string whole = Text({Chip(LogResult::Reserved, "0001")});
  const Result<LogRead> torn = ParseProductionLog(whole + "{\"time\":\"2027-01-03T17:0");
  ASSERT_TRUE(torn.ok());
  EXPECT_TRUE(torn->torn_tail);
  EXPECT_EQ(torn->entries.size(), 1u);
  EXPECT_EQ(torn->whole_bytes, whole.size());
  // In turn: text that is not JSON, a result the log does not know, a pass that names no ID, and
  // JSON that is not an object.
  for (const std::string& bad : {std::string("not json\n"), std::string("{\"result\":\"exploded\",\"id\":\"1\"}\n"),
                                 std::string("{\"result\":\"passed\"}\n"), std::string("[1]\n")}) {
    const Result<LogRead> read = ParseProductionLog(whole + bad + whole);
    ASSERT_FALSE(read.ok()) << bad;
    EXPECT_NE(read.error().find("line 2 "), std::string::npos) << read.error();
  }
}

TEST(ProductionLog, TheWriterCutsATornLineHoldsTheLockAndCutsBackAFailedAppend) {
  test::TempDir dir;
  const std::string path = dir / "log";
  const std::string whole = Text({Chip(LogResult::Reserved, "0001")});
  test::WriteText(path, whole + "{\"tim");
  // The disk fills up after 100 more bytes: the line in hand is cut off
  // again and every later append fails too.
  size_t room = 100;
  // Stands in for the write call, so that the disk can fill up without a real full disk.
  LogCalls calls;
  calls.write = [&room](int fd, const void* data, size_t size) -> ssize_t {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    // A short write, as a filling disk gives: the first call takes the 100 bytes there is room
    // for, and the next one fails with ENOSPC. Part of the line has then reached the file, which
    // is what the writer must cut off again.
    const size_t now = std::min(room, size);
    room -= now;
    return write(fd, data, now);
  };
  LogRead read;
  Result<std::unique_ptr<LogWriter>> writer = LogWriter::Open(path, read, calls);
  ASSERT_TRUE(writer.ok()) << writer.error();
  EXPECT_TRUE(read.torn_tail);
  EXPECT_EQ(test::ReadText(path), whole) << "the torn line is cut off at once";

  // The first writer is still open in this same process, so the lock has to hold between two opens
  // of one process and not just between processes.
  LogRead second;
  const Result<std::unique_ptr<LogWriter>> again = LogWriter::Open(path, second);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("in use by another run"), std::string::npos) << again.error();

  const Status failed = (*writer)->Append(Chip(LogResult::Passed, "0001"));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("No space left on device"), std::string::npos) << failed.error();
  EXPECT_EQ(test::ReadText(path), whole);
  // There is room for the line now, but the append must still be refused: after one failure the
  // writer stays failed, and Failure() keeps the reason.
  room = 100000;
  EXPECT_FALSE((*writer)->Append(Chip(LogResult::Passed, "0001")).ok());
  EXPECT_EQ(test::ReadText(path), whole);
  EXPECT_FALSE((*writer)->Failure().empty());
}

// What a counter or a list does with a log that a run began before.
struct SourceCase {
  const char* what;
  std::vector<LogEntry> log;
  std::vector<std::string> gives;  // the IDs claimed, in order, then "end" when it ran out
  // A piece of the reason Begin must give, or null when it must accept the log. With a refusal
  // set, `gives` is not looked at.
  const char* refusal = nullptr;
};

// The line that opens a run, holding the ID settings it was begun with. A source compares them
// with its own when a later run takes up the log.
LogEntry Started(nlohmann::ordered_json ids) {
  LogEntry started;
  started.kind = LogEntry::Kind::RunStarted;
  started.extra["ids"] = std::move(ids);
  return started;
}

// Runs one case on a source that has not been used yet. The log goes through its text form, so the
// source sees what a restarted run would read from disk. Begin comes first, as it finds where to
// go on from or refuses; Claim is called only after it has accepted.
void Check(IdSource& source, const SourceCase& c) {
  SCOPED_TRACE(c.what);
  const Result<LogRead> log = ParseProductionLog(Text(c.log));
  ASSERT_TRUE(log.ok()) << log.error();
  const std::optional<IdRefusal> refused = source.Begin(*log, {});
  if (c.refusal != nullptr) {
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->why.find(c.refusal), std::string::npos) << refused->why;
    return;
  }
  ASSERT_FALSE(refused.has_value()) << refused->why;
  std::vector<std::string> given;
  // Makes as many claims as the case lists, so running out is tested only where "end" is listed.
  // Listing it twice checks that a spent source stays spent.
  for (size_t i = 0; i < c.gives.size(); ++i) {
    const IdClaim claim = source.Claim("sim:a");
    given.push_back(claim.kind == IdClaim::Kind::Given ? claim.id : "end");
  }
  EXPECT_EQ(given, c.gives);
}

TEST(IdSources, ACounterGoesOnAfterTheHighestIdTheLogReservedAndNeverWraps) {
  const nlohmann::ordered_json hex = {{"source", "counter"}, {"serial", "00F0:8"}, {"serial_form", "hex"}};
  // The counter runs 00F0, 00F8, 0100 in steps of 8. After a restart it adds 8 to the highest ID,
  // 0100, and not to the last one logged, giving 0108. From FFF0 it gives FFF8; the next value,
  // 10000 hex, no longer fits four digits, so it ends there. 00F1 is refused because it lies 1
  // above the start, which is no multiple of 8.
  const SourceCase cases[] = {
      {"a new log", {}, {"00F0", "00F8", "0100"}},
      // Reserved out of order by two stations; one abandoned: spent all the same.
      {"a restart",
       {Started(hex), Chip(LogResult::Reserved, "0100"), Chip(LogResult::Reserved, "00F8"),
        Chip(LogResult::Abandoned, "0100")},
       {"0108"}},
      {"the end of the range", {Started(hex), Chip(LogResult::Reserved, "FFF0")}, {"FFF8", "end", "end"}},
      {"another step", {Started({{"source", "counter"}, {"serial", "00F0:4"}, {"serial_form", "hex"}})}, {},
       "begun with --serial 00F0:4 --serial-form hex, not --serial 00F0:8"},
      {"another form", {Started({{"source", "counter"}, {"serial", "00F0:8"}, {"serial_form", "alnum"}})}, {},
       "--serial-form alnum"},
      {"a list's log", {Started({{"source", "list"}, {"serial_list", "ids.txt"}})}, {}, "not a counter"},
      {"an ID off the counter", {Chip(LogResult::Reserved, "00F1")}, {}, "reserved ID 00F1"},
  };
  for (const SourceCase& c : cases) {
    // A new counter for each case, since claims move it on. Its settings are those of `hex` above:
    // start 00F0, step 8.
    const std::unique_ptr<IdSource> counter = MakeCounterIds({SerialForm::Hex, 0xF0, 8});
    Check(*counter, c);
  }
}

TEST(IdSources, AListGoesOnAfterItsLastLineReservedAndRefusesOneNotInIt) {
  test::TempDir dir;
  // The list has a comment, a blank line and a CRLF ending, none of which may end up in an ID.
  // K00A stands before K002 to show that the file's order counts, not a sorted one.
  test::WriteText(dir / "ids", "# lot 7\nK001\r\n\nK00A\nK002\nK003\n");
  const Result<std::vector<std::string>> ids = ReadSerialList(dir / "ids");
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::string>{"K001", "K00A", "K002", "K003"}));
  const nlohmann::ordered_json list = {{"source", "list"}, {"serial_list", "ids"}};
  // Going on is by place in the list, not by order in the log. In the restart K002 was logged
  // before K001 but stands later in the list, so K003 is next; K00A, never reserved, is passed
  // over and not given late.
  const SourceCase cases[] = {
      {"a new log", {}, {"K001", "K00A", "K002", "K003", "end"}},
      {"a restart", {Started(list), Chip(LogResult::Reserved, "K002"), Chip(LogResult::Reserved, "K001")},
       {"K003", "end"}},
      {"an ID it does not hold", {Started(list), Chip(LogResult::Reserved, "K999")}, {}, "does not hold"},
      {"a counter's log", {Started({{"source", "counter"}})}, {}, "not a list"},
  };
  for (const SourceCase& c : cases) {
    const std::unique_ptr<IdSource> source = MakeListIds(dir / "ids", *ids);
    Check(*source, c);
  }
  // The messages name the line at fault. The last text is split into two literals because a hex
  // escape takes in all the hex digits that follow it: "\x011" would be one character, not the
  // byte 1 and the digit 1.
  const char* refused[][2] = {{"K001\nK01\n", ":2: an ID is four"}, {"K001\nK001\n", ":2: ID K001 is on line 1"},
                              {"# none\n", "holds no ID"},         {"K0\x01" "1\n", ":1: an ID is four printable"}};
  for (const auto& [text, why] : refused) {
    test::WriteText(dir / "bad", text);
    const Result<std::vector<std::string>> read = ReadSerialList(dir / "bad");
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().find(why), std::string::npos) << read.error();
  }
}

// The ID goes into the cells and can be read back from them, so the image's hash changes with it.
// The design's hash must not, or chips of one design could not be matched by it once each has its
// own ID.
TEST(ChipImage, TheIdGoesInAndComesBackAndTheDesignsHashLeavesItOut) {
  const Design design = test::SampleDesigns()[1].design;
  const Design with = WithId(design, "Z9a!");
  EXPECT_EQ(IdOfImage(BuildFuseMap(with)), "Z9a!");
  EXPECT_EQ(DesignSha256(with), DesignSha256(design));
  EXPECT_NE(ImageSha256(BuildFuseMap(with)), ImageSha256(BuildFuseMap(design)));
  // The hash is of the cells as bytes 0 or 1: a cell of 2 is a 1.
  FuseImage zeros{}, twos{};
  for (FuseRow& row : twos) row.fill(2);
  // The hashes are written out, not computed, so a change in how many cells are hashed, or in the
  // byte a set cell counts as, fails here. Such a change would leave the hashes in existing logs
  // without a match.
  EXPECT_EQ(ImageSha256(zeros), "a1a4f5721c1c4610af7f71078f3a68c330536d679803b0e0507ee8dc10c5dfca");
  EXPECT_EQ(ImageSha256(twos), "5cf4c99653bf7b21460a25273680c8992f5b25adba052ba176464ab1bd8ec3e2");
}

}  // namespace
}  // namespace gds
