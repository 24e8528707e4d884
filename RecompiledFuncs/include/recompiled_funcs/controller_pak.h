// The controller-pak card access the game's file-system routines go through: the
// console OS's serial-interface lock and card transfers. Each slot starts at the
// runtime's library-call routine (no pak is present there: every card operation
// returns 1, the lock does nothing); tests point them at a fake card. Set before any
// console thread runs; read-only after.
#pragma once

#include "recomp.h"

namespace game::external {

extern recomp_func_ptr si_get_access;   // ()
extern recomp_func_ptr si_rel_access;   // ()
extern recomp_func_ptr pfs_get_status;  // (queue, channel) -> 0 or an error code
extern recomp_func_ptr pfs_get_id;      // (file-system record) -> 0 or an error code
extern recomp_func_ptr pfs_select_bank; // (file-system record): selects its bank at 0x65
extern recomp_func_ptr cont_ram_read;   // (queue, channel, block, 32-byte buffer)
extern recomp_func_ptr cont_ram_write;  // (queue, channel, block, 32-byte buffer, force)

} // namespace game::external
