// libFuzzer: the TCP link's receive against a peer that sends the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/link_receive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string Fault = PlayTcpReceive({Data, Size});
    if (!Fault.empty()) {
        std::fprintf(stderr, "%s\n", Fault.c_str());
        std::abort();
    }
    return 0;
}
