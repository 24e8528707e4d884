#pragma once
// Services the host application provides to the engine: time, logging, cursor,
// clipboard, the on-screen keyboard and path joining.
// Thread contract: called on the thread that drives the engine; LogMessage may be
// called from any thread that logs.

#include "rml/Log.h"
#include "rml/Types.h"

namespace Rml {

class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    virtual double GetElapsedTime() { return 0.0; }
    // Returns true to continue (false would ask to break into a debugger on asserts).
    virtual bool LogMessage(Log::Type type, const String& message);
    virtual void SetMouseCursor(const String& /*cursor_name*/) {}
    virtual void SetClipboardText(const String& /*text*/) {}
    virtual void GetClipboardText(String& text) { text.clear(); }
    virtual void ActivateKeyboard(Vector2f /*caret_position*/, float /*line_height*/) {}
    virtual void DeactivateKeyboard() {}
    // Resolves `path` against the document at `document_path`: absolute paths and
    // paths starting with '?' stay as they are; others are joined to the document's folder.
    virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
    virtual int TranslateString(String& translated, const String& input) {
        translated = input;
        return 0;
    }
};

} // namespace Rml
