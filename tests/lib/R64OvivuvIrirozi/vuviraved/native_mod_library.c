/* A native library a code mod ships: API version 1 and two exports, one that every
 * build of this file shares and one named after the build (LIBRARY_NAME), each
 * answering in v0 from the build's LIBRARY_VALUE. */
#include <stdint.h>

typedef struct {
    uint64_t gpr[32];
} registers;

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)

const uint32_t recomp_api_version = 1;

void shared_export(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = LIBRARY_VALUE;
}
void JOIN(LIBRARY_NAME, _only)(uint8_t* rdram, registers* ctx) {
    (void)rdram;
    ctx->gpr[2] = LIBRARY_VALUE + 1;
}
