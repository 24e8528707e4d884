/* Compute-heavy MIPS kernels for the live-code benchmark (built with the MIPS
   cross compiler, freestanding). */
unsigned checksum(const unsigned char* p, int n) {
    unsigned a = 1, b = 0;
    for (int i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void matmul(const float* x, const float* y, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float s = 0.0f;
            for (int k = 0; k < n; ++k) {
                s += x[i * n + k] * y[k * n + j];
            }
            out[i * n + j] = s;
        }
    }
}
