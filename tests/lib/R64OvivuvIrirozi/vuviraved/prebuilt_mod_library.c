/* A prebuilt code mod's native code: the variables the loader binds, and the code of
 * a mod of four functions, the first of them exported by name. Built once per API
 * version the tests need (MOD_API_VERSION unset: a library that names none). */
#include <stdint.h>

/* The leading registers of the runtime's register record. */
typedef struct {
    uint64_t gpr[32];
} registers;
typedef void (*mod_function)(uint8_t* rdram, registers* ctx);

#ifdef MOD_API_VERSION
const uint32_t recomp_api_version = MOD_API_VERSION;
#endif
mod_function imported_funcs[1];
mod_function reference_symbol_funcs[1];
uint32_t base_event_index;
void* recomp_trigger_event;
void* get_function;
void* cop0_status_write;
void* cop0_status_read;
void* switch_error;
void* do_break;
const int32_t* reference_section_addresses;
int32_t section_addresses[1];

/* Function 0, exported by the mod under this name. */
void named_entry(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = 40;
}
/* Functions without a name go by their index. */
void mod_func_1(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = 41;
}
void mod_func_2(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = 42;
}
/* Answers where the loader placed section 0, sign-extended as the console's
 * registers hold addresses. */
void mod_func_3(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = (uint64_t)(int64_t)section_addresses[0];
}
