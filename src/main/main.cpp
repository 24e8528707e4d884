// Process entry. The game runtime is not wired in yet: the program names itself,
// lists its options and ends.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* program_title = "Quillmoor: Derudevivu";
constexpr const char* program_version = "0.1.18";

void print_usage(const char* argv0) {
    std::printf("usage: %s [--skip-launcher] [--launcher] [--show-console] [--4x3]\n"
                "          [--window-width N] [--window-height N] [--version] [--help]\n",
                argv0);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("%s %s\n", program_title, program_version);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            return 0;
        }
    }
    print_usage(argc > 0 ? argv[0] : "quillmoor");
    std::printf("This build cannot play the game yet: the console runtime, renderer and launcher "
                "are still being built.\n");
    return 0;
}
