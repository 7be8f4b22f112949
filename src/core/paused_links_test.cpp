#include "core/paused_links.h"

#include <gtest/gtest.h>

namespace tagmind {
namespace {

// The state file read and written back: a link's areas in their order, each
// once; comments and lines that name no link kept; tags compared without
// regard to case.
TEST(PausedLinks, TheStateFileReadAndWritten) {
  const std::string text =
      "; Links paused by %PAUSE, each with the areas %RESUME gives back\n"
      "; the SysOp's note\n"
      "2:240/7 FIDO.TEST fido.chat FIDO.TEST\n"
      "\n"
      "not an address\n"
      "2:240/8\n";
  PausedLinks table = PausedLinks::from_text(text);
  ASSERT_EQ(table.links().size(), 2u);
  PausedLink* link = table.find(NodeAddress{2, 240, 7});
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->tags, (std::vector<std::string>{"FIDO.TEST", "fido.chat"}));
  EXPECT_TRUE(link->keeps("FIDO.CHAT"));
  EXPECT_FALSE(link->keep("Fido.Test"));
  EXPECT_TRUE(link->drop("FIDO.CHAT"));
  EXPECT_FALSE(link->drop("FIDO.CHAT"));
  EXPECT_EQ(table.find(NodeAddress{2, 240, 9}), nullptr);
  table.remove(NodeAddress{2, 240, 8});
  table.add(PausedLink{NodeAddress{1, 100, 3}, {"LOCAL.ABC"}});
  EXPECT_EQ(table.text(),
            "; Links paused by %PAUSE, each with the areas %RESUME gives back\n"
            "; the SysOp's note\n"
            "not an address\n"
            "2:240/7 FIDO.TEST\n"
            "1:100/3 LOCAL.ABC\n");
  EXPECT_EQ(PausedLinks::from_text(table.text()).text(), table.text());
}

}  // namespace
}  // namespace tagmind
