#pragma once
// The engine's log. Messages go to the installed SystemInterface, or to stderr
// when none is installed.
// Thread contract: callable from any thread; the system interface must cope.

#include "rml/Types.h"

namespace Rml {

class Log {
public:
    enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };
    // printf-style message.
    static void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Message(Type type, const String& text) { Message(type, "%s", text.c_str()); }
};

} // namespace Rml
