// Loads the plug-in without creating a QApplication; LoadEffect must refuse.
// Exit code 0 when it returned null, 1 when it returned an object, 2 when the
// library could not be loaded.
#include <dlfcn.h>

#include <cstdio>

#include "abi/VXEffect.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto load = reinterpret_cast<VXEffect* (*)(HostCallback, int, int)>(dlsym(lib, "LoadEffect"));
    if (!load) return 2;
    VXEffect* e = load(nullptr, 0, 0);
    return e ? 1 : 0;
}
