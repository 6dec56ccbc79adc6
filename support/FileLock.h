// Advisory locks that stand in for the system's sharing modes: every stream
// the plug-in holds on a sample file takes a shared lock, and the in-use test
// tries an exclusive one without waiting.
#pragma once

#include <cstdio>
#include <string>

namespace trw {

// Takes a shared lock on an open stream's file (kept until it is closed).
bool lockShared(std::FILE* f);
// True when nobody else holds a lock on the file at path (the file exists
// and an exclusive lock could be taken; it is released at once).
bool canOpenExclusive(const std::string& path);

}  // namespace trw
