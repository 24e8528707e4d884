#pragma once
// Engine lifetime: interfaces, Initialise/Shutdown and contexts.
// Thread contract: engine thread only.

#include "rml/Context.h"
#include "rml/SystemInterface.h"

namespace Rml {

class RenderInterface;

void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();

// Registers the property definitions and parsers (the colour parser under "color").
// Registered instancers are kept. Without a font engine installed, installs the
// FreeType engine (fonts are then added with LoadFontFace); Shutdown removes it.
bool Initialise();
// Destroys every context. Instancers and interfaces stay registered.
void Shutdown();
bool IsInitialised();

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();
bool RemoveContext(const String& name);

} // namespace Rml
