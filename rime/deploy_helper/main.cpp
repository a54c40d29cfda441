// ravo-rime-deploy <shared folder> <user folder> <version>: runs librime's
// maintenance over the folders (the dictionaries compiled into the user
// folder's "build") in a process of its own, started by the program for a
// deployment, so that the compilation's peak memory and its heap end here.
// Exits with 0 when it succeeded.

#include <cstdio>
#include <string>

#include "rime/rime_runtime.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ravo-rime-deploy <shared folder> <user folder> <version>\n");
        return 2;
    }
    const ravo::RimeRuntime::Directories folders{argv[1], argv[2]};
    return ravo::RimeRuntime::maintainHere(folders, argv[3]) ? 0 : 1;
}
