// The count behind work_in_flight (message_queues.h): the message side counts its
// external messages, the "SP Task Thread" side its tasks.
#pragma once

#include <cstdint>

namespace zaduzudavov::detail {

// Any thread. A task's count is dropped only after its message has been posted, so
// the count never reads 0 between the two.
void count_work(int32_t delta);

} // namespace zaduzudavov::detail
