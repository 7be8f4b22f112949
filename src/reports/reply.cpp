#include "reports/reply.h"

#include "core/fatal.h"
#include "core/log.h"
#include "netmail/message_numbers.h"

namespace tagmind {
namespace {

// The text of one reply message never grows beyond this many bytes, its
// ending (continuation line or totals, tear line, NUL) included.
constexpr std::size_t kReplyTextSize = 16384;
// Room kept free at the end of every reply part for its ending.
constexpr std::size_t kEndingRoom = 128;

constexpr std::string_view kContinuedFrom = "(...continued from previous message)\r\n\r\n";

// Where the reply goes. A point mapped into `pointnet` is one of our own
// points: its reply is addressed to the own node it belongs to (the one the
// reply goes out from) and the TOPT line picks the point out. Any other
// point keeps its boss's net and node, so the reply goes to that boss (never
// to ourselves), again with the TOPT line.
MessageRoute reply_route(const Settings& settings, const Requester& requester) {
  const NodeAddress& address = requester.address;
  MessageRoute route = route_to(settings, address, requester.addressed_to);
  std::int16_t pointnet = settings.pointnet;
  // (A point that is a link of crashmail's carries its point in its address
  // and is never mapped.)
  bool mapped_point = requester.point != 0 && address.point == 0 && pointnet != 0 && address.net == pointnet;
  if (mapped_point) route.addressee = NodeAddress{address.zone, route.origin.net, route.origin.node};
  route.point = requester.point;
  return route;
}

}  // namespace

void Reply::open() {
  route_ = reply_route(run_.settings, requester_);
  header_ = write_message_header(run_, tagmind_from_name(route_.origin), requester_.name,
                                 "Re: Node change requests", route_);

  if (!reply_.create(run_, run_.settings.netmail()))
    fatal_stop(run_, "!Warning: Open failed for output message" + reply_.failure().because());
  reply_.start(run_, header_, route_, KludgeEnd::crlf);
  written_ = 0;

  if (run_.settings.alertnode.net != 0) open_sysop_copy();
}

// The SysOp copy to `alertnode`, written into the scan directory in which
// the request was found. A copy that cannot be created is reported and left
// out; the reply goes on without it.
void Reply::open_sysop_copy() {
  const Settings& settings = run_.settings;
  const NodeAddress& origin = route_.origin;
  const NodeAddress& alert = settings.alertnode;
  const std::string& directory = requester_.directory < settings.scan_directories.size()
                                     ? settings.scan_directories[requester_.directory]
                                     : settings.netmail();
  // With the numbers used up, the copy is left out rather than the run
  // stopped with the reply half written.
  if (run_.messages.next > kHighestMessageNumber || !copy_.create(run_, directory)) {
    write_log(run_, "!Warning: Open failed for output message" + copy_.failure().because());
    return;
  }

  header_.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | settings.killsent);
  header_.dest_net = alert.net;
  header_.dest_node = alert.node;
  header_.to_name = "SysOp";
  header_.subject = format("Node change requests on %s", address_text(origin).c_str());

  copy_.start(run_, header_, MessageRoute{alert, origin}, KludgeEnd::crlf);
  copy_.write(format("\r\n   * Original to %s at %s.\r\n   * Forwarded to %s by Tagmind on %s.\r\n\r\n\r\n",
                     requester_.name.c_str(), address_text(requester_.address).c_str(), address_text(alert).c_str(),
                     address_text(origin).c_str()));
}

std::size_t Reply::capacity() const { return kReplyTextSize - kEndingRoom - run_.tear_line.size(); }

std::size_t Reply::room() const {
  std::size_t used = written_ + text.size();
  return used < capacity() ? capacity() - used : 0;
}

void Reply::append(std::string_view piece) {
  for (;;) {
    if (piece.size() <= room()) {
      text.append(piece);
      return;
    }
    if (piece.size() > capacity() - kContinuedFrom.size()) {
      std::size_t n = room();
      text.append(piece.substr(0, n));
      piece.remove_prefix(n);
    }
    next_part();
  }
}

void Reply::append_lines(std::string_view lines) {
  if (lines.size() <= room()) {
    text.append(lines);
    return;
  }
  while (!lines.empty()) {
    std::size_t end = lines.find("\r\n");
    end = end == std::string_view::npos ? lines.size() : end + 2;
    append(lines.substr(0, end));
    lines.remove_prefix(end);
  }
}

void Reply::flush() {
  reply_.write(text);
  if (copy_.is_open()) copy_.write(text);
  written_ += text.size();
  text.clear();
}

void Reply::next_part() {
  text += "\r\n(continued in next message...)\r\n";
  text += run_.tear_line;
  text += '\0';
  close_part(text);
  open();
  text = kContinuedFrom;
}

void Reply::attach_echo_list() {
  const std::string& echo_list = run_.settings.echo_list;
  if (echo_list.size() > kSubjectField - 1) {
    write_log(run_, format("!Warning: Echo list '%s' does not fit the subject field, not attached", echo_list.c_str()));
    return;
  }
  header_.attribute = static_cast<std::uint16_t>(header_.attribute | kAttrFileAttached);
  header_.subject = echo_list;
  header_.to_name = requester_.name;
  header_.dest_net = requester_.address.net;
  header_.dest_node = requester_.address.node;
  reply_.bytes().replace(0, kHeaderSize, encode_header_bytes(header_));
}

bool Reply::close_part(std::string_view bytes) {
  reply_.write(bytes);
  bool copy_sent = false;
  if (copy_.is_open()) {
    copy_.write(bytes);
    copy_sent = copy_.finish(run_, OnWriteFailure::warn, false);
  }
  reply_.finish(run_, OnWriteFailure::stop, false);
  return copy_sent;
}

bool Reply::close() {
  text.append(run_.tear_line);
  text.push_back('\0');
  bool copy_sent = close_part(text);
  text.clear();
  return copy_sent;
}

}  // namespace tagmind
