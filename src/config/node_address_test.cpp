#include "config/node_address.h"

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/log.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

NodeAddress addr(int zone, int net, int node) {
  return NodeAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node)};
}

std::string show(const std::vector<NodeAddress>& list) {
  std::string text;
  for (const NodeAddress& a : list) text += format_address(a) + " ";
  return text;
}

TEST(FormatAddress, WritesZoneNetNode) {
  EXPECT_EQ(format_address(addr(2, 250, 17)), "2:250/17");
  EXPECT_EQ(format_address(addr(1, 100, 0)), "1:100/0");
  EXPECT_EQ(format_address(NodeAddress{2, 250, 17, 3}), "2:250/17.3");
  EXPECT_EQ(format_address(NodeAddress{-32768, -32768, -32768, -32768}), "-32768:-32768/-32768.-32768");
}

// ---- control-file addresses --------------------------------------------

struct ConfigAddressCase {
  const char* text;
  AddressKeyword keyword;
  int main_zone;  // 0: no `address` line read yet
  bool ok;
  NodeAddress expected;
};

class ParseConfigAddress : public ::testing::TestWithParam<ConfigAddressCase> {};

TEST_P(ParseConfigAddress, ReadsOrStopsWithTheZoneError) {
  const ConfigAddressCase& k = GetParam();
  test::CapturedRun c;
  if (k.main_zone > 0) c.run.settings.own_addresses.push_back(addr(k.main_zone, 100, 5));
  if (k.ok) {
    EXPECT_EQ(parse_config_address(c.run, k.text, k.keyword, 4, "line\n"), k.expected) << k.text;
    EXPECT_EQ(c.console.str(), "");
  } else {
    EXPECT_THROW(parse_config_address(c.run, k.text, k.keyword, 4, "line\n"), FatalStop) << k.text;
    EXPECT_NE(c.console.str().find("invalid or missing zone on control file line 4"), std::string::npos);
  }
}

const AddressKeyword kAddr = AddressKeyword::address;
const AddressKeyword kOther = AddressKeyword::other;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigAddress,
    ::testing::Values(
        ConfigAddressCase{" 1:100/5", kAddr, 0, true, addr(1, 100, 5)},
        ConfigAddressCase{"1:100/5.2", kAddr, 0, true, addr(1, 100, 5)},           // the point is dropped
        ConfigAddressCase{"\t2:250/17 trailing words", kOther, 0, true, addr(2, 250, 17)},
        ConfigAddressCase{"100/5", kAddr, 0, false, {}},                           // `address` needs its zone
        ConfigAddressCase{"100/5", kAddr, 1, false, {}},                           // ... always
        ConfigAddressCase{"100/7", kOther, 0, false, {}},                          // before `address`
        ConfigAddressCase{"100/7", kOther, 2, true, addr(2, 100, 7)},              // after it: main zone
        ConfigAddressCase{" 100/7.1", kOther, 2, true, addr(2, 100, 7)},
        ConfigAddressCase{"foo 1:2/3", kOther, 2, false, {}},                      // no number first
        ConfigAddressCase{"", kOther, 2, false, {}},
        ConfigAddressCase{"1:100", kOther, 2, false, {}},                          // neither form complete
        ConfigAddressCase{"1:100 /5", kOther, 2, false, {}},                       // separators must follow at once
        ConfigAddressCase{"-1:100/5", kAddr, 0, true, addr(-1, 100, 5)},           // signed, as read
        ConfigAddressCase{"1:100/70000", kAddr, 0, false, {}}));                   // does not fit 16 bits

TEST(ReportZoneError, LogsPrintsTheLineAndStops) {
  test::TempDir dir;
  test::CapturedRun c;
  {
    test::FixedClock clock;
    ASSERT_TRUE(test::open_run_log(c.run, dir));
    EXPECT_THROW(report_zone_error(c.run, 12, "aka 100/7\n"), FatalStop);
    close_log(c.run);
  }
  EXPECT_EQ(c.console.str(),
            "invalid or missing zone on control file line 12\n"
            ">>>aka 100/7\nThis version supports zones. A zone number must appear on the 'address'\n"
            "definition and as part of any net/node on any line that precedes 'address'.\n");
  EXPECT_EQ(test::read_file(dir / "tagmind.log"),
            "! 05 Mar 21:07:33 TAGMIND invalid or missing zone on control file line 12\r\n");
}

// ---- node-list text ------------------------------------------------------

class NodeListTest : public ::testing::Test {
 protected:
  NodeListTest() { c.run.settings.own_addresses.push_back(addr(1, 100, 5)); }
  std::vector<NodeAddress> parse(std::string_view text) { return parse_node_list(c.run.settings, text); }
  std::string format_list(const std::vector<NodeAddress>& entries, bool shortform, bool longform) {
    c.run.settings.shortform = shortform;
    c.run.settings.longform = longform;
    std::string text = "AREA";
    format_node_list(c.run.settings, text, entries);
    return text;
  }
  test::CapturedRun c;
};

struct NodeListCase {
  const char* text;
  const char* expected;  // format_address of each entry, each followed by a blank
};

class ParseNodeList : public NodeListTest, public ::testing::WithParamInterface<NodeListCase> {};

TEST_P(ParseNodeList, StoresTheAddressesTheTextNames) {
  EXPECT_EQ(show(parse(GetParam().text)), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNodeList,
    ::testing::Values(
        NodeListCase{"100/1 2 3 2:200/7 8", "1:100/1 1:100/2 1:100/3 2:200/7 2:200/8 "},
        NodeListCase{"", ""},
        NodeListCase{"  \t\n", ""},
        NodeListCase{"\n100/1", "1:100/1 "},  // a line end is white space too
        NodeListCase{"7", "1:100/7 "},  // a node alone lies in the main net
        NodeListCase{"2:300 4", "2:300/4 "},  // zone:net only sets zone and net
        NodeListCase{"101/1 \t 2\r\n", "1:101/1 1:101/2 "},
        NodeListCase{"  3:50/1 60/2 3", "3:50/1 3:60/2 3:60/3 "},
        NodeListCase{"100/0 0", "1:100/0 1:100/0 "},
        // Characters a node list should not hold: nothing is made up, nothing loops.
        NodeListCase{"100/1.3 2", "1:100/1 1:100/2 "},
        NodeListCase{"abc 100/1", "1:100/1 "},
        NodeListCase{"100/1x9 7", "1:100/1 1:100/7 "},
        NodeListCase{"1:100/5.2 x7 3", "1:100/5 1:100/3 "},
        NodeListCase{".3 -4 +5 6", "1:100/6 "},
        NodeListCase{"200/ 7", "1:200/7 "},  // the net is taken, the node is missing
        NodeListCase{"3: 4 / 5", "1:100/4 1:100/5 "},
        NodeListCase{"100/70000 99999 8", "1:100/8 "},  // too big for an address
        NodeListCase{"100/1,2;3", "1:100/1 "},
        NodeListCase{"2:", ""},
        NodeListCase{"/", ""}));

TEST_F(NodeListTest, KeepsEveryAddressOfALongList) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += " 200/" + std::to_string(i);
  const std::vector<NodeAddress> nodes = parse(text);
  ASSERT_EQ(nodes.size(), 300u);
  EXPECT_EQ(nodes[0], addr(1, 200, 1));
  EXPECT_EQ(nodes[299], addr(1, 200, 300));
}

TEST_F(NodeListTest, FormatsTheThreeForms) {
  const std::vector<NodeAddress> entries = {addr(1, 100, 1), addr(1, 100, 2), addr(1, 101, 7), addr(2, 200, 3)};
  EXPECT_EQ(format_list(entries, false, false), "AREA 100/1 100/2 101/7 2:200/3\n");
  EXPECT_EQ(format_list(entries, true, false), "AREA 100/1 2 101/7 2:200/3\n");
  EXPECT_EQ(format_list(entries, false, true), "AREA 1:100/1 1:100/2 1:101/7 2:200/3\n");
  EXPECT_EQ(format_list(entries, true, true), "AREA 1:100/1 1:100/2 1:101/7 2:200/3\n");  // longform wins
}

TEST_F(NodeListTest, FormatEdgeCases) {
  // The net is always written after a zone change, and the zone when it
  // differs from the main zone, also for the first address.
  EXPECT_EQ(format_list({addr(1, 100, 1), addr(2, 100, 2), addr(2, 100, 3)}, true, false), "AREA 100/1 2:100/2 3\n");
  EXPECT_EQ(format_list({addr(3, 10, 1), addr(1, 10, 2)}, false, false), "AREA 3:10/1 1:10/2\n");
  // Removed entries (net below 1) are skipped; the first written keeps its net.
  EXPECT_EQ(format_list({addr(1, 0, 0), addr(1, -1, 4), addr(1, 100, 1), addr(1, 0, 3), addr(1, 100, 2)}, true, false),
            "AREA 100/1 2\n");
  EXPECT_EQ(format_list({}, false, false), "AREA\n");
  EXPECT_EQ(format_list({addr(1, 0, 9)}, false, true), "AREA\n");
}

TEST_F(NodeListTest, EveryFormReadsBackToTheSameEntries) {
  // A mix of zones, nets and removed entries in an order that changes zone
  // and net often.
  std::vector<NodeAddress> entries;
  unsigned seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    int zone = 1 + static_cast<int>((seed >> 8) % 3);
    int net = static_cast<int>((seed >> 12) % 4) * 100 + (i % 7 == 0 ? 0 : 1);
    int node = static_cast<int>((seed >> 16) % 32768);
    entries.push_back(addr(zone, net, node));
  }
  std::vector<NodeAddress> kept;
  for (const NodeAddress& a : entries)
    if (a.net >= 1) kept.push_back(a);
  for (int form = 0; form < 3; ++form) {
    std::string text = format_list(entries, form == 1, form == 2);
    EXPECT_EQ(parse(std::string_view(text).substr(4)), kept) << "form " << form;
  }
}

// The lists of crashmail's configuration hold points: read with
// ListPoints::read, a point suffix is the point of the address before it,
// in every form the lists are written in; the lists of the areas files
// read the same text as before.
TEST_F(NodeListTest, PointsAreReadWhereTheyAreLinks) {
  const std::string text = "100/9.2 7 9.15 2:200/3.1 4\n";
  EXPECT_EQ(parse_node_list(c.run.settings, text, ListPoints::read),
            (std::vector<NodeAddress>{{1, 100, 9, 2}, {1, 100, 7}, {1, 100, 9, 15}, {2, 200, 3, 1}, {2, 200, 4}}));
  EXPECT_EQ(parse(text), (std::vector<NodeAddress>{addr(1, 100, 9), addr(1, 100, 7), addr(1, 100, 9), addr(2, 200, 3),
                                                   addr(2, 200, 4)}));
  const std::vector<NodeAddress> entries = {{1, 100, 9}, {1, 100, 9, 2}, {1, 100, 7}, {2, 200, 3, 1}, {2, 200, 4}};
  for (int form = 0; form < 3; ++form) {
    std::string written = format_list(entries, form == 1, form == 2);
    EXPECT_EQ(parse_node_list(c.run.settings, std::string_view(written).substr(4), ListPoints::read), entries)
        << written;
  }
  EXPECT_EQ(format_list(entries, true, false), "AREA 100/9 9.2 7 2:200/3.1 4\n");
}

TEST_F(NodeListTest, JunkTextEndsAndWhatItYieldsReadsBack) {
  // Random texts of digits, separators and stray characters: the parser
  // always ends, and what it stores formats and reads back unchanged.
  const char alphabet[] = "0123456789::://// \t\n.x-+";
  unsigned seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    std::vector<NodeAddress> entries = parse(text);
    std::vector<NodeAddress> kept;
    for (const NodeAddress& a : entries) {
      EXPECT_GE(a.node, 0) << text;
      if (a.net >= 1) kept.push_back(a);
    }
    std::string again = format_list(entries, round % 3 == 1, round % 3 == 2);
    ASSERT_EQ(parse(std::string_view(again).substr(4)), kept) << text;
  }
}

// ---- point mapping and own addresses -------------------------------------

// The node argument of the command-line modes: the forms of a node list
// that name one node, and nothing else.
TEST(ParseNodeArgument, TakesTheNodeListFormsThatNameANode) {
  Settings settings;
  settings.own_addresses = {addr(2, 250, 17)};
  const struct {
    const char* text;
    std::optional<NodeAddress> expected;
  } cases[] = {
      {"7", addr(2, 250, 7)},
      {"0", addr(2, 250, 0)},
      {"100/7", addr(2, 100, 7)},
      {"1:100/7", addr(1, 100, 7)},
      {"1:100/7.3", addr(1, 100, 7)},
      {"100/7.0", addr(2, 100, 7)},
      {"7.3", addr(2, 250, 7)},
      {"32767:32767/32767", addr(32767, 32767, 32767)},
      {"", std::nullopt},
      {"foo", std::nullopt},
      {"1:2/x", std::nullopt},
      {"2:240", std::nullopt},
      {"0:0/0", std::nullopt},
      {"0:100/7", std::nullopt},
      {"0/7", std::nullopt},
      {"-7", std::nullopt},
      {"100/7.", std::nullopt},
      {"100/7/8", std::nullopt},
      {"1:100/7 ", std::nullopt},
      {"32768", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_node_argument(settings, c.text), c.expected) << c.text;
  // With crashmail's configuration a point is a link: its point is kept.
  settings.crashmail_prefs = "crashmail.prefs";
  EXPECT_EQ(parse_node_argument(settings, "1:100/7.3"), (NodeAddress{1, 100, 7, 3}));
  EXPECT_EQ(parse_node_argument(settings, "7.3"), (NodeAddress{2, 250, 7, 3}));
  EXPECT_EQ(parse_node_argument(settings, "100/7"), addr(2, 100, 7));
}

TEST(MapPointSender, MapsPointsOfOwnAddressesIntoThePointNet) {
  struct Case {
    int pointnet;
    NodeAddress sender;
    int point;
    NodeAddress expected;
    int expected_point;
  };
  const Case cases[] = {
      {0, addr(1, 100, 5), 7, addr(1, 100, 5), 7},      // no pointnet: unchanged
      {999, addr(1, 100, 5), 0, addr(1, 100, 5), 0},    // no point: unchanged
      {999, addr(1, 100, 5), 7, addr(1, 999, 7), 7},    // main address
      {999, addr(2, 200, 1), 3, addr(2, 999, 3), 3},    // an AKA keeps its zone
      {999, addr(1, 100, 9), 7, addr(1, 100, 9), 0},    // another node's point: its boss, point cleared
      {999, addr(2, 100, 5), 7, addr(2, 100, 5), 0},    // zone counts
  };
  for (const Case& k : cases) {
    tagmind::Run run;
    run.settings.own_addresses = {addr(1, 100, 5), addr(2, 200, 1)};
    run.settings.pointnet = static_cast<std::int16_t>(k.pointnet);
    std::int16_t point = static_cast<std::int16_t>(k.point);
    EXPECT_EQ(map_point_sender(run.settings, k.sender, point), k.expected) << format_address(k.sender) << "." << k.point;
    EXPECT_EQ(point, k.expected_point);
  }
}

TEST(MapPointSender, APointIsALinkOfCrashmailsConfiguration) {
  tagmind::Run run;
  run.settings.own_addresses = {addr(1, 100, 5)};
  run.settings.pointnet = 999;  // does not apply
  run.settings.crashmail_prefs = "crashmail.prefs";
  const struct {
    NodeAddress sender;
    int point;
    NodeAddress expected;
    int expected_point;
  } cases[] = {
      {addr(1, 100, 9), 7, {1, 100, 9, 7}, 7},
      {addr(1, 100, 5), 3, {1, 100, 5, 3}, 3},
      {addr(1, 100, 9), 0, addr(1, 100, 9), 0},
      {addr(1, 100, 9), -2, addr(1, 100, 9), 0},  // no point is negative
  };
  for (const auto& k : cases) {
    std::int16_t point = static_cast<std::int16_t>(k.point);
    EXPECT_EQ(map_point_sender(run.settings, k.sender, point), k.expected)
        << format_address(k.sender) << "." << k.point;
    EXPECT_EQ(point, k.expected_point);
  }
}

TEST(IsOwnAddress, MatchesMainAddressAndAkas) {
  tagmind::Run run;
  EXPECT_FALSE(is_own_address(run.settings, addr(0, 0, 0)));
  run.settings.own_addresses = {addr(1, 100, 5), addr(2, 200, 1)};
  EXPECT_TRUE(is_own_address(run.settings, addr(1, 100, 5)));
  EXPECT_TRUE(is_own_address(run.settings, addr(2, 200, 1)));
  EXPECT_FALSE(is_own_address(run.settings, addr(1, 200, 1)));
  EXPECT_FALSE(is_own_address(run.settings, addr(1, 100, 6)));
}

// The address a message goes out from: the own address it answers, else the
// own address in the addressee's zone (the main address first), else the
// main address.
TEST(OriginAddress, ChoosesTheOwnAddressOfTheAddresseesNetwork) {
  Settings s;
  s.own_addresses = {addr(2, 240, 100), addr(21, 1, 150), addr(2, 241, 1), addr(21, 2, 5)};
  const struct {
    NodeAddress addressee;
    std::optional<NodeAddress> addressed_to;
    NodeAddress origin;
  } cases[] = {
      {addr(2, 250, 7), std::nullopt, addr(2, 240, 100)},  // the main address wins in its zone
      {addr(21, 3, 9), std::nullopt, addr(21, 1, 150)},    // the first AKA of the zone
      {addr(21, 3, 9), addr(21, 2, 5), addr(21, 2, 5)},    // the address the request was sent to
      {addr(2, 250, 7), addr(21, 2, 5), addr(21, 2, 5)},   // ... also across zones
      {addr(21, 3, 9), addr(21, 9, 9), addr(21, 1, 150)},  // not one of ours: by zone
      {addr(1, 100, 7), std::nullopt, addr(2, 240, 100)},  // no own address in the zone
  };
  for (const auto& c : cases)
    EXPECT_EQ(origin_address(s, c.addressee, c.addressed_to), c.origin) << format_address(c.addressee);
  s.own_addresses = {addr(2, 240, 100)};
  EXPECT_EQ(origin_address(s, addr(21, 3, 9)), addr(2, 240, 100));
}

}  // namespace
}  // namespace tagmind
