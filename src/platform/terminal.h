// What the standard output is connected to.
#pragma once

namespace kestra::platform {

// True when the output is a screen that takes escape sequences (such as the
// one clearing it); a Windows console is first asked to take them.
bool OutputTakesEscapes();

}  // namespace kestra::platform
