/* Entry of the user-mode emulator run: calls one kernel (KERNEL 0 checksum, 1
   matrix multiply) WARMUP times so that the emulator has translated it, then
   ROUNDS times between two readings of the process's CPU clock, and writes the
   elapsed seconds and nanoseconds of the timed rounds as "S N\n" on standard
   output. Both counts are fixed at build time. */
unsigned checksum(const unsigned char* p, int n);
void matmul(const float* x, const float* y, float* out, int n);

static unsigned char data[4096];
static float mx[16 * 16], my[16 * 16], mo[16 * 16];
volatile unsigned sink;

/* o32 Linux system calls: number in v0, arguments in a0-a2. */
enum { sys_exit_nr = 4001, sys_write_nr = 4004, sys_clock_gettime_nr = 4263, clock_process_cputime = 2 };

static int sys3(int nr, int x, int y, int z) {
    register int a0 __asm__("$4") = x;
    register int a1 __asm__("$5") = y;
    register int a2 __asm__("$6") = z;
    register int v0 __asm__("$2") = nr;
    __asm__ volatile("syscall"
                     : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2)
                     :
                     : "$1", "$3", "$7", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                       "memory");
    return v0;
}

struct timespec32 {
    int sec;
    int nsec;
};

static void cpu_clock(struct timespec32* t) { sys3(sys_clock_gettime_nr, clock_process_cputime, (int)t, 0); }

static int put_decimal(char* out, unsigned v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) {
        out[i] = digits[n - 1 - i];
    }
    return n;
}

static void run_kernel(int r) {
#if KERNEL == 0
    (void)r;
    sink = checksum(data, 4096);
#else
    matmul(mx, my, mo, 16);
    sink = (unsigned)mo[r & 255];
#endif
}

void __start(void) {
    for (int i = 0; i < 4096; ++i) {
        data[i] = (unsigned char)(i * 7);
    }
    for (int i = 0; i < 256; ++i) {
        mx[i] = (float)(i % 13);
        my[i] = (float)(i % 7);
    }
    for (int r = 0; r < WARMUP; ++r) {
        run_kernel(r);
    }
    struct timespec32 start, end;
    cpu_clock(&start);
    for (int r = 0; r < ROUNDS; ++r) {
        run_kernel(r);
    }
    cpu_clock(&end);
    int sec = end.sec - start.sec, nsec = end.nsec - start.nsec;
    if (nsec < 0) {
        nsec += 1000000000;
        --sec;
    }
    char line[32];
    int n = put_decimal(line, (unsigned)sec);
    line[n++] = ' ';
    n += put_decimal(line + n, (unsigned)nsec);
    line[n++] = '\n';
    sys3(sys_write_nr, 1, (int)line, n);
    sys3(sys_exit_nr, 0, 0, 0);
    for (;;) {
    }
}
