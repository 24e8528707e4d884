/* Entry of the user-mode emulator run: calls one kernel (KERNEL 0 checksum, 1
   matrix multiply) ROUNDS times on data in static memory, then exits. Both are
   fixed at build time. */
unsigned checksum(const unsigned char* p, int n);
void matmul(const float* x, const float* y, float* out, int n);

static unsigned char data[4096];
static float mx[16 * 16], my[16 * 16], mo[16 * 16];
volatile unsigned sink;

static void sys_exit(int code) {
    register int a0 __asm__("$4") = code;
    register int v0 __asm__("$2") = 4001;
    __asm__ volatile("syscall" : : "r"(a0), "r"(v0) : "memory");
}

void __start(void) {
    for (int i = 0; i < 4096; ++i) {
        data[i] = (unsigned char)(i * 7);
    }
    for (int i = 0; i < 256; ++i) {
        mx[i] = (float)(i % 13);
        my[i] = (float)(i % 7);
    }
    for (int r = 0; r < ROUNDS; ++r) {
#if KERNEL == 0
        sink = checksum(data, 4096);
#else
        matmul(mx, my, mo, 16);
        sink = (unsigned)mo[r & 255];
#endif
    }
    sys_exit(0);
    for (;;) {
    }
}
