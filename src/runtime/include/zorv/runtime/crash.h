// Crash-report registration. Each thread that runs recompiled code registers its
// register record; a platform crash handler would print it with the thread's call
// stack. This platform has no handler, so only the registrations are kept.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace zorv::runtime {

// Stores ctx as the calling thread's context (per thread, no lock).
void crash_register_thread_context(recomp_context* ctx);
// The calling thread's registered context, or null.
recomp_context* crash_thread_context();
// Accepts the RDRAM pointer; nothing a crash report shows needs it here.
void crash_register_rdram(uint8_t* rdram);
// Installs the platform's crash handler; there is none on this platform.
void crash_setup_handler();

} // namespace zorv::runtime
