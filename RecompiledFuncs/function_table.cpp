/*
 * Expands the QMR_GAME_FUNCTIONS list into one constant array of names, addresses and function
 * pointers, and returns a view of it.
 */
#include "recompiled_funcs/function_table.h"

#include "recompiled_funcs/functions.h"

namespace game {

namespace {

#define QMR_GAME_FUNCTION_ROW(name, address) FunctionEntry{#name, address, name},
constexpr FunctionEntry entries[] = {QMR_GAME_FUNCTIONS(QMR_GAME_FUNCTION_ROW)};
#undef QMR_GAME_FUNCTION_ROW

} // namespace

std::span<const FunctionEntry> function_table() { return entries; }

} // namespace game
