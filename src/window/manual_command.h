#pragma once
// The command writers of the communication tab and the relay buttons. They fill the one command
// slot that the running link thread takes over at its next loop turn; a command still pending is
// replaced. GUI thread only, like the take-over itself.
#include <cstdint>

// Coils of the main unit's two relays.
inline constexpr uint16_t DO1Coil = 0;
inline constexpr uint16_t DO2Coil = 1;

// Send: the request as entered, logged with its reply dump. Nothing is checked: every function
// code goes out, and the address is the entered one, not DevAddr.
void WriteSendCommand(uint8_t DevAddr, uint8_t Function, uint16_t Register, uint16_t Data);

// A relay button: Write Single Coil of ButtonTag's low 16 bits (CoilOn or CoilOff, 0 before the
// first relay state) to Coil of DevAddr, without a dump.
void WriteRelayCommand(uint8_t DevAddr, uint16_t Coil, int32_t ButtonTag);
