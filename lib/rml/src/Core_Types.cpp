/*
 * Implements the small building blocks used across the engine: URL splitting, string helpers,
 * logging, path joining and stream reads. A log message is formatted once, shown to the debugger
 * log, then handed to the system interface, or printed to stderr when none is installed. The
 * SystemInterface methods here are the default behaviour.
 */
#include "rml/Log.h"
#include "rml/Stream.h"
#include "rml/StringUtilities.h"
#include "rml/SystemInterface.h"
#include "rml/Types.h"

#include "CoreState.h"
#include "DataModel.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Rml {

// Keeps the trailing slash, so GetPath() + GetFileName() gives back the whole URL: "ui/menu.rml"
// splits into "ui/" and "menu.rml".
String URL::GetPath() const {
    const auto slash = url_.find_last_of("/\\");
    return slash == String::npos ? String() : url_.substr(0, slash + 1);
}

String URL::GetFileName() const {
    const auto slash = url_.find_last_of("/\\");
    return slash == String::npos ? url_ : url_.substr(slash + 1);
}

namespace StringUtilities {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

String StripWhitespace(const String& in) {
    size_t begin = 0;
    size_t end = in.size();
    while (begin < end && IsWhitespace(in[begin]))
        ++begin;
    while (end > begin && IsWhitespace(in[end - 1]))
        --end;
    return in.substr(begin, end - begin);
}

// Appends to `out` without clearing it, and drops items that are blank after stripping: "a, ,b"
// adds just "a" and "b".
void ExpandString(StringList& out, const String& in, char delimiter) {
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find(delimiter, start);
        if (end == String::npos)
            end = in.size();
        String item = StripWhitespace(in.substr(start, end - start));
        if (!item.empty())
            out.push_back(std::move(item));
        // After the last item this is in.size() + 1, which ends the loop.
        start = end + 1;
    }
}

String JoinString(const StringList& in, char delimiter) {
    String out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (i)
            out += delimiter;
        out += in[i];
    }
    return out;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass through
// intact.
String ToLower(String in) {
    for (char& c : in)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return in;
}

String ToUpper(String in) {
    for (char& c : in)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return in;
}

bool StartsWith(const String& s, const String& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const String& s, const String& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a suffix longer
    // than `s`.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

String Replace(String subject, const String& search, const String& replace) {
    // An empty search string matches at every position, so the loop below would not end.
    if (search.empty())
        return subject;
    size_t pos = 0;
    while ((pos = subject.find(search, pos)) != String::npos) {
        subject.replace(pos, search.size(), replace);
        // Skip the inserted text, so that replacing "a" with "aa" doesn't match its own output.
        pos += replace.size();
    }
    return subject;
}

} // namespace StringUtilities

namespace Math {
int HexToDecimal(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace Math

void Log::Message(Type type, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Text longer than 1023 characters is cut off, still null-terminated.
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    String text = n < 0 ? String("(unformattable log message)") : String(buffer);
    detail::DebuggerLog(text);
    if (SystemInterface* system = GetSystemInterface()) {
        system->LogMessage(type, text);
    } else {
        std::fprintf(stderr, "[rml] %s\n", text.c_str());
    }
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
    const char* prefix = "";
    switch (type) {
    case Log::LT_ALWAYS:
        break;
    case Log::LT_ERROR:
    case Log::LT_ASSERT:
        prefix = "error: ";
        break;
    case Log::LT_WARNING:
        prefix = "warning: ";
        break;
    case Log::LT_INFO:
    case Log::LT_DEBUG:
    case Log::LT_MAX:
        break;
    }
    std::fprintf(stderr, "[rml] %s%s\n", prefix, message.c_str());
    return true;
}

// Empty, rooted, '?'-led and drive-letter paths are kept as they are. Others are put after the
// document's directory: "a.png" in "ui/menu.rml" becomes "ui/a.png". Parts such as ".." are not
// collapsed.
void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path[0] == '?' || (path.size() > 1 && path[1] == ':')) {
        translated_path = path;
        return;
    }
    translated_path = URL(document_path).GetPath() + path;
}

// Appends the rest of the stream to `out`. The string is grown first, then cut back to the bytes
// actually delivered.
void Stream::Read(String& out) {
    const size_t remaining = Length() > Tell() ? Length() - Tell() : 0;
    const size_t old = out.size();
    out.resize(old + remaining);
    const size_t got = Read(out.data() + old, remaining);
    out.resize(old + got);
}

size_t StreamMemory::Read(void* buffer, size_t bytes) {
    const size_t n = std::min(bytes, data_.size() - position_);
    // With nothing to copy the pointers may be null, which memcpy doesn't allow even for zero
    // bytes.
    if (n)
        std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

} // namespace Rml
