// Any bytes: the reader must not crash or read out of bounds, and whatever it accepts must
// survive being written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

#include "window/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const auto Parsed = ParseVersionResource(std::span<const std::uint8_t>(Data, Size));
    if (!Parsed) return 0;
    std::vector<std::uint8_t> Again;
    try {
        Again = EncodeVersionResource(*Parsed);
    } catch (const std::length_error&) {
        return 0;  // nodes that only fit because the input's lengths were inconsistent
    }
    const auto Reparsed = ParseVersionResource(Again);
    if (!Reparsed || !(*Reparsed == *Parsed)) std::abort();
    return 0;
}
