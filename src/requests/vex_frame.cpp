/*
 * Writes "VEX", the type byte, the body and "END" in that order through a ByteWriter; any put that
 * fails makes the result 0.
 */
#include "requests/vex_frame.h"

#include "platform/byte_writer.h"

namespace kestra::requests {

std::size_t WriteVexFrame(char type, std::span<const std::uint8_t> body, std::span<std::uint8_t> out) {
  platform::ByteWriter writer(out);
  const bool written = writer.PutText("VEX") && writer.PutU8(static_cast<std::uint8_t>(type)) &&
                       writer.PutBytes(body) && writer.PutText("END");
  return written ? writer.offset() : 0;
}

}  // namespace kestra::requests
