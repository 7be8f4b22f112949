#include "netmail/message_file.h"

#include "frame/fatal.h"

namespace tagmind {

// Not built yet: each operation says so and the run ends with exit code 3.
int first_free_message_number(const std::string&) { throw NotBuilt{"message numbering"}; }
std::string format_message_date(const Run&) { throw NotBuilt{"format_message_date"}; }
void blank_kludge_lines(std::string&) { throw NotBuilt{"blank_kludge_lines"}; }
bool read_message(const std::string&, MessageHeader&, std::string&) { throw NotBuilt{"read_message"}; }
MessageHeader write_message_header(const Run&, std::string_view, std::string_view, std::string_view, const NodeAddress&) { throw NotBuilt{"write_message_header"}; }
std::string tagmind_from_name(const Run&) { throw NotBuilt{"tagmind_from_name"}; }
bool create_message_file(Run&, const std::string&, host::File&, std::string&) { throw NotBuilt{"create_message_file"}; }
std::string intl_line(const Run&, const NodeAddress&, bool) { throw NotBuilt{"intl_line"}; }
bool finish_message(const Run&, host::File&) { throw NotBuilt{"finish_message"}; }
void continue_reply(Run&, std::string&) { throw NotBuilt{"continue_reply"}; }

}  // namespace tagmind
