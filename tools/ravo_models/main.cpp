/*
 * Hands the words after the program name to runModelsCommand and exits with its status.
 */
#include <iostream>

#include "tools/ravo_models/ravo_models.h"

int main(int argc, char** argv) {
    return ravo::runModelsCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
