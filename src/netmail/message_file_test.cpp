/*
 * Checks message numbering, date text, kludge blanking, reading, header bytes, addressing lines
 * and the life of an outgoing message against real files in temporary directories. Most tests walk
 * a table of cases and compare exact bytes or exact numbers. Helpers fill a run with a set clock,
 * one main address and the directory to write in, so that headers and kludge lines come out the
 * same on each run. The tests of outgoing messages follow the order create, write, finish, commit,
 * and look at the directory and the run's counters in between.
 */
#include "netmail/message_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::CapturedRun;
using test::TempDir;

// A high-water mark file as tossers keep it: a header whose reply-to word
// holds the mark.
std::string mark_file(std::int16_t mark) {
  // The single NUL makes an empty text after the 190 header bytes, so the file is long enough for
  // the reply-to word at offset 184 to be read.
  MessageHeader h;
  h.reply_to = mark;
  return test::message_bytes(h, std::string(1, '\0'));
}

// Puts the values straight into the run, where format_message_date and write_message_header find
// them. The year is given in full, since the date text takes only its last two digits: 2026
// becomes "26". The casts check no range.
void set_clock(Run& run, int day, int month, int year, int h, int m, int s) {
  run.date.day = static_cast<std::uint8_t>(day);
  run.date.month = static_cast<std::uint8_t>(month);
  run.date.year = static_cast<std::uint16_t>(year);
  run.time.hours = static_cast<std::uint8_t>(h);
  run.time.minutes = static_cast<std::uint8_t>(m);
  run.time.seconds = static_cast<std::uint8_t>(s);
}

// A run with main address 1:100/200, the netmail directory in a temporary
// tree and the tear line the driver formats.
void setup_run(Run& run, const std::string& netmail) {
  // The first own address is the main one; a test that needs another adds it behind this entry.
  run.settings.own_addresses = {NodeAddress{1, 100, 200}};
  run.settings.scan_directories = {netmail};
  run.tear_line = test::kTearLine;
  set_clock(run, 5, 3, 2026, 21, 7, 33);
}

// The result is the larger of the highest number and the mark, plus 1: files up to 5 with a mark
// of 40 give 41, with a mark of 3 they give 6. Once 32767 is taken the search turns to gaps,
// starting at 2 or just above the mark, so a mark of 20 gives 21. The 100-byte 1.msg ends before
// offset 184 and therefore has no mark to offer.
TEST(FirstFreeMessageNumber, Table) {
  struct File {
    std::string name;
    std::string bytes;
  };
  const struct {
    const char* what;
    std::vector<File> files;
    int expected;
  } cases[] = {
      {"empty directory: 1 is the tosser's", {}, 2},
      {"highest plus one, case ignored", {{"3.Msg", "x"}, {"17.MSG", "x"}}, 18},
      {"name without digits counts as 0", {{"ABC.MSG", "x"}}, 2},
      {"name without digits beside numbers", {{"ABC.MSG", "x"}, {"9.msg", "x"}}, 10},
      {"other extensions do not count", {{"40.txt", "x"}, {"4.msg", "x"}}, 5},
      {"tosser's mark above the highest", {{"1.msg", mark_file(40)}, {"5.msg", "x"}}, 41},
      {"tosser's mark in upper-case 1.MSG", {{"1.MSG", mark_file(40)}}, 41},
      {"tosser's mark below the highest", {{"1.msg", mark_file(3)}, {"5.msg", "x"}}, 6},
      {"no mark in 1.msg", {{"1.msg", mark_file(0)}}, 2},
      {"1.msg shorter than a header holds no mark", {{"1.msg", std::string(100, '\x7f')}}, 2},
      // Numbers past 16 bits are other software's: passed over.
      {"a stray number above 32767", {{"40000.msg", "x"}, {"7.msg", "x"}}, 8},
      {"an absurdly long number", {{"99999999999999999999.msg", "x"}}, 2},
      {"32767 taken: the first gap", {{"2.msg", "x"}, {"3.msg", "x"}, {"32767.msg", "x"}}, 4},
      {"32767 taken: the first gap above the mark", {{"1.msg", mark_file(20)}, {"32767.msg", "x"}}, 21},
      {"no number free above the mark", {{"1.msg", mark_file(32766)}, {"32767.msg", "x"}}, 32768},
  };
  // A new directory for each case keeps the files of one case from raising the number expected in
  // the next.
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) test::write_file(dir / f.name, f.bytes);
    EXPECT_EQ(first_free_message_number(dir.path()), c.expected) << c.what;
  }
}

// A missing directory looks like an empty one here; the error shows only when a message is to be
// created in it.
TEST(FirstFreeMessageNumber, MissingDirectoryGivesTwo) {
  TempDir dir;
  EXPECT_EQ(first_free_message_number(dir / "NoSuch"), 2);
}

// The year 2000 must give "00" and a single-digit day or hour its leading zero, so that the text
// is 18 characters long in each case.
TEST(FormatMessageDate, Examples) {
  const struct {
    int day, month, year, h, m, s;
    const char* expected;
  } cases[] = {
      {5, 3, 1990, 21, 7, 33, "05 Mar 90 21:07:33"},
      {1, 1, 2024, 9, 5, 0, "01 Jan 24 09:05:00"},
      {31, 12, 2000, 23, 59, 59, "31 Dec 00 23:59:59"},
  };
  for (const auto& c : cases) {
    tagmind::Run run;
    set_clock(run, c.day, c.month, c.year, c.h, c.m, c.s);
    EXPECT_EQ(format_message_date(run.date, run.time), c.expected);
  }
}

// Blanking keeps the length, so "\x01INTL 1:2/3 1:2/4" turns into 17 spaces and the line end
// stays. A kludge that begins in mid-line, after 0x8D or NUL, is blanked too, while those two
// bytes themselves remain. Literals are split after "\x01" where the next letter is a hexadecimal
// digit, which the escape would otherwise swallow; the explicit length 9 keeps the embedded NUL.
TEST(BlankKludgeLines, Examples) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x01INTL 1:2/3 1:2/4\r\nHELLO\r\n", std::string(17, ' ') + "\r\nHELLO\r\n"},
      {"+tag\r\n\x01MSGID: 1:2/3 1234", "+tag\r\n" + std::string(18, ' ')},
      {"\x01TOPT 3\r\x01INTL 2:1/1 1:1/1\n\x8d\x01"
       "FMPT 4",
       std::string(7, ' ') + "\r" + std::string(17, ' ') + "\n\x8d" + std::string(7, ' ')},
      {std::string("\x01"
                   "AB\0\x01"
                   "CD\r\n",
                   9),
       std::string("   \0   \r\n", 9)},
      {"no kludges\r\n", "no kludges\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    blank_kludge_lines(text);
    EXPECT_EQ(text, c.out);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
  }
}

TEST(ReadMessage, ReadsHeaderAndTextToItsNul) {
  TempDir dir;
  MessageHeader h;
  h.from_name = "Jan de Vries";
  h.to_name = "Tagmind";
  h.subject = "secret -q";
  h.orig_net = 280;
  h.orig_node = 5;
  h.attribute = kAttrPrivate;
  const struct {
    const char* what;
    // The bytes that follow the header in the file. Where they contain a NUL the string is built
    // with an explicit length, as a plain literal would end there.
    std::string stored;
    std::string text;
  } cases[] = {
      {"terminated text", std::string("+ECHO\r\n\0", 8), "+ECHO\r\n"},
      {"text without final NUL", "+ECHO\r\n-OTHER", "+ECHO\r\n-OTHER"},
      {"bytes after the NUL are not text", std::string("+A\r\n\0junk", 9), "+A\r\n"},
      {"header only", "", ""},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "2.msg", test::message_bytes(h, c.stored));
    MessageHeader got;
    // Old content shows that the text is replaced, not appended to, even when the file holds only
    // a header.
    std::string text = "previous";
    // The path is spelled with a backslash and "Msg" while the file is "2.msg", so this also
    // relies on the host layer finding it in another letter case.
    ASSERT_EQ(read_message(dir.path() + "\\2.Msg", got, text), host::ReadStatus::read) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(got.from_name, "Jan de Vries");
    EXPECT_EQ(got.subject, "secret -q");
    EXPECT_EQ(got.orig_net, 280);
    EXPECT_EQ(got.orig_node, 5);
    EXPECT_EQ(got.attribute, kAttrPrivate);
  }
}

TEST(ReadMessage, ShortOrMissingFileIsNoMessage) {
  TempDir dir;
  // One byte less than a header. The second path, 4.Msg, is never created; both give the same
  // status.
  test::write_file(dir / "3.msg", std::string(189, 'x'));
  MessageHeader h;
  std::string text;
  EXPECT_EQ(read_message(dir.path() + "\\3.Msg", h, text), host::ReadStatus::cannot_read);
  EXPECT_EQ(read_message(dir.path() + "\\4.Msg", h, text), host::ReadStatus::cannot_read);
}

TEST(WriteMessageHeader, CommonRules) {
  for (std::uint16_t killsent : {std::uint16_t{0}, kAttrKillSent}) {
    tagmind::Run run;
    setup_run(run, "unused");
    run.settings.killsent = killsent;
    // The addressee lies in zone 2, yet the bytes expected below show only its net and node; the
    // zone travels in the INTL line.
    MessageHeader h = write_message_header(run, tagmind_from_name(NodeAddress{1, 100, 200}), "Jan", "Subject",
                                           MessageRoute{NodeAddress{2, 280, 5}, NodeAddress{1, 100, 200}});
    std::string b = encode_header_bytes(h);

    // Starting from zeros means that a byte not set below must be zero in the header, so a stray
    // value in any other field fails the test.
    std::string expected(190, '\0');
    expected.replace(0, 20, "Tagmind on 1:100/200");
    expected.replace(36, 3, "Jan");
    expected.replace(72, 7, "Subject");
    expected.replace(144, 18, "05 Mar 26 21:07:33");
    // Words are stored low byte first: net 280 is 0x0118, so 0x18 goes to offset 174 and 0x01 to
    // 175.
    auto put = [&](std::size_t at, int v) {
      expected[at] = static_cast<char>(v & 0xff);
      expected[at + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    put(166, 5);    // destination node
    put(168, 200);  // origin node: the route's origin
    put(172, 100);  // origin net
    put(174, 280);  // destination net
    // 0x0101 is Private (0x0001) plus Local (0x0100); the killsent setting adds 0x0080.
    put(186, killsent ? 0x0181 : 0x0101);
    EXPECT_EQ(b, expected) << "killsent " << killsent;
  }
}

// TOPT, INTL and MSGID in this order; INTL whenever the two ends are not
// both in the main zone; the MSGID names the origin and takes the run's
// serials one after another.
TEST(AddressingKludges, Table) {
  TempDir dir;
  test::FixedClock clock;
  tagmind::Run run;
  setup_run(run, dir.path());
  // A second own address in zone 21, for the cases where the origin is not the main address.
  run.settings.own_addresses.push_back(NodeAddress{21, 1, 150});
  run.settings.areas_files = {dir / "areas.bbs"};
  const NodeAddress main{1, 100, 200};
  const NodeAddress aka{21, 1, 150};
  const struct {
    const char* what;
    MessageRoute route;
    KludgeEnd end;
    bool nomsgid;
    // The TOPT and INTL lines expected ahead of the MSGID. From 21:1/150 the INTL line appears
    // even for an addressee in zone 1, the main zone, because the origin's zone differs, and for
    // one in zone 21, because that is not the main zone.
    std::string before_msgid;
  } cases[] = {
      {"main zone", {{1, 100, 7}, main}, KludgeEnd::cr, false, ""},
      {"other zone", {{2, 280, 5}, main}, KludgeEnd::cr, false, "\x01INTL 2:280/5 1:100/200\r"},
      {"point, CR LF", {{1, 100, 7}, main, 3}, KludgeEnd::crlf, false, "\x01TOPT 3\r\n"},
      {"zone 2 point", {{2, 280, 5}, main, 3}, KludgeEnd::crlf, false, "\x01TOPT 3\r\n\x01INTL 2:280/5 1:100/200\r\n"},
      // A point that is a link of crashmail's carries its point: TOPT picks
      // it out, INTL names its boss.
      {"point addressee", {{2, 280, 5, 4}, main}, KludgeEnd::cr, false, "\x01TOPT 4\r\x01INTL 2:280/5 1:100/200\r"},
      {"AKA in its zone", {{21, 1, 100}, aka}, KludgeEnd::cr, false, "\x01INTL 21:1/100 21:1/150\r"},
      {"AKA to the main zone", {{1, 100, 7}, aka}, KludgeEnd::cr, false, "\x01INTL 1:100/7 21:1/150\r"},
      {"nomsgid", {{2, 280, 5}, main}, KludgeEnd::cr, true, "\x01INTL 2:280/5 1:100/200\r"},
  };
  // The cases share one run, so the expected serial must move on with each MSGID line; a case with
  // nomsgid leaves it alone.
  std::uint32_t serial = test::kTestSerial;
  for (const auto& c : cases) {
    run.settings.nomsgid = c.nomsgid;
    std::string expected = c.before_msgid;
    if (!c.nomsgid)
      expected += test::msgid_line(format_address(c.route.origin), serial++, c.end == KludgeEnd::crlf ? "\r\n" : "\r");
    EXPECT_EQ(addressing_kludges(run, c.route, c.end), expected) << c.what;
  }
  // Nothing is written before the run ends.
  EXPECT_FALSE(test::exists(dir / "tagmind.msgid"));
}

TEST(OutgoingMessage, NeverOverwritesAnExistingFile) {
  TempDir dir;
  test::write_file(dir / "5.msg", "old five");
  test::write_file(dir / "6.MSG", "old six");
  CapturedRun c;
  setup_run(c.run, dir.path());
  // Numbers 5 and 6 are both taken, the latter under an upper-case name, so creation has to step
  // on to 7 and leave the counter at 8.
  c.run.messages.next = 5;

  OutgoingMessage message;
  ASSERT_TRUE(message.create(c.run, dir.path()));
  EXPECT_EQ(message.path(), dir.path() + "\\7.Msg");
  EXPECT_EQ(c.run.messages.next, 8);
  EXPECT_EQ(c.run.messages.written, 1);
  message.write("new");
  // Without the tear line the file holds exactly the bytes written, which lets the check after the
  // commit compare with "new".
  ASSERT_TRUE(message.finish(c.run, OnWriteFailure::stop, false));
  // Nothing a tosser could pick up until the commit; then the message is whole.
  EXPECT_EQ(test::list_dir(dir.path()).size(), 3u);
  EXPECT_FALSE(test::exists(dir / "7.msg"));
  ASSERT_TRUE(test::commit(c.run, dir));

  EXPECT_EQ(test::read_file(dir / "5.msg"), "old five");
  EXPECT_EQ(test::read_file(dir / "6.MSG"), "old six");
  EXPECT_EQ(test::read_file(dir / "7.msg"), "new");  // created in lower case
  // The full list also proves that the temporary name is gone after the commit.
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"5.msg", "6.MSG", "7.msg"}));
}

TEST(OutgoingMessage, NeverWritesTheTossersFirstMessage) {
  TempDir dir;
  CapturedRun c;
  setup_run(c.run, dir.path());
  c.run.messages.next = 1;
  // Declared after the run it points to, so it is destroyed first. It is never finished, and its
  // destructor drops it.
  OutgoingMessage message;
  ASSERT_TRUE(message.create(c.run, dir.path()));
  EXPECT_EQ(message.path(), dir.path() + "\\2.Msg");
  EXPECT_EQ(c.run.messages.next, 3);
}

TEST(OutgoingMessage, FailureIsReportedAndCountsNoMessage) {
  TempDir dir;
  CapturedRun c;
  setup_run(c.run, dir.path());
  c.run.messages.next = 9;
  OutgoingMessage message;
  EXPECT_FALSE(message.create(c.run, dir / "Missing"));
  EXPECT_FALSE(message.is_open());
  EXPECT_EQ(c.run.messages.written, 0);
  // The number tried is used up although nothing was created: the counter moves from 9 to 10,
  // while the count of written messages stays at 0.
  EXPECT_EQ(c.run.messages.next, 10);
}

// Past 32767 the directory is searched for a free number; only a directory
// without one stops the run.
TEST(OutgoingMessage, Past32767TheFirstFreeNumberIsTakenAndOnlyAFullDirectoryStops) {
  TempDir dir;
  test::write_file(dir / "32767.msg", "taken");
  test::write_file(dir / "2.msg", "taken");
  CapturedRun c;
  setup_run(c.run, dir.path());
  // The counter starts on a taken number, 32767, so the next step passes the limit and sets off
  // the search. With 2 taken as well, the first gap is 3.
  c.run.messages.next = 32767;
  OutgoingMessage message;
  ASSERT_TRUE(message.create(c.run, dir.path()));
  EXPECT_EQ(message.path(), dir.path() + "\\3.Msg");
  EXPECT_EQ(c.run.messages.next, 4);
  ASSERT_TRUE(message.finish(c.run, OnWriteFailure::stop));
  ASSERT_TRUE(test::commit(c.run, dir));

  // Every number up to the tosser's high-water mark of 32766 counts as taken.
  test::write_file(dir / "1.msg", mark_file(32766));
  // The counter stood at 4 after the first message and would simply have gone on from there, so it
  // is set back to reach the limit again.
  c.run.messages.next = 32767;
  OutgoingMessage another;
  EXPECT_THROW(another.create(c.run, dir.path()), FatalStop);
  EXPECT_NE(c.console.str().find("is full: every message number up to 32767 is taken"), std::string::npos)
      << c.console.str();
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "32767.msg"}));
  // Still the one message from before; the attempt that stopped the run was not counted.
  EXPECT_EQ(c.run.messages.written, 1);
}

TEST(OutgoingMessage, TearLineAndOneNul) {
  TempDir dir;
  CapturedRun c;
  setup_run(c.run, dir.path());
  c.run.messages.next = 2;
  const MessageRoute route{NodeAddress{3, 7, 8}, NodeAddress{1, 100, 200}};
  MessageHeader h = write_message_header(c.run, tagmind_from_name(route.origin), "Jan", "Hi", route);
  // Leaves out the MSGID line, so that the expected bytes need no serial. It has no effect on the
  // header built above.
  c.run.settings.nomsgid = true;
  ASSERT_EQ(write_netmail(c.run, h, route, "Line\r\n", OnWriteFailure::stop), NetmailResult::written);
  ASSERT_TRUE(test::commit(c.run, dir));

  // Header, INTL line ended by CR, text, tear line, NUL. The NUL is added as a one-character
  // string, since at the end of a literal it would be lost.
  std::string expected = encode_header_bytes(h) + "\x01INTL 3:7/8 1:100/200\rLine\r\n" +
                         "\r\n\r\n--- Tagmind v1.20\r\n" + std::string(1, '\0');
  EXPECT_EQ(test::read_file(dir / "2.msg"), expected);
}

// A message that did not reach the disk whole is dropped, so that no tosser
// sends it cut short, and reported as the writer asks.
TEST(OutgoingMessage, AFailedWriteDropsTheMessageAndIsReported) {
  for (OnWriteFailure on_failure : {OnWriteFailure::warn, OnWriteFailure::stop}) {
    TempDir dir;
    CapturedRun c;
    setup_run(c.run, dir.path());
    OutgoingMessage message;
    // Creation comes before the fault is switched on, so only the writing fails and the count has
    // already risen to 1.
    ASSERT_TRUE(message.create(c.run, dir.path()));
    ASSERT_EQ(c.run.messages.written, 1);
    bool stopped = false;
    bool finished = false;
    {
      test::FaultSeam full_disk("TAGMIND_FAIL_WRITES_AFTER", "10");
      // This only gathers bytes in memory; the failure comes when finish writes them out.
      message.write(std::string(190, 'h'));
      try {
        finished = message.finish(c.run, on_failure);
      } catch (const FatalStop&) {
        stopped = true;
      }
    }
    // Stays false in both modes: with warn finish returns false, with stop it throws before the
    // assignment.
    EXPECT_FALSE(finished);
    EXPECT_EQ(stopped, on_failure == OnWriteFailure::stop);
    EXPECT_FALSE(message.is_open());
    EXPECT_TRUE(test::list_dir(dir.path()).empty());
    EXPECT_EQ(c.run.messages.written, 0);
    // With nothing left in the transaction, a later commit has no message to publish.
    EXPECT_TRUE(c.run.transaction.empty());
    std::string expected = on_failure == OnWriteFailure::stop ? "Write failed for output message "
                                                              : "Warning: Write failed for output message ";
    // The console shows the text without its leading "!", and the path in the host's spelling,
    // "/2.msg", not as path() gives it.
    EXPECT_EQ(c.console.str(), expected + dir.path() + "/2.msg (No space left on device)\n");
  }
}

}  // namespace
}  // namespace tagmind
