// Process entry.
#include "zorv/app/program.h"

int main(int argc, char** argv) { return zorv::app::run(argc, argv); }
