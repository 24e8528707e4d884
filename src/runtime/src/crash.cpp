/*
 * Keeps a borrowed context pointer in a thread-local slot, so each thread reads back just what it
 * registered, or null before that.
 */
#include "zorv/runtime/crash.h"

#include <cstdio>

namespace zorv::runtime {

namespace {
thread_local recomp_context* registered_context = nullptr;
}

void crash_register_thread_context(recomp_context* ctx) { registered_context = ctx; }

recomp_context* crash_thread_context() { return registered_context; }

void crash_register_rdram(uint8_t*) {}

void crash_setup_handler() { std::fputs("Failed to setup crash handler! (unsupported platform)\n", stderr); }

} // namespace zorv::runtime
