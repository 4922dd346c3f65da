/*
 * Passes the command line and the standard streams to RunAistool.
 */
#include "tools/aistool/AisPack.h"

#include <iostream>

int main(int argc, char** argv) {
    return AisTool::RunAistool(argc, argv, std::cout, std::cerr);
}
