// trhost's project file reader on arbitrary bytes: project::read, and for a
// file it takes, a write and a second read that must give the same contents.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "host/Project.h"

namespace {

bool same(const project::Contents& a, const project::Contents& b) {
    const project::HostSettings &x = a.host, &y = b.host;
    return a.settings == b.settings && x.source == y.source && x.inputs == y.inputs &&
           x.sampleRate == y.sampleRate && x.blockFrames == y.blockFrames &&
           x.pinFlags == y.pinFlags && x.logScale == y.logScale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_support::scratchFile("project.trh");
    fuzz_support::writeFile(path, data, size);
    std::string error;
    project::Contents contents;
    if (!project::read(path, &contents, &error)) return 0;
    // What is written is version 2 with a host part, whatever was read.
    contents.hasHost = true;
    if (!project::write(path, contents, &error)) std::abort();
    project::Contents again;
    if (!project::read(path, &again, &error) || !same(again, contents)) std::abort();
    return 0;
}
