// The library's application object: one global instance, created when the
// library is loaded. The Qt application itself belongs to the host.
#pragma once

namespace trw {

class CTRWriterApp {
public:
    CTRWriterApp();
    // The default initialisation; always succeeds.
    bool initInstance();
    bool initialised() const { return initialised_; }

private:
    bool initialised_ = false;
};

CTRWriterApp& theApp();

}  // namespace trw
