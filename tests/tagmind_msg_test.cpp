// End-to-end tests of tagmind-msg, the message inspector and writer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tagmind::test {
namespace {

// Takes the directory of TAGMIND_BINARY, slash included: "build/tagmind" gives
// "build/tagmind-msg". Without a slash, rfind returns npos, npos + 1 wraps to 0 and the bare name
// is left.
std::string msg_binary() {
  std::string tagmind = TAGMIND_BINARY;
  return tagmind.substr(0, tagmind.rfind('/') + 1) + "tagmind-msg";
}

ProgramResult run_msg(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env = {}) {
  return run_program(msg_binary(), args, cwd, env);
}

// A request as a tosser stored it for Tagmind, the message these tests show.
MessageHeader stored_request() {
  MessageHeader h = test::header_between("Joe Node", "Tagmind", "secret -Q", {100, 7}, {100, 5});
  // Two blanks before the time, where kTestDate has one. The date that new writes under the test
  // clock is compared with this field too, so changing it here affects that test.
  h.date = "05 Mar 26  21:07:33";
  h.attribute = 0x0101;
  return h;
}

TEST(TagmindMsgShow, PrintsHeaderAddressesAttributesAndVisibleText) {
  TempDir dir;
  MessageHeader h = stored_request();
  // Sets all sixteen bits: fifteen print as names, and 0x0400 prints as a number.
  h.attribute = 0xffff;
  // The literals are broken before "FMPT" and "B" because a \x escape takes in every hexadecimal
  // digit that follows, and F and B are such digits. The text mixes "\r", "\r\n" and "\n" line
  // ends, and the byte 8D both prints as <8D> and ends its line.
  std::string text =
      "\x01INTL 1:100/5 2:100/7\r\x01MSGID: 2:100/7.3 abcd1234\r\x01" "FMPT 3\r"
      "ECHO1\r\n-ECHO2\nA\x8d" "B\xe9\x07\r--- x\r";
  // The NUL closes the text, so the four bytes of "junk" are counted in the output but not shown.
  write_file(dir / "2.msg", message_bytes(h, text + std::string(1, '\0') + "junk"));

  ProgramResult r = run_msg({"show", "2.msg"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "== 2.msg\n"
            "From:      \"Joe Node\" at 2:100/7.3 (header 100/7, INTL 1:100/5 2:100/7, MSGID 2:100/7.3 abcd1234, "
            "FMPT 3)\n"
            "To:        \"Tagmind\" at 1:100/5 (header 100/5, INTL 1:100/5 2:100/7)\n"
            "Subject:   \"secret -Q\"\n"
            "Date:      \"05 Mar 26  21:07:33\"\n"
            "Attribute: 0xFFFF Private Crash Received Sent FileAttached InTransit Orphan KillSent Local "
            "HoldForPickup FileRequest ReturnReceiptRequest IsReturnReceipt AuditRequest FileUpdateRequest 0x0400\n"
            "Other:     times read 0, cost 0, reply-to 0, next reply 0\n"
            "Text:      " + std::to_string(text.size()) + " bytes, then NUL and 4 more bytes (not shown)\n"
            "^AINTL 1:100/5 2:100/7\n"
            "^AMSGID: 2:100/7.3 abcd1234\n"
            "^AFMPT 3\n"
            "ECHO1\n"
            "-ECHO2\n"
            "A<8D>\n"
            "B<E9>^G\n"
            "--- x\n");
}

// The addresses as tagmind identifies the sender: MSGID wins over INTL,
// FMPT over the MSGID point, the header zone words count only when set.
TEST(TagmindMsgShow, IdentifiesAddressesLikeTheRequestReader) {
  struct Case {
    const char* name;
    std::int16_t orig_zone, orig_point, dest_zone, dest_point;
    std::string text;
    std::string from, to;
  };
  // INTL names the receiver first and the sender second, so "1:100/6 3:30/9" makes 3:30/9 the
  // sender. In the FMPT row the MSGID supplies 1:300/8.2 and FMPT then replaces point 2 by 5. The
  // last row gives its length, 11, because a string built from the bare literal would stop at the
  // NUL and lose the TOPT line the case is about.
  const std::vector<Case> cases = {
      {"header only", 0, 0, 0, 0, "HELLO\r", "100/7", "100/5"},
      {"zone and point words", 2, 4, 1, 0, "HELLO\r", "2:100/7.4", "1:100/5"},
      {"INTL only", 0, 0, 0, 0, "\x01INTL 1:100/6 3:30/9\r", "3:30/9", "1:100/6"},
      {"MSGID without zone", 0, 0, 0, 0, "\x01MSGID: 300/8.2 1\r", "300/8.2", "100/5"},
      {"FMPT over MSGID point", 0, 0, 0, 0, "\x01MSGID: 1:300/8.2 1\r\x01" "FMPT 5\r", "1:300/8.5", "100/5"},
      {"TOPT", 0, 0, 0, 0, "\x01TOPT 9\r", "100/7", "100/5.9"},
      {"first INTL counts", 0, 0, 0, 0, "\x01INTL 1:1/1 1:1/2\r\x01INTL 2:2/2 2:2/3\r", "1:1/2", "1:1/1"},
      {"kludge after the NUL is not seen", 0, 0, 0, 0, std::string("A\r\0\x01TOPT 9\r", 11), "100/7", "100/5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MessageHeader h = stored_request();
    h.orig_zone = c.orig_zone;
    h.orig_point = c.orig_point;
    h.dest_zone = c.dest_zone;
    h.dest_point = c.dest_point;
    // Stored as 5.MSG but asked for as 5.msg: the program has to find the file whatever the case
    // of its name.
    write_file(dir / "5.MSG", message_bytes(h, c.text));
    ProgramResult r = run_msg({"show", "5.msg"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // The closing " (" pins the end of the address; without it, an expected "100/7" would also
    // match "100/7.4".
    EXPECT_NE(r.output.find("From:      \"Joe Node\" at " + c.from + " ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("To:        \"Tagmind\" at " + c.to + " ("), std::string::npos) << r.output;
  }
}

TEST(TagmindMsgShow, ReportsUnreadableAndShortFilesAndGoesOn) {
  TempDir dir;
  // One byte short of the 190-byte header. The file 2.msg below, a header with no text at all, is
  // the shortest that is still shown.
  write_file(dir / "short.msg", std::string(189, 'x'));
  MessageHeader h = stored_request();
  h.subject = "pw  ";  // trailing blanks stay visible
  write_file(dir / "2.msg", message_bytes(h, ""));
  ProgramResult r = run_msg({"show", "missing.msg", "short.msg", "2.msg"}, dir.path());
  // One bad file is enough for exit code 1, although the good one after it is still printed.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("tagmind-msg: missing.msg: cannot be read\n"), std::string::npos);
  EXPECT_NE(r.output.find("tagmind-msg: short.msg: 189 bytes, shorter than a message header (190 bytes)\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("== 2.msg\n"), std::string::npos);
  EXPECT_NE(r.output.find("Subject:   \"pw  \"\n"), std::string::npos);
  EXPECT_NE(r.output.find("Text:      0 bytes, no closing NUL\n"), std::string::npos);
}

TEST(TagmindMsgList, OneLinePerMessageSortedByNumber) {
  TempDir dir;
  // Carries no INTL or MSGID line, so its addresses are listed without a zone, while the request
  // below gets its zones from INTL.
  MessageHeader reply =
      test::written_header("Tagmind on 1:100/5", "Joe Node", "Re: Node change requests", {100, 5}, {100, 7});
  // The name sorts before "2.msg" as text, so the expected order shows that the numbers are
  // compared.
  write_file(dir / "10.msg", message_bytes(reply, std::string("text\r", 5) + '\0'));
  MessageHeader request = stored_request();
  write_file(dir / "2.msg", message_bytes(request, std::string("\x01INTL 1:100/5 2:100/7\rECHO1\r") + '\0'));
  write_file(dir / "9.MSG", std::string(50, 'x'));  // shorter than a header
  // This file and 3.txt must not appear in the list at all: one has no number, the other a
  // different extension.
  write_file(dir / "notes.msg", "no number");
  write_file(dir / "3.txt", "no message");

  ProgramResult r = run_msg({"list", "."}, dir.path());
  EXPECT_EQ(r.exit_code, 1);  // a file too short to be a message
  // The columns from From to Date are as wide as their longest entry plus two blanks: "Tagmind on
  // 1:100/5 100/5" has 24 characters, so To starts 26 after From.
  EXPECT_EQ(r.output,
            "Number  From                      To               Subject                   Date                 "
            "Attributes\n"
            "     2  Joe Node 2:100/7          Tagmind 1:100/5  secret -Q                 05 Mar 26  21:07:33  "
            "Private Local\n"
            "     9  9.MSG: 50 bytes, shorter than a message header\n"
            "    10  Tagmind on 1:100/5 100/5  Joe Node 100/7   Re: Node change requests  05 Mar 26 21:07:33   "
            "Private Local\n");

  // An empty directory is a normal result with exit code 0; a missing one is an error.
  test::make_dirs(dir / "empty");
  r = run_msg({"list", "empty"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "empty: no message files\n");
  r = run_msg({"list", "missing"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "tagmind-msg: missing: not a directory\n");
}

TEST(TagmindMsgNew, WritesNetmailUnderTheNextFreeNumber) {
  TempDir dir;
  // With 3 and 17 present the new message becomes 18: the highest number plus one, not the first
  // gap. The upper-case extension of 17.MSG has to count as well.
  write_file(dir / "netmail/3.msg", message_bytes(stored_request(), ""));
  write_file(dir / "netmail/17.MSG", message_bytes(stored_request(), ""));
  // Lines end in "\r\n", "\n" and nothing; in the stored message all three must end in a single
  // "\r".
  write_file(dir / "text.txt", "ECHO1\r\n-ECHO2\nECHO3");

  // The attribute list mixes upper and lower case, "," and "+", names and a number: 0x0001 for
  // private, 0x0100 for local and 0x0200 make 0x0301.
  ProgramResult r = run_msg({"new", "--from", "2:100/7.3", "--to", "1:100/5", "--from-name", "Joe Node",
                             "--subject", "secret -Q", "--text", "text.txt", "--dir", "netmail", "--attr",
                             "private,Local+0x0200"},
                            dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "netmail/18.msg\n");

  MessageHeader h = stored_request();
  h.orig_zone = 2;
  h.dest_zone = 1;
  h.orig_point = 3;
  h.attribute = 0x0301;
  // 2026-03-05 21:07:33 is 1772744853 seconds after 1970; the serial adds
  // the message number 18.
  std::string text =
      std::string("\x01INTL 1:100/5 2:100/7\r\x01" "FMPT 3\r\x01MSGID: 2:100/7.3 69a9f0a7\r") +
      "ECHO1\r-ECHO2\rECHO3\r" + std::string(1, '\0');
  // Compares the whole file, so header fields that new should leave zero are checked too. The
  // serial is 0x69a9f095 + 0x12 = 0x69a9f0a7.
  EXPECT_EQ(read_file(dir / "netmail/18.msg"), message_bytes(h, text));
}

TEST(TagmindMsgNew, EmptyDirectoryGivesTwoAndPointAddresseeGetsTopt) {
  TempDir dir;
  // Leaves out the names, attribute and directory, so the checks below pin their defaults;
  // numbering in an empty directory starts at 2.
  ProgramResult r = run_msg({"new", "--from", "1:100/7", "--to", "1:100/5.9", "--text-string", "HELLO"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "./2.msg\n");
  std::string bytes = read_file(dir / "2.msg");
  // Has to stop the test on failure, since decode_header gets a bare pointer with no length.
  ASSERT_GT(bytes.size(), kHeaderSize);
  MessageHeader h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(h.from_name, "SysOp");
  EXPECT_EQ(h.to_name, "Tagmind");
  EXPECT_EQ(h.attribute, 0x0001);
  EXPECT_EQ(h.dest_point, 9);
  EXPECT_EQ(bytes.substr(kHeaderSize, 22 + 8), "\x01INTL 1:100/5 1:100/7\r\x01TOPT 9\r");
  EXPECT_EQ(bytes.substr(bytes.size() - 7), std::string("HELLO\r\0", 7));

  // What new writes, show reads back.
  ProgramResult shown = run_msg({"show", "2.msg"}, dir.path());
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.output.find("From:      \"SysOp\" at 1:100/7 ("), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("To:        \"Tagmind\" at 1:100/5.9 ("), std::string::npos) << shown.output;
}

TEST(TagmindMsgNew, UsageErrorsExitWithTwoAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  // One character above the limit of 35, as the 72-character subject below is one above 71.
  const std::string name36(36, 'n');
  // The row with both --text and --text-string names a file "a" that does not exist, so the
  // conflict has to be reported before the file is opened.
  const std::vector<Case> cases = {
      {{}, "Usage: tagmind-msg show FILE..."},
      {{"frob"}, "tagmind-msg: unknown command 'frob'"},
      {{"show"}, "tagmind-msg: show needs at least one FILE"},
      {{"new", "--from", "1:100/7"}, "tagmind-msg: new needs --from and --to"},
      {{"new", "--from", "100/7", "--to", "1:100/5"}, "tagmind-msg: invalid address '100/7'"},
      {{"new", "--from", "1:100/7", "--to", "1:100/99999"}, "tagmind-msg: invalid address '1:100/99999'"},
      {{"new", "--from", "1:100/7", "--to", "1:100/5", "--from-name", name36},
       "tagmind-msg: --from-name is longer than 35 characters"},
      {{"new", "--from", "1:100/7", "--to", "1:100/5", "--subject", std::string(72, 's')},
       "tagmind-msg: --subject is longer than 71 characters"},
      {{"new", "--from", "1:100/7", "--to", "1:100/5", "--attr", "Private,Bogus"},
       "tagmind-msg: invalid attribute list 'Private,Bogus'"},
      {{"new", "--from", "1:100/7", "--to", "1:100/5", "--text", "a", "--text-string", "b"},
       "tagmind-msg: give either --text or --text-string, not both"},
      {{"new", "--from", "1:100/7", "--to", "1:100/5", "--colour", "red"}, "tagmind-msg: unknown option --colour"},
      {{"new", "--from"}, "tagmind-msg: option --from needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    ProgramResult r = run_msg(c.args, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    // rfind with position 0 can match at the very start and nowhere else, so the error must come
    // before the usage text checked next.
    EXPECT_EQ(r.output.rfind(c.text, 0), 0u) << r.output;
    EXPECT_NE(r.output.find("Exit codes: 0 done"), std::string::npos);
    // The directory is new for each case, so any entry in it would have been left by the rejected
    // command.
    EXPECT_TRUE(list_dir(dir.path()).empty());
  }
}

TEST(TagmindMsgNew, InputAndOutputFailuresExitWithOne) {
  TempDir dir;
  write_file(dir / "plain", "not a directory");
  // A complete, valid command by itself, so a failure below comes from the options or environment
  // added to it.
  const std::vector<std::string> base = {"new", "--from", "1:100/7", "--to", "1:100/5"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  ProgramResult r = run_msg(with({"--dir", "missing"}), dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "tagmind-msg: missing: not a directory\n");

  r = run_msg(with({"--dir", "plain"}), dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "tagmind-msg: plain: not a directory\n");

  r = run_msg(with({"--text", "nothing.txt"}), dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "tagmind-msg: nothing.txt: cannot be read\n");

  // A disk that fills up during the write leaves no half-written message.
  make_dirs(dir / "net");
  // start_program clears this variable in the child before applying the extra environment, so the
  // fault reaches this run alone.
  r = run_msg(with({"--dir", "net", "--text-string", "HELLO"}), dir.path(), {{"TAGMIND_FAIL_WRITES_AFTER", "100"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "tagmind-msg: net/2.msg: write failed, file removed\n");
  // The message in the output is not proof enough; the empty directory shows that the partial file
  // is really gone.
  EXPECT_TRUE(list_dir(dir / "net").empty());
}

}  // namespace
}  // namespace tagmind::test
