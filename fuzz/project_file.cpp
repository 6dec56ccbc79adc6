// trhost's project file reader on arbitrary bytes: readProject, and for a
// file it takes, a write and a second read that must give the same settings.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "host/Host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_support::scratchFile("project.trh");
    fuzz_support::writeFile(path, data, size);
    HostOptions options;
    options.projectPath = path;
    std::string error;
    {
        Host host(options);
        if (!host.readProject(&error)) return 0;
        const std::vector<uint8_t> settings = host.settings();
        if (!host.writeProject(&error)) std::abort();
        Host again(options);
        if (!again.readProject(&error) || again.settings() != settings) std::abort();
    }
    return 0;
}
