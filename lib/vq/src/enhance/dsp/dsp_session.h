// A pipeline's connection to the DSP: the client library loaded and the support interface set up.
#ifndef VQ_ENHANCE_DSP_DSP_SESSION_H
#define VQ_ENHANCE_DSP_DSP_SESSION_H

#include <cstdint>

namespace kvrn {

struct DspSession {
  uint8_t ready = 0;  // 1 while the support interface is initialised for this session
};

// Loads the client library and initialises the support interface; ready is 1 when both worked.
DspSession* dspInitSession(DspSession* session);
bool dspSessionReady(const DspSession* session);
// Ends the session (ready := 0). Open sessions are counted: the support interface is shut down and
// the client library unloaded only when no other session is open.
DspSession* dspDeinitSession(DspSession* session);

}  // namespace kvrn

#endif  // VQ_ENHANCE_DSP_DSP_SESSION_H
