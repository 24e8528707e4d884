#pragma once
// The UI engine: an HTML/CSS-like document tree (RML markup, RCSS styles) with
// events, properties, layout and drawing through a render interface.
// It owns documents, elements, style definitions and event dispatch. It knows nothing
// of the application, the console or the renderer: the host reaches it only through
// the interfaces declared here (system, render, instancers).
// Threads: single-threaded. Every call, including loading documents, happens on the
// thread that drives the engine, or under a lock the caller holds for it. The one
// exception is Rml::ReleaseTexture(source), which any thread may call.

#include "rml/Context.h"
#include "rml/Core.h"
#include "rml/DataModelHandle.h"
#include "rml/Debugger.h"
#include "rml/Element.h"
#include "rml/ElementDocument.h"
#include "rml/ElementFormControls.h"
#include "rml/ElementText.h"
#include "rml/Event.h"
#include "rml/Factory.h"
#include "rml/FontEngineFreeType.h"
#include "rml/FontEngineInterface.h"
#include "rml/Input.h"
#include "rml/Log.h"
#include "rml/Property.h"
#include "rml/PropertyDefinition.h"
#include "rml/RenderInterface.h"
#include "rml/Stream.h"
#include "rml/StringUtilities.h"
#include "rml/StyleSheetContainer.h"
#include "rml/StyleSheetProperties.h"
#include "rml/StyleTypes.h"
#include "rml/SystemInterface.h"
#include "rml/TabOrder.h"
#include "rml/Texture.h"
#include "rml/Types.h"
#include "rml/Variant.h"
