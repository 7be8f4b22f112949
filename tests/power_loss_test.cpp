// Power loss at every point of an EC run, and after a second power loss
// during the next run's recovery: every state a power loss can leave on disk
// is laid out in the system's directory, and the next run must end exactly
// where an uninterrupted run ends.
//
// What reaches the disk is modelled from the run's file operations, as the
// host layer's trace gives them (TAGMIND_TRACE). Each operation changes the
// tree that programs see at once, but reaches the disk only once it is made
// durable: the bytes of a file (a write, a truncation) by an fsync of that
// file, a change of names (a create, rename, link, unlink, mkdir) by an fsync
// of a directory it changes, everything by a syncfs. A power loss keeps what
// was durable, and of what was still pending: the first few name changes
// (journaling file systems commit them in order), with none or all of the
// pending bytes; all but one piece of the pending bytes (write-back keeps no
// order); or what was pending before a write, with that write torn (only its
// first half on disk). States are told apart by their names, bytes and hard
// links; each is run once, laid out with the modification times the files
// of the system had (the inode numbers cannot be laid out again, so a run
// must not depend on them across a power loss). The system lies on a RAM file system where there
// is one (/dev/shm): the model decides what is durable, and the runs do not
// wait for a disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/record_fields.h"
#include "support/test_support.h"

namespace tagmind::test {
namespace {

namespace fs = std::filesystem;

using Inode = int;

// A file system as the model sees it: paths relative to the system's
// directory.
struct Tree {
  std::map<std::string, Inode> files;  // names of regular files
  std::set<std::string> directories;
  std::map<Inode, std::string> bytes;  // by file, so that hard links share them
  // The modification times of the files that were there before the run,
  // which a power loss does not change: a run checks a file it replaces by
  // its size and modification time.
  std::map<Inode, struct timespec> modified;
};

// The files of the tree with their bytes, and its directories and hard links,
// in one text: equal texts, equal trees.
std::string tree_key(const Tree& tree) {
  std::string key;
  for (const std::string& d : tree.directories) key += "D " + d + "\n";
  std::map<Inode, int> first_name;  // the hard links: the number of the first name of each file
  int n = 0;
  for (const auto& [path, inode] : tree.files) {
    auto [link, fresh] = first_name.emplace(inode, n++);
    auto bytes = tree.bytes.find(inode);
    key += "F " + path + " " + std::to_string(link->second) + " " + std::to_string(fresh) + " " +
           encode_bytes(bytes == tree.bytes.end() ? std::string() : bytes->second) + "\n";
  }
  return key;
}

// The names of what differs between two trees.
std::string differences(const Tree& a, const Tree& b) {
  std::string out;
  auto content = [](const Tree& t, const std::string& path) {
    auto bytes = t.bytes.find(t.files.at(path));
    return bytes == t.bytes.end() ? std::string() : bytes->second;
  };
  for (const auto& [path, inode] : a.files)
    if (!b.files.count(path) || content(a, path) != content(b, path)) out += path + " ";
  for (const auto& [path, inode] : b.files)
    if (!a.files.count(path)) out += path + "(new) ";
  for (const std::string& d : a.directories)
    if (!b.directories.count(d)) out += d + "/ ";
  for (const std::string& d : b.directories)
    if (!a.directories.count(d)) out += d + "/(new) ";
  return out;
}

// What the comparisons leave out: every run adds to the log and keeps the
// lock file.
bool left_out(const std::string& relative) { return relative == "Tagmind.Log" || relative == "tagmind.lck"; }

Tree read_tree(const std::string& root) {
  Tree tree;
  std::map<ino_t, Inode> inodes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (left_out(relative)) continue;
    if (entry.is_directory()) {
      tree.directories.insert(relative);
      continue;
    }
    struct stat st;
    ::lstat(entry.path().c_str(), &st);
    auto [inode, fresh] = inodes.emplace(st.st_ino, static_cast<Inode>(inodes.size() + 1));
    tree.files[relative] = inode->second;
    if (!fresh) continue;
    tree.bytes[inode->second] = read_file(entry.path().string());
    tree.modified[inode->second] = st.st_mtim;
  }
  return tree;
}

std::string parent_of(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Lays tree out in root, in place of what is there: a name whose directory
// did not reach the disk is lost with it; hard links stay links.
void lay_out(const Tree& tree, const std::string& root) {
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  auto reachable = [&](const std::string& path) {
    for (std::string d = parent_of(path); !d.empty(); d = parent_of(d))
      if (!tree.directories.count(d)) return false;
    return true;
  };
  for (const std::string& d : tree.directories)
    if (reachable(d)) fs::create_directory(root + "/" + d);
  std::map<Inode, std::string> written;
  for (const auto& [path, inode] : tree.files) {
    if (!reachable(path)) continue;
    const std::string host = root + "/" + path;
    if (auto first = written.find(inode); first != written.end()) {
      fs::create_hard_link(first->second, host);
      continue;
    }
    auto bytes = tree.bytes.find(inode);
    write_file(host, bytes == tree.bytes.end() ? std::string() : bytes->second);
    written.emplace(inode, host);
    if (auto modified = tree.modified.find(inode); modified != tree.modified.end()) {
      const struct timespec times[2] = {modified->second, modified->second};
      ::utimensat(AT_FDCWD, host.c_str(), times, 0);
    }
  }
}

// One edit of the tree; a change is one or more edits that reach the disk
// together.
struct Edit {
  enum class Kind { name, unname, directory, write, truncate };
  Kind kind = Kind::name;
  std::string path;  // name, unname, directory
  Inode inode = 0;   // name, write, truncate
  std::int64_t offset = 0;  // write: where; truncate: the new size
  std::string bytes;        // write
};

Edit name(const std::string& path, Inode inode) { return Edit{Edit::Kind::name, path, inode, 0, {}}; }
Edit unname(const std::string& path) { return Edit{Edit::Kind::unname, path, 0, 0, {}}; }
Edit directory(const std::string& path) { return Edit{Edit::Kind::directory, path, 0, 0, {}}; }
Edit write_at(std::int64_t offset, std::string bytes) { return Edit{Edit::Kind::write, {}, 0, offset, std::move(bytes)}; }
Edit truncate_to(std::int64_t size) { return Edit{Edit::Kind::truncate, {}, 0, size, {}}; }

void apply(Tree& tree, const Edit& edit) {
  switch (edit.kind) {
    case Edit::Kind::name:
      tree.files[edit.path] = edit.inode;
      break;
    case Edit::Kind::unname:
      tree.files.erase(edit.path);
      break;
    case Edit::Kind::directory:
      tree.directories.insert(edit.path);
      break;
    case Edit::Kind::write: {
      std::string& bytes = tree.bytes[edit.inode];
      const auto end = static_cast<std::size_t>(edit.offset) + edit.bytes.size();
      if (bytes.size() < end) bytes.resize(end, '\0');
      bytes.replace(static_cast<std::size_t>(edit.offset), edit.bytes.size(), edit.bytes);
      break;
    }
    case Edit::Kind::truncate:
      tree.bytes[edit.inode].resize(static_cast<std::size_t>(edit.offset), '\0');
      break;
  }
}

struct Change {
  std::set<std::string> directories;  // a change of names: the directories whose entries it changes
  Inode inode = 0;                    // a change of bytes: the file's
  std::vector<Edit> edits;
};

// The disk under one run: what is durable, and the changes still pending.
class Disk {
 public:
  Disk(const Tree& tree, std::string root) : durable_(tree), now_(tree), root_(std::move(root)) {
    for (const auto& [path, inode] : tree.files) next_inode_ = std::max(next_inode_, inode + 1);
  }

  // The changes of one traced operation.
  void apply_operation(const TracedOperation& op) {
    if (op.result != "ok") return;
    std::optional<std::string> path = relative(op.path);
    if (!path || left_out(*path)) return;
    auto second_path = [&] { return relative(*decode_path(op.fields.at(0))).value(); };
    if (op.kind == "open") {
      const std::string& flags = op.fields.at(0);
      if (flags.find('c') != std::string::npos && !now_.files.count(*path)) {
        const Inode inode = next_inode_++;
        now_.bytes[inode];
        durable_.bytes[inode];
        change({{parent_of(*path)}, 0, {name(*path, inode)}});
      } else if (flags.find('t') != std::string::npos) {
        change_bytes(*path, truncate_to(0));
      }
    } else if (op.kind == "write") {
      change_bytes(*path, write_at(std::stoll(op.fields.at(0)), *decode_bytes(op.fields.at(1))));
    } else if (op.kind == "truncate") {
      change_bytes(*path, truncate_to(std::stoll(op.fields.at(0))));
    } else if (op.kind == "rename" || op.kind == "rename_no_replace") {
      const std::string to = second_path();
      const Inode inode = now_.files.at(*path);
      change({{parent_of(*path), parent_of(to)}, 0, {unname(*path), name(to, inode)}});
    } else if (op.kind == "exchange") {
      const std::string other = second_path();
      const Inode a = now_.files.at(*path), b = now_.files.at(other);
      change({{parent_of(*path), parent_of(other)}, 0, {name(*path, b), name(other, a)}});
    } else if (op.kind == "link") {
      const std::string to = second_path();
      change({{parent_of(to)}, 0, {name(to, now_.files.at(*path))}});
    } else if (op.kind == "unlink") {
      change({{parent_of(*path)}, 0, {unname(*path)}});
    } else if (op.kind == "mkdir") {
      change({{parent_of(*path)}, 0, {directory(*path)}});
    } else if (op.kind == "fsync") {
      if (path->empty() || now_.directories.count(*path)) {
        make_durable([&](const Change& c) { return c.directories.count(*path) > 0; });
      } else {
        const Inode inode = now_.files.at(*path);
        make_durable([&](const Change& c) { return c.directories.empty() && c.inode == inode; });
      }
    } else if (op.kind == "syncfs") {
      make_durable([](const Change&) { return true; });
    }
  }

  // The trees that a power loss now can leave. Names reach the disk in the
  // order the run changed them (the journaling file systems that Linux runs
  // on commit their metadata in order): any first few of the pending name
  // changes, with none or all of the pending bytes. Bytes are written back
  // in any order: all of them but one, with every name change; and a write
  // cut short by the loss: what was pending before it, and its first half.
  std::vector<Tree> power_loss_states() const {
    std::vector<Tree> states;
    auto with = [&](auto keep) {
      Tree tree = durable_;
      for (std::size_t i = 0; i < pending_.size(); ++i)
        if (keep(i))
          for (const Edit& edit : pending_[i].edits) apply(tree, edit);
      return tree;
    };
    auto is_name = [&](std::size_t i) { return !pending_[i].directories.empty(); };
    for (std::size_t end = 0; end <= pending_.size(); ++end) {
      if (end > 0 && !is_name(end - 1)) continue;  // a new count of name changes only
      for (bool bytes : {false, true})
        states.push_back(with([&](std::size_t i) { return is_name(i) ? i < end : bytes; }));
    }
    for (std::size_t lost = 0; lost < pending_.size(); ++lost) {
      if (is_name(lost)) continue;
      states.push_back(with([&](std::size_t i) { return i != lost; }));
      const Edit& cut = pending_[lost].edits.front();
      if (cut.kind != Edit::Kind::write || cut.bytes.size() < 2) continue;
      Tree tree = with([&](std::size_t i) { return i < lost; });
      Edit half = cut;
      half.bytes.resize(half.bytes.size() / 2);
      apply(tree, half);
      states.push_back(std::move(tree));
    }
    return states;
  }

 private:
  std::optional<std::string> relative(const std::string& path) const {
    if (path == root_) return std::string();
    if (path.starts_with(root_ + "/")) return path.substr(root_.size() + 1);
    if (!path.empty() && path[0] != '/') return path;  // the run's directory is root
    return std::nullopt;
  }
  void change(Change c) {
    for (const Edit& edit : c.edits) apply(now_, edit);
    pending_.push_back(std::move(c));
  }
  void change_bytes(const std::string& path, Edit edit) {
    edit.inode = now_.files.at(path);
    change({{}, edit.inode, {edit}});
  }
  template <typename Covered>
  void make_durable(Covered covered) {
    std::vector<Change> still;
    for (Change& c : pending_) {
      if (covered(c)) {
        for (const Edit& edit : c.edits) apply(durable_, edit);
      } else {
        still.push_back(std::move(c));
      }
    }
    pending_ = std::move(still);
  }

  Tree durable_;
  Tree now_;
  std::vector<Change> pending_;
  std::string root_;
  Inode next_inode_ = 1;
};

// The states a power loss can leave at any point of a run from start, whose
// operations trace gives, by their key.
void add_power_loss_states(const Tree& start, const std::string& root, const std::vector<TracedOperation>& trace,
                           std::map<std::string, Tree>& states) {
  Disk disk(start, root);
  for (const TracedOperation& op : trace) {
    for (Tree& state : disk.power_loss_states()) states.emplace(tree_key(state), std::move(state));
    disk.apply_operation(op);
  }
  for (Tree& state : disk.power_loss_states()) states.emplace(tree_key(state), std::move(state));
}

MessageHeader request_header_from(const std::string& from, NetNode orig, const std::string& subject) {
  MessageHeader h = header_between(from, "Tagmind", subject, orig, {100, 5});
  h.date = "05 Mar 26  21:00:00";
  h.attribute = kAttrPrivate;
  return h;
}

// A QuickBBS system (areas numbered as boards) whose rescans go to the
// tosser's rescan list, with a que: one request subscribes with a rescan
// (a line appended to Rescan.Lst), unsubscribes and has a tag forwarded to
// the uplink (the que grows); another node's que entry has arrived (a notice,
// a subscription and its rescan); the answered requests are kept and marked
// received (a header written into each); every reply has a SysOp copy.
struct QuickSystem {
  QuickSystem() {
    write_file(dir / "Tagmind.Ctl", crlf("address 1:100/5\n"
                                          "netmail Netmail\n"
                                          "systemtype q\n"
                                          "areasfile Areas.Bbs\n"
                                          "quickbbsrescanlist Rescan.Lst\n"
                                          "logfile Tagmind.Log\n"
                                          "password 1:100/7 secret\n"
                                          "password 1:100/8 other\n"
                                          "alertnode 1:100/9\n"
                                          "saveprocessedmsgs\n"
                                          "forward_que Que.Txt\n"
                                          "forward_list Fwd.Lst text 1:100/1 uplinkpw\n"));
    write_file(dir / "Areas.Bbs", "; Boards of 1:100/5\r\n"
                                  "1 ONE.ECHO 100/1 100/8\r\n"
                                  "2 TWO.ECHO 100/1 100/7 100/8\r\n"
                                  "3 ARRIVED.ECHO 100/1\r\n"
                                  "4 PROBE.ECHO 100/1\r\n");
    write_file(dir / "Rescan.Lst", "FASTFWD A 1 9 EARLIER.ECHO 100/3\r\n");
    write_file(dir / "Que.Txt", ";\r\n;  Format:  <requesting node> <requested from node> <areaname> <date>\r\n;\r\n"
                                "1:100/8 1:100/1 ARRIVED.ECHO 1/2/2026\r\n"
                                "1:100/7 1:100/1 OLD.ECHO 1/2/2026\r\n");
    write_file(dir / "Fwd.Lst", "FAR.ECHO Offered by the uplink\r\n");
    write_file(dir / "Netmail/2.msg", message_bytes(request_header_from("Joe Node", {100, 7}, "secret"),
                                                    std::string("ONE.ECHO,R\r-TWO.ECHO\rFAR.ECHO\r\0", 31)));
    write_file(dir / "Netmail/3.msg", message_bytes(request_header_from("Ann Node", {100, 8}, "other"),
                                                    std::string("PROBE.ECHO,R\r\0", 14)));
  }
  ProgramResult ec(const std::map<std::string, std::string>& env = {}) { return run_tagmind({"EC"}, dir.path(), env); }
  TempDir dir;
};

// Lays each state out, lets the next run end it, and counts those that end
// elsewhere than expected, by the files in which they differ (examples).
int count_violations(const std::map<std::string, Tree>& states, QuickSystem& s, const Tree& expected,
                     std::map<std::string, int>& examples) {
  int violations = 0;
  for (const auto& [key, state] : states) {
    lay_out(state, s.dir.path());
    ProgramResult next = s.ec();
    const Tree after = read_tree(s.dir.path());
    if (tree_key(after) == tree_key(expected) && next.exit_code != 3) continue;
    ++violations;
    ++examples["exit code " + std::to_string(next.exit_code) + ", differs in " + differences(after, expected)];
  }
  return violations;
}

std::string listed(const std::map<std::string, int>& examples) {
  std::string out;
  for (const auto& [what, count] : examples) out += "\n" + std::to_string(count) + " x " + what;
  return out;
}

// The system's EC run, traced, where it ends, and the states that one power
// loss anywhere in it can leave.
struct TracedRun {
  TracedRun() {
    initial = read_tree(s.dir.path());
    ProgramResult first = s.ec({{"TAGMIND_TRACE", traces / "run"}});
    EXPECT_EQ(first.exit_code, 1) << first.output;
    expected = read_tree(s.dir.path());
    EXPECT_NE(read_file(s.dir / "Rescan.Lst").find("FASTFWD A 1 4 PROBE.ECHO 100/8\r\n"), std::string::npos);
    add_power_loss_states(initial, s.dir.path(), read_trace(traces / "run"), one_loss);
  }
  TempDirsInMemory ram;
  QuickSystem s;
  TempDir traces;
  Tree initial, expected;
  std::map<std::string, Tree> one_loss;
};

TEST(PowerLoss, EveryStateAfterOneLossEndsAsAnUninterruptedRun) {
  TracedRun run;
  std::map<std::string, int> examples;
  const int violations = count_violations(run.one_loss, run.s, run.expected, examples);
  std::cout << "power loss: " << run.one_loss.size() << " states after one loss, " << violations
            << " ending elsewhere\n";
  EXPECT_EQ(violations, 0) << listed(examples);
}

// A second power loss anywhere in the next run, after a sample of the first:
// the states in which the journal reached the disk (the next run finishes the
// commit from it), and a few others.
TEST(PowerLoss, StatesAfterASecondLossInTheNextRunEndAsAnUninterruptedRun) {
  TracedRun run;
  std::vector<const Tree*> sample;
  int journals = 0, others = 0;
  for (const auto& [key, state] : run.one_loss) {
    const bool journal = state.files.count("tagmind.jnl") > 0;
    if (journal ? journals++ % 3 == 0 : others++ % 40 == 0) sample.push_back(&state);
  }
  const std::string root = run.s.dir.path();
  std::map<std::string, Tree> two_losses;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    lay_out(*sample[i], root);
    const std::string trace = run.traces / ("next-" + std::to_string(i));
    run.s.ec({{"TAGMIND_TRACE", trace}});
    add_power_loss_states(*sample[i], root, read_trace(trace), two_losses);
  }
  for (const auto& [key, state] : run.one_loss) two_losses.erase(key);
  std::map<std::string, int> examples;
  const int violations = count_violations(two_losses, run.s, run.expected, examples);
  std::cout << "power loss: " << two_losses.size() << " states after a second loss in the next run (from "
            << sample.size() << " states of the first), " << violations << " ending elsewhere\n";
  EXPECT_EQ(violations, 0) << listed(examples);
}

// Another program appends a line of its own to the rescan list while the
// run is held at the swap, before the run's own append: that line is never
// written over; the run's rescan line is not made, the log says so, and the
// run ends with exit code 3 (its other changes are made).
TEST(Appends, ALineAnotherProgramAppendsInsideTheCommitIsKeptAndTheRunFails) {
  QuickSystem s;
  TempDir seam;
  RunningProgram run = start_tagmind({"EC"}, s.dir.path(), {{"TAGMIND_HOLD_AT_SWAP", seam / "release"}});
  ASSERT_TRUE(run.wait_for_output("Holding at the swap of", std::chrono::seconds(30))) << run.output;
  const std::string rescans = read_file(s.dir / "Rescan.Lst") + "MINE\r\n";
  write_file(s.dir / "Rescan.Lst", rescans);
  write_file(seam / "release", "");
  ProgramResult r = run.finish();
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_EQ(read_file(s.dir / "Rescan.Lst"), rescans);
  const std::string log = read_file(s.dir / "Tagmind.Log");
  EXPECT_NE(log.find("Rescan.Lst' changed before the lines for it were appended\r\n"), std::string::npos) << log;
  EXPECT_NE(read_file(s.dir / "Areas.Bbs").find("1 ONE.ECHO 100/1 100/8 100/7\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tagmind::test
