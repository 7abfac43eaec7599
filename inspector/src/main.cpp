/*
 * Passes the arguments after the program name to run_viewer; an argc of 0 gives none.
 */
#include <string_view>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return varnel::run_viewer(args);
}
