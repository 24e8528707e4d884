/* MIPS functions for the differential test: built with the cross compiler,
   run in the emulator and, recompiled to C text, on the host. No library calls,
   no globals: each works on its arguments and the memory they point to. */

int int_mix(int a, int b, int c, int d) {
    int r = a * 3 + b - (c << 5) + (d >> 3);
    r ^= (unsigned)a >> 7;
    if (a < b) r += c; else r -= d;
    return r | (b & 0x0F0F);
}

unsigned unsigned_mix(unsigned a, unsigned b, unsigned c, unsigned d) {
    unsigned r = (a >> (b & 31)) + (c << (d & 31));
    return r + (a < c) + ((int)b < (int)d) + (a >= 0x80000000u);
}

int muldiv(int a, int b, int* out) {
    out[0] = a * b;
    out[1] = (int)(((long long)a * b) >> 32);
    out[2] = (unsigned)a * (unsigned)b;
    out[3] = (int)(((unsigned long long)(unsigned)a * (unsigned)b) >> 32);
    out[4] = a / b;
    out[5] = a % b;
    out[6] = (unsigned)a / (unsigned)b;
    out[7] = (unsigned)a % (unsigned)b;
    return out[4] + out[6];
}

int loop_sum(const int* p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) {
        s += p[i] * (i + 1);
        if (s > 100000) break;
    }
    return s;
}

int table(int x, int y) {
    switch (x) {
    case 0: return y + 1;
    case 1: return y * 3;
    case 2: return y - 7;
    case 3: return y ^ 0x55;
    case 4: return y << 2;
    case 5: return y >> 1;
    case 6: return -y;
    default: return 99;
    }
}

struct __attribute__((packed)) Unaligned {
    char pad;
    int value;
    short half;
};

int unaligned_copy(struct Unaligned* src, struct Unaligned* dst) {
    dst->value = src->value + 1;
    dst->half = (short)(src->half - 1);
    return src->value;
}

void bytes(unsigned char* p, signed char* q, short* h) {
    p[0] = (unsigned char)(p[1] + p[2]);
    q[3] = (signed char)(q[0] >> 1);
    h[2] = (short)(h[0] * h[1]);
    h[3] = (short)((unsigned short)h[0] >> 3);
}

/* Branch-likely: gcc fills the delay slot of a likely branch in tight loops. */
int count_down(int n, int* out) {
    int steps = 0;
    do {
        out[steps & 7] += n;
        ++steps;
    } while (--n > 0);
    return steps;
}

/* Branch-likely written out: the delay slot runs only when the branch is taken. */
int likely_max(int a, int b) {
    int r;
    __asm__(".set noreorder\n"
            "    move  %0, %1\n"
            "    slt   $8, %1, %2\n"
            "    bnel  $8, $0, 1f\n"
            "    move  %0, %2\n"
            "    beql  %1, %2, 1f\n"
            "    addiu %0, %0, 100\n"
            "1:\n"
            ".set reorder\n"
            : "=&r"(r)
            : "r"(a), "r"(b)
            : "$8");
    return r;
}

void fpu_single(int a, int b, float* out) {
    const float x = (float)a * 0.25f, y = (float)b;
    out[0] = x + y;
    out[1] = x - y * 1.5f;
    out[2] = x * y;
    out[3] = y != 0.0f ? x / y : x;
    out[4] = x < y ? x : y;
    out[5] = -x;
    out[6] = (float)(int)(x * 3.3f);
}

void fpu_double(int a, int b, double* out) {
    const double x = (double)a * 0.125, y = (double)b;
    out[0] = x + y;
    out[1] = x * y - 2.5;
    out[2] = y != 0.0 ? x / y : x;
    out[3] = x <= y ? (double)(float)x : y;
    out[4] = (double)(int)(x * 1.7);
}

/* Rounds a / b to an integer with the given FCR31 rounding mode, single and double. */
void rounding(int mode, int a, int b, int* out) {
    int ws, wd, old;
    __asm__ volatile("cfc1 %0, $31" : "=r"(old));
    __asm__ volatile("ctc1 %0, $31" : : "r"(mode));
    const float fs = (float)a / (float)b;
    const double fd = (double)a / (double)b;
    __asm__ volatile("cvt.w.s $f6, %1\n\tmfc1 %0, $f6" : "=r"(ws) : "f"(fs) : "$f6");
    __asm__ volatile("cvt.w.d $f6, %1\n\tmfc1 %0, $f6" : "=r"(wd) : "f"(fd) : "$f6");
    out[0] = ws;
    out[1] = wd;
    out[2] = (int)(fs * 1000.0f);
    __asm__ volatile("ctc1 %0, $31" : : "r"(old));
}

/* A call inside a loop: the caller's loop values stay in registers across it and
   the callee's result is used at once. */
__attribute__((noinline)) int mix_step(int x, int y) {
    int r = (x * 31) ^ (y + 7);
    for (int i = 0; i < (y & 3); ++i) {
        r += r >> 3;
    }
    return r;
}

int call_in_loop(int* p, int n, int seed) {
    int acc = seed, odd = 0;
    for (int i = 0; i < n; ++i) {
        acc = mix_step(acc, p[i]) + i;
        odd += acc & 1;
        p[i] = acc;
    }
    return acc + odd;
}

/* A jump table inside a loop: values carried around the loop are live across the
   indirect jump into every case. */
int switch_loop(const int* ops, int n, int acc) {
    int k = 7;
    for (int i = 0; i < n; ++i) {
        switch (ops[i] & 7) {
        case 0: acc += k; break;
        case 1: acc ^= k << 3; break;
        case 2: acc -= i; break;
        case 3: k += acc; break;
        case 4: acc = acc * 5 + 1; break;
        case 5: k ^= i; break;
        case 6: acc >>= 1; break;
        default: acc += 100; break;
        }
        k += 3;
    }
    return acc ^ k;
}
