/*
 * Checks how an area line is split into storage field, tag and node list, and how that list is
 * edited, searched, sorted and written back. Most edits run through a fixture that puts one line
 * into a fresh area table, applies the edits one at a time and takes the resulting text. That text
 * is then loaded into a second table with the same settings, and the lists kept after the edits
 * must equal those read from it. Expected texts thus pin the written form, while the second
 * reading pins the state held in memory. The settings belong to the fixture, so a table-driven
 * test sets the ones it varies before each edit.
 */
#include "areas/node_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "areas/area_table.h"
#include "config/node_address.h"
#include "config/node_address.h"
#include "support/test_support.h"

namespace tagmind {
namespace {

using test::CapturedRun;

TEST(LocateNodeList, FindsStorageTagAndListForEachSystemType) {
  struct Case {
    SystemType type;
    std::string line;
    std::string storage;  // "-" for none
    std::string tag;
    std::string nodes;  // the rest of the line from the node-list start
  };
  // The rows cover a '#' before the storage field, a '#' between tag and list, and tabs as
  // separators; the list position lies behind such a '#'. A missing list gives either the closing
  // newline or the very end of the line.
  const std::vector<Case> cases = {
      {SystemType::C, "C:\\Echo\\Test TEST 100/9 100/3\n", "C:\\Echo\\Test", "TEST", "100/9 100/3\n"},
      {SystemType::C, "#C:\\Echo\\Test TEST # 100/1\n", "C:\\Echo\\Test", "TEST", "100/1\n"},
      {SystemType::C, "  # C:\\Echo\\Test\tTEST\t#\t100/1\n", "C:\\Echo\\Test", "TEST", "100/1\n"},
      {SystemType::C, "C:\\Echo\\Test TEST\n", "C:\\Echo\\Test", "TEST", "\n"},
      {SystemType::C, "C:\\Echo\\Test TEST", "C:\\Echo\\Test", "TEST", ""},
      {SystemType::QM, "#C:\\Echo\\Test TEST 100/1\n", "C:\\Echo\\Test", "TEST", "100/1\n"},
      {SystemType::Q, "12 TEST 100/1\n", "-", "TEST", "100/1\n"},
      {SystemType::O, "99 C:\\Echo\\Test TEST 100/1\n", "C:\\Echo\\Test", "TEST", "100/1\n"},
      {SystemType::O, "99 C:\\Echo\\Test TEST # 100/1 100/2\n", "C:\\Echo\\Test", "TEST", "100/1 100/2\n"},
  };
  for (const Case& c : cases) {
    NodeListPosition at = locate_node_list(c.line, c.type);
    std::string storage = at.storage ? std::string(word_at(c.line, *at.storage)) : "-";
    EXPECT_EQ(storage, c.storage) << c.line;
    EXPECT_EQ(word_at(c.line, at.tag), c.tag) << c.line;
    // For a line that ends with its tag, at.nodes equals the line's length. substr accepts that
    // and gives ""; one position further it would throw.
    EXPECT_EQ(c.line.substr(at.nodes), c.nodes) << c.line;
  }
  EXPECT_EQ(word_at("abc", 3), "");
}

// One node-list edit on an area line, as a command makes it.
struct Edit {
  bool add;  // false: remove
  NodeAddress address;
};

class NodeListEditTest : public ::testing::Test {
 protected:
  // The main address supplies what a short word leaves out: with 1:100/5, "7" reads as 1:100/7 and
  // "200/1" as 1:200/1. The expected texts of the tests below rest on this zone and net.
  void SetUp() override { c.run.settings.own_addresses = {NodeAddress{1, 100, 5}}; }

  // The line as the rewrite writes it after the edits, one command each.
  std::string edit(const std::string& line, const std::vector<Edit>& edits) {
    c.run.areas = make_owned<AreaTable>();
    // The tag is given here and not taken from the line, so the tag check below holds for the long
    // lines too, whose text says LONG.
    c.run.areas->push_back(AreaLine{line, "TEST", 1});
    for (const Edit& e : edits) {
      if (e.add) {
        c.run.areas->add_node_to_list(c.run.settings, 0, e.address);
      } else {
        // The index is looked up anew for each removal because an earlier edit may have moved the
        // entries. For 100/1 100/2 100/1 100/3 the search for 100/1 gives 2, the later occurrence.
        std::optional<std::size_t> index = find_node_in_list(c.run.areas->lists(c.run.settings, 0).nodes, e.address);
        // The fatal ASSERT macros work only in functions returning void, so this one goes on after
        // a failure and the next line must test the index before using it.
        EXPECT_TRUE(index) << format_address(e.address) << " not in " << line;
        if (index) c.run.areas->remove_node_from_list(c.run.settings, 0, *index);
      }
    }
    std::string written;
    c.run.areas->append_line_as_written(c.run.settings, 0, written);
    EXPECT_EQ((*c.run.areas)[0].tag, "TEST");  // the tag is not touched

    // The lists kept with the line are the ones its new text reads back to.
    CapturedRun fresh;
    // The settings have to match before the second reading, since the zone and net for short words
    // come from them.
    fresh.run.settings = c.run.settings;
    fresh.run.areas->push_back(AreaLine{written, "TEST", 1});
    const LineLists& kept = c.run.areas->lists(c.run.settings, 0);
    const LineLists& reread = fresh.run.areas->lists(fresh.run.settings, 0);
    EXPECT_EQ(kept.nodes, reread.nodes) << line;
    EXPECT_EQ(kept.listing_apart(), reread.listing_apart()) << line;
    EXPECT_EQ(kept.listing, reread.listing) << line;
    EXPECT_EQ(kept.tag_at, reread.tag_at) << line;
    EXPECT_EQ(kept.storage_at, reread.storage_at) << line;
    return written;
  }

  CapturedRun c;
};

TEST_F(NodeListEditTest, EditsWriteTheWholeListBackInTheConfiguredForm) {
  struct Case {
    const char* what;
    SystemType type;
    bool sortnodes, shortform, longform;
    std::string line;
    std::vector<Edit> edits;
    std::string expected;
  };
  const NodeAddress n1{1, 100, 1}, n2{1, 100, 2}, n3{1, 100, 3}, n9{1, 100, 9};
  // In the default form the zone is written only where it changes: after 2:5/6 the new node needs
  // its zone again and becomes 1:100/2. The last row shows that the other entries are in order
  // before the feed's place is filled: without 100/9 they are 100/3 100/7, so 100/3 becomes the
  // feed, and 100/1 is then sorted in behind it.
  const std::vector<Case> cases = {
      {"sortnodes keeps the feed first", SystemType::C, true, false, false, "C:\\Echo\\Test TEST 100/9 100/3 100/5\n",
       {{true, n1}}, "C:\\Echo\\Test TEST 100/9 100/1 100/3 100/5\n"},
      {"without sortnodes the node comes last", SystemType::C, false, false, false,
       "C:\\Echo\\Test TEST 100/9 100/3 100/5\n", {{true, n1}}, "C:\\Echo\\Test TEST 100/9 100/3 100/5 100/1\n"},
      {"removing the only node", SystemType::C, false, false, false, "C:\\Echo\\Test TEST 100/9\n", {{false, n9}},
       "C:\\Echo\\Test TEST\n"},
      {"adding after a bare tag", SystemType::C, false, false, false, "C:\\Echo\\Test TEST\n", {{true, n1}},
       "C:\\Echo\\Test TEST 100/1\n"},
      {"adding after a bare tag without newline", SystemType::C, false, false, false, "C:\\Echo\\Test TEST",
       {{true, n1}}, "C:\\Echo\\Test TEST 100/1\n"},
      {"removing the feed", SystemType::C, false, false, false, "C:\\Echo\\Test TEST 100/9 100/3 100/5\n",
       {{false, n9}}, "C:\\Echo\\Test TEST 100/3 100/5\n"},
      {"a node listed twice loses its later occurrence", SystemType::C, false, false, false,
       "C:\\Echo\\Test TEST 100/1 100/2 100/1 100/3\n", {{false, n1}}, "C:\\Echo\\Test TEST 100/1 100/2 100/3\n"},
      {"default form", SystemType::C, false, false, false, "C:\\Echo\\Test TEST 1:100/1 1:100/2\n", {{true, n3}},
       "C:\\Echo\\Test TEST 100/1 100/2 100/3\n"},
      {"shortform", SystemType::C, false, true, false, "C:\\Echo\\Test TEST 1:100/1 1:100/2\n", {{true, n3}},
       "C:\\Echo\\Test TEST 100/1 2 3\n"},
      {"longform", SystemType::C, false, false, true, "C:\\Echo\\Test TEST 100/1 2\n", {{true, n3}},
       "C:\\Echo\\Test TEST 1:100/1 1:100/2 1:100/3\n"},
      {"sortnodes with removed entries and another zone", SystemType::C, true, false, false,
       "C:\\Echo\\Test TEST 100/9 100/7 100/3\n", {{false, {1, 100, 7}}, {true, {2, 200, 1}}, {true, n1}},
       "C:\\Echo\\Test TEST 100/9 100/1 100/3 2:200/1\n"},
      {"tabs before the list", SystemType::C, false, false, false, "C:\\Echo\\Test\tTEST\t100/1\n", {{true, n2}},
       "C:\\Echo\\Test\tTEST 100/1 100/2\n"},
      {"QM", SystemType::QM, false, false, false, "#C:\\Echo\\Test TEST 100/1\n", {{false, n1}},
       "#C:\\Echo\\Test TEST\n"},
      {"Q", SystemType::Q, false, false, false, "12 TEST 100/1\n", {{true, n2}}, "12 TEST 100/1 100/2\n"},
      {"a list right after the tag and a stray CR leaves the tag whole", SystemType::Q, false, false, false,
       "12 TEST\r100/1\n", {{true, n2}}, "12 TEST 100/1 100/2\n"},
      {"O keeps its '#'", SystemType::O, false, false, false, "99 C:\\Echo\\Test TEST # 100/1\n", {{true, n2}},
       "99 C:\\Echo\\Test TEST # 100/1 100/2\n"},
      {"O", SystemType::O, true, false, false, "99 C:\\Echo\\Test TEST 100/1 100/3\n", {{true, n2}},
       "99 C:\\Echo\\Test TEST 100/1 100/2 100/3\n"},
      {"an address with a sign is written, and the list read back, at once", SystemType::C, true, false, false,
       "C:\\Echo\\Test TEST 100/9 100/3\n", {{true, n2}, {true, {1, 100, -5}}, {true, n1}},
       "C:\\Echo\\Test TEST 100/9 100/1 100/2 100/3\n"},
      {"words that name no address go at the first edit", SystemType::C, false, false, false,
       "C:\\Echo\\Test TEST 100/9 abc 0/4 7 2:5/6\n", {{true, n2}}, "C:\\Echo\\Test TEST 100/9 2:5/6 1:100/2\n"},
      {"the feed removed from an unsorted list: the next entry is the feed", SystemType::C, true, false, false,
       "C:\\Echo\\Test TEST 100/9 100/7 100/3\n", {{false, n9}, {true, n1}},
       "C:\\Echo\\Test TEST 100/3 100/1 100/7\n"},
  };
  for (const Case& k : cases) {
    // All four settings are assigned for each row, since a value left from the row before would
    // change the expected text.
    c.run.settings.systemtype = k.type;
    c.run.settings.sortnodes = k.sortnodes;
    c.run.settings.shortform = k.shortform;
    c.run.settings.longform = k.longform;
    EXPECT_EQ(edit(k.line, k.edits), k.expected) << k.what;
  }
}

TEST_F(NodeListEditTest, FindNodeLooksForEveryField) {
  const std::vector<NodeAddress> nodes =
      parse_node_list(c.run.settings, "100/1 2:100/1 100/2 1:100/1.4\n", ListPoints::read);
  ASSERT_EQ(nodes.size(), 4u);
  // The two 100/1 entries differ only in zone, so a search that skipped the zone would go wrong
  // here.
  EXPECT_EQ(find_node_in_list(nodes, {2, 100, 1}), 1u);
  // The search runs from the end and meets 1:100/1.4 first; its point 4 differs from 0, so it is
  // passed over and index 0 is found.
  EXPECT_EQ(find_node_in_list(nodes, {1, 100, 1}), 0u);
  EXPECT_EQ(find_node_in_list(nodes, {1, 101, 1}), std::nullopt);
  EXPECT_EQ(find_node_in_list(nodes, {1, 100, 1, 4}), 3u);
  EXPECT_EQ(find_node_in_list(nodes, {1, 100, 2, 4}), std::nullopt);
}

// A listing reads a point suffix as the commands do: the point of the
// address on crashmail's lists, nothing on the areas files'.
TEST_F(NodeListEditTest, AListingReadsPointsWhereTheyAreLinks) {
  const std::string list = "100/9.2 7 2:200/3.1 4\n";
  auto packed = [](std::vector<NodeAddress> nodes) {
    std::vector<std::uint64_t> words;
    for (const NodeAddress& a : nodes) words.push_back(packed_address(a));
    return words;
  };
  EXPECT_EQ(listing_words(c.run.settings, list, ListPoints::read),
            packed({{1, 100, 9, 2}, {1, 100, 7}, {2, 200, 3, 1}, {2, 200, 4}}));
  // Without ListPoints::read the suffixes drop out, yet the words still count: 2:200/3.1 sets zone
  // 2 and net 200, which the following 4 takes over.
  EXPECT_EQ(listing_words(c.run.settings, list), packed({{1, 100, 9}, {1, 100, 7}, {2, 200, 3}, {2, 200, 4}}));
}

TEST_F(NodeListEditTest, SortLeavesTheFeedAndPutsRemovedEntriesFirst) {
  // The first entry stays in front although its zone 5 is the highest. Numbers compare as signed,
  // so zone -1 comes before 0:0/0, and net decides before node: 1:1/9 precedes 1:2/3.
  std::vector<NodeAddress> nodes = {{5, 1, 1}, {1, 2, 3}, {0, 0, 0}, {1, 1, 9}, {-1, 1, 1}, {1, 1, 2}};
  sort_node_list(nodes);
  EXPECT_EQ(nodes, (std::vector<NodeAddress>{{5, 1, 1}, {-1, 1, 1}, {0, 0, 0}, {1, 1, 2}, {1, 1, 9}, {1, 2, 3}}));
}

TEST_F(NodeListEditTest, LongListsKeepEveryNode) {
  // Lists of more than 255 addresses, and lines of several thousand
  // characters, keep every node when the line is edited.
  c.run.settings.sortnodes = true;
  for (int size : {300, 700}) {
    std::string line = "C:\\Echo\\Long LONG";
    std::string expected = line;
    // Nodes are appended in falling order, so the sort has to turn round everything behind the
    // feed.
    for (int n = size; n >= 1; --n) line += " 1:1000/" + std::to_string(n);
    // Sorted, with the feed (1000/size) first, then 1000/1.. and the new node.
    expected += " 1000/" + std::to_string(size);
    for (int n = 1; n < size; ++n) expected += " 1000/" + std::to_string(n);
    expected += " 2:200/1\n";
    line += "\n";
    // Only the larger size makes a line this long: 700 entries give 7610 characters, 300 give
    // 3210.
    if (size == 700) {
      ASSERT_GT(line.size(), 5000u);
    }
    EXPECT_EQ(edit(line, {{true, {2, 200, 1}}}), expected) << size;
    // Node 1 stands last in the line, is removed and then sorted back in right behind the feed.
    // The result is the expected text without the other new node: the 9 characters cut off are "
    // 2:200/1" and the newline, which is put back.
    EXPECT_EQ(edit(line, {{false, {1, 1000, 1}}, {true, {1, 1000, 1}}}),
              expected.substr(0, expected.size() - 9) + "\n")
        << size;
  }
}

}  // namespace
}  // namespace tagmind
