#pragma once
// String utilities used by the parsers and by callers of the engine.
// Thread contract: pure functions.

#include "rml/Types.h"

namespace Rml {

namespace StringUtilities {
// Splits `in` at `delimiter` into `out` (appending), trimming blanks around each item
// and dropping items that end up empty.
void ExpandString(StringList& out, const String& in, char delimiter = ',');
// Joins with the delimiter between items.
String JoinString(const StringList& in, char delimiter = ',');
// `in` without leading and trailing blanks (space, tab, CR, LF).
String StripWhitespace(const String& in);
String ToLower(String in);
String ToUpper(String in);
bool StartsWith(const String& s, const String& prefix);
bool EndsWith(const String& s, const String& suffix);
bool IsWhitespace(char c);
// Replaces every occurrence of `search` by `replace`.
String Replace(String subject, const String& search, const String& replace);
} // namespace StringUtilities

namespace Math {
// The value of a hexadecimal digit, or -1 when `c` is not one.
int HexToDecimal(char c);
} // namespace Math

} // namespace Rml
