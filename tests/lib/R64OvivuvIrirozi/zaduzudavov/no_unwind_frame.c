/* A caller frame that carries no unwind information. */
void call_without_unwind_info(void (*fn)(void*), void* arg) {
    fn(arg);
    __asm__ volatile("" ::: "memory");
}
