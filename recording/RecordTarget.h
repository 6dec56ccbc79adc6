// Whether a file can take a recording: the checks the recorder makes before
// it creates, truncates or appends to anything, in one place so that the
// editor and trhost word the same refusal.
//
// Plain functions without state; any thread may call them. Nothing here
// creates or changes a file.
#pragma once

#include <string>

#include "recording/SampleFormat.h"
#include "support/FileAccess.h"

namespace trw {

// Checks the path (length, extension), the file or the folder it would be
// created in (exists, is a folder or a symbolic link, can be written), and
// for append the existing file: a WAV must be 16-bit PCM with spec's
// channels and rate and end with its "data" chunk; a headerless file must
// hold whole frames.
FileStatus checkRecordingTarget(const std::string& path, const FileSpec& spec, bool append);

}  // namespace trw
