// VEX request frames: "VEX", a type letter, a body of one or two bytes,
// "END". No length, checksum or sequence field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestra::requests {

inline constexpr char kVexStatusRequest = 'G';
inline constexpr char kVexCommand = 'S';

// Writes the frame from the start of `out` and returns its size; 0 when it
// does not fit.
std::size_t WriteVexFrame(char type, std::span<const std::uint8_t> body, std::span<std::uint8_t> out);

}  // namespace kestra::requests
