// POSIX systems: the messages stay where the program's starter sent them.
#include "platform/message_destination.h"

namespace kestra::platform {

void DirectMessages(const std::function<std::string()>&) {}

}  // namespace kestra::platform
