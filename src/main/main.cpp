// Process entry.
#include <cstring>

#include "recompui/recompui.h"
#include "zorv/app/program.h"

int main(int argc, char** argv) {
    // A run that only shows the error box of another run of the program.
    if (argc == 3 && std::strcmp(argv[1], recompui::error_box_option) == 0) {
        recompui::run_error_box_process(argv[2]);
    }
    return zorv::app::run(argc, argv);
}
