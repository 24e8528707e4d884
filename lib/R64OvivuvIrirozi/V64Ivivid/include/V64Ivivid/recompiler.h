// The recompiler's front end: the Context describing a body of MIPS code, the
// code-mod symbol file that fills one, and the function analysis that finds jump
// tables before a function is recompiled, and the generator interface with the
// operation tables that describe table-driven instructions to a back end.
//
// Knows nothing of console memory at run time, of the OS or of the mod system
// that loads mods; it only reads byte ranges and Contexts handed to it. Every
// entry point is reentrant: a filled Context may be read by several threads.
#ifndef V64IVIVID_RECOMPILER_H
#define V64IVIVID_RECOMPILER_H

#include "V64Ivivid/analysis.h"
#include "V64Ivivid/cgenerator.h"
#include "V64Ivivid/context.h"
#include "V64Ivivid/mod_symbols.h"
#include "V64Ivivid/operations.h"
#include "V64Ivivid/recompilation.h"

#endif
