// Runs a program and collects its exit code and output (for tests that drive
// trhost and the probes as a user would).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments; env entries "NAME=value" are added to the
// environment ("NAME=" alone removes NAME).
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {}, int timeoutSeconds = 120);

// Runs argv[0] (trhost, say) with its standard error, and with stdoutToo its
// standard output as well, on a terminal of its own, headless
// (QT_QPA_PLATFORM=offscreen, no TRWRITER_ANSWERS); returns what it wrote
// there, as the terminal passes it on (a new line as "\r\n"). A child still
// running after a minute is killed.
std::string runOnTerminal(const std::vector<std::string>& argv, bool stdoutToo = false);

}  // namespace testing_support
