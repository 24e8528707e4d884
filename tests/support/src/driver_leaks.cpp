// lavapipe's JIT-compiled draw code makes a few small calloc allocations that live for
// the whole process; its frames have no symbols, so no module rule can name them.
// Linked only into binaries of drawing tests, and our own code never calls calloc, so
// the rule hides nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:calloc\n"; }
