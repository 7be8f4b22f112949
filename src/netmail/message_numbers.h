// The numbering of stored messages: the facts that the message writers, the
// netmail scan, the rescans and the commit's publishing share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/transaction.h"

namespace tagmind {

// Message numbers are 16-bit signed on disk and in every tosser.
inline constexpr int kHighestMessageNumber = 32767;

// 1.msg belongs to the tosser: it keeps its high-water mark there and exports
// only messages numbered above that mark. Tagmind writes from 2 on.
inline constexpr int kTosserMessageNumber = 1;
inline constexpr int kFirstWrittenMessageNumber = 2;

// The header offsets of the two high-water-mark fields of 1.msg: the reply-to
// word, where most tossers keep the mark, and the next-reply word (-h2).
inline constexpr std::size_t kHighWaterMarkOffset = 184;
inline constexpr std::size_t kNextReplyMarkOffset = 188;

// "<directory>\<number>.Msg": the path of a message file as the run writes it
// (the host layer finds it in any letter case, and creates it as
// "<number>.msg").
std::string message_path(std::string_view directory, int number);

// "<directory>\*.Msg": the search pattern of a directory's message files.
std::string message_search_pattern(std::string_view directory);

// The rule by which the commit publishes the messages a run prepared: numbers
// from 2 to 32767, files named "<number>.msg".
MessageNumberRule message_number_rule();

}  // namespace tagmind
