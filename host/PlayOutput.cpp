/*
 * Chooses the device for a play: JACK first unless alsaOnly is set, then ALSA. Only an absent JACK
 * server with no ports asked for leads on to ALSA; other JACK failures are returned as the error.
 */
#include "host/PlayOutput.h"

#include <cstdlib>

#ifdef TRHOST_HAVE_JACK
// Defined beside the JACK output and declared here rather than in the header; its noServer flag is
// what the choice below turns on.
std::unique_ptr<PlayOutput> openJackOutputChecked(const std::vector<std::string>& connect,
                                                  int channels, std::string* error, bool* noServer);
#else
std::unique_ptr<PlayOutput> openJackOutput(const std::vector<std::string>&, int,
                                           std::string* error) {
    *error = "trhost was built without JACK";
    return nullptr;
}
#endif

std::unique_ptr<PlayOutput> openPlayOutput(const PlayOutputOptions& o, int channels, int rate,
                                           std::string* error) {
#ifdef TRHOST_HAVE_JACK
    if (!o.alsaOnly) {
        bool noServer = false;
        std::string jackError;
        if (auto out = openJackOutputChecked(o.connect, channels, &jackError, &noServer))
            return out;
        // A server that is there but failed, or ports asked for, is the
        // user's answer: no other device stands in for it.
        if (!noServer || !o.connect.empty()) {
            *error = noServer ? "--play-connect needs a JACK server: " + jackError : jackError;
            return nullptr;
        }
    }
#endif
    if (!o.connect.empty()) {
        *error = "--play-connect needs a JACK server, and none is running";
        return nullptr;
    }
    std::string device = o.alsaDevice;
    // The option wins over the environment, and an empty variable counts as unset, which leaves
    // "default".
    if (device.empty())
        if (const char* env = std::getenv("TRWRITER_ALSA_DEVICE"); env && *env) device = env;
    if (device.empty()) device = "default";
    return openAlsaOutput(device, channels, rate, error);
}
