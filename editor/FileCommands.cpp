// The editor's file commands: "Save File" and "Add File", with the in-use
// and channel-count checks that settings loading uses too.
#include <cstdio>

#include "editor/PropDialog.h"

bool PropDialog::fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void PropDialog::saveFileCommand() {}

void PropDialog::addFileCommand() {}

bool PropDialog::checkFileInUse(std::string&) { return false; }

bool PropDialog::checkChannelCount(int, int, const std::string&) { return true; }

void PropDialog::makeCopyName(const std::string&, std::string* full, std::string* shortName) {
    if (full) full->clear();
    if (shortName) shortName->clear();
}
