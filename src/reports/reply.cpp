#include "reports/reply.h"

#include "frame/fatal.h"
#include "frame/log.h"
#include "netmail/message_file.h"

namespace tagmind {
namespace {

// Where the reply goes. A point mapped into `pointnet` is one of our own
// points: its reply is addressed to the main node and the TOPT line picks
// the point out. Any other point keeps its boss's net and node, so the reply
// goes to that boss (never to ourselves), again with the TOPT line.
NodeAddress reply_destination(const Run& run) {
  const NodeAddress& requester = run.current_requester;
  const NodeAddress& main = run.main_address();
  std::int16_t pointnet = run.settings.pointnet;
  bool mapped_point = run.requester_point != 0 && pointnet != 0 && requester.net == pointnet;
  if (mapped_point) return NodeAddress{requester.zone, main.net, main.node};
  return requester;
}

// The SysOp copy to `alertnode`, written into the scan directory in which
// the request was found. A copy that cannot be created is reported and left
// out; the reply goes on without it.
void open_sysop_copy(Run& run) {
  const Settings& settings = run.settings;
  const NodeAddress& main = run.main_address();
  const NodeAddress& alert = settings.alertnode;
  const std::string& directory = run.request_directory < settings.scan_directories.size()
                                     ? settings.scan_directories[run.request_directory]
                                     : settings.netmail();
  std::string path;
  // With the numbers used up, the copy is left out rather than the run
  // stopped with the reply half written.
  if (run.next_message_number > 32767 || !create_message_file(run, directory, run.sysop_copy, path)) {
    write_log(run, "!Warning: Open failed for output message");
    return;
  }

  MessageHeader& h = run.reply_header;
  h.attribute = static_cast<std::uint16_t>(kAttrPrivate | kAttrLocal | settings.killsent);
  h.dest_net = alert.net;
  h.dest_node = alert.node;
  h.to_name = "SysOp";
  h.subject = format("Node change requests on %d:%d/%d", main.zone, main.net, main.node);

  std::string bytes = encode_header_bytes(h);
  if (alert.zone != main.zone) bytes += intl_line(run, alert, true);
  const NodeAddress& requester = run.current_requester;
  bytes += format(
      "\r\n   * Original to %s at %d:%d/%d.\r\n   * Forwarded to %d:%d/%d by Tagmind on %d:%d/%d.\r\n\r\n\r\n",
      run.requester_name.c_str(), requester.zone, requester.net, requester.node, alert.zone, alert.net, alert.node,
      main.zone, main.net, main.node);
  // A failed write is remembered by the file and reported when it is closed.
  run.sysop_copy.write(bytes);
}

}  // namespace

void open_reply_message(Run& run) {
  const NodeAddress& main = run.main_address();
  const NodeAddress dest = reply_destination(run);
  run.reply_header =
      write_message_header(run, tagmind_from_name(run), run.requester_name, "Re: Node change requests", dest);

  std::string path;
  if (!create_message_file(run, run.settings.netmail(), run.reply_file, path))
    fatal_stop(run, "!Warning: Open failed for output message");

  std::string bytes = encode_header_bytes(run.reply_header);
  if (run.requester_point != 0) bytes += format("\x01TOPT %d\r\n", run.requester_point);
  if (run.current_requester.zone != main.zone) bytes += intl_line(run, dest, true);
  // A failed write is remembered by the file and reported when it is closed.
  run.reply_file.write(bytes);

  if (run.settings.alertnode.net != 0) open_sysop_copy(run);
}

}  // namespace tagmind
