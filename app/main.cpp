#include <iostream>
#include <string_view>

#include "app/self_check.h"
#include "core/log.h"

int main(int argc, char** argv) {
    bool check = argc <= 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version") {
            std::cout << "Ravo " << RAVO_VERSION << "\n";
            return 0;
        }
        if (arg == "--self-check") {
            check = true;
        } else {
            std::cerr << "ravo: unknown option " << arg << "\n";
            return 2;
        }
    }
    std::cout << "Ravo " << RAVO_VERSION << "\n";
    if (!check) return 0;
    std::cout << "Self-check of the platform layer:\n";
    const bool ok = ravo::runSelfCheck(std::cout);
    ravo::Log::app().notice("Self-check %{public}s", ok ? "passed" : "failed");
    return ok ? 0 : 1;
}
