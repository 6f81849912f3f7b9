// Reference datagrams as units send them, annotated per field, and a small
// builder of SNMPv1 GetResponses for tests that need variations. Header only:
// the benchmarks and the load tool use it as well.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "status/ups_status_record.h"

namespace kestra::testing {

// A standard UPS-MIB agent's answer to the full status poll: all twelve
// RFC 1628 objects in the order of the request, long-form outer lengths.
inline constexpr std::uint8_t kFullPollReply[] = {
    0x30, 0x81, 0xF9,                                // Message SEQUENCE, 249 bytes
    0x02, 0x01, 0x00,                                // version 0 = SNMPv1
    0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',        // community
    0xA2, 0x81, 0xEB,                                // GetResponse-PDU, 235 bytes
    0x02, 0x01, 0x04,                                // request-id 4; the scan window starts here
    0x02, 0x01, 0x00,                                // error-status 0
    0x02, 0x01, 0x00,                                // error-index 0
    0x30, 0x81, 0xDF,                                // VarBindList, 223 bytes
    // upsIdentModel.0 (1.3.6.1.2.1.33.1.1.2.0) = "KS-1500"
    0x30, 0x15, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x01, 0x02, 0x00,
    0x04, 0x07, 'K', 'S', '-', '1', '5', '0', '0',
    // upsEstimatedChargeRemaining.0 (2.4.0) = 99 percent
    0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x02, 0x04, 0x00,
    0x02, 0x01, 0x63,
    // upsBatteryTemperature.0 (2.7.0) = 31 degrees
    0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x02, 0x07, 0x00,
    0x02, 0x01, 0x1F,
    // upsInputFrequency.1 (3.3.1.2.1) = 500 tenths of a hertz
    0x30, 0x12, 0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x03, 0x03, 0x01, 0x02, 0x01,
    0x02, 0x02, 0x01, 0xF4,
    // upsInputVoltage.1 (3.3.1.3.1) = 2305 tenths of a volt
    0x30, 0x12, 0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x03, 0x03, 0x01, 0x03, 0x01,
    0x02, 0x02, 0x09, 0x01,
    // upsOutputSource.0 (4.1.0) = normal(3)
    0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x04, 0x01, 0x00,
    0x02, 0x01, 0x03,
    // upsOutputFrequency.0 (4.2.0) = 499 tenths of a hertz
    0x30, 0x10, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x04, 0x02, 0x00,
    0x02, 0x02, 0x01, 0xF3,
    // upsOutputVoltage.1 (4.4.1.2.1) = 229 volts
    0x30, 0x12, 0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x04, 0x04, 0x01, 0x02, 0x01,
    0x02, 0x02, 0x00, 0xE5,
    // upsOutputPercentLoad.1 (4.4.1.5.1) = 35 percent
    0x30, 0x11, 0x06, 0x0C, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x04, 0x04, 0x01, 0x05, 0x01,
    0x02, 0x01, 0x23,
    // upsAlarmsPresent.0 (6.1.0) = 0, a Gauge32
    0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x06, 0x01, 0x00,
    0x42, 0x01, 0x00,
    // upsConfigInputVoltage.0 (9.1.0) = 230 volts
    0x30, 0x10, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x09, 0x01, 0x00,
    0x02, 0x02, 0x00, 0xE6,
    // upsBatteryStatus.0 (2.1.0) = batteryNormal(2)
    0x30, 0x0F, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x02, 0x01, 0x00,
    0x02, 0x01, 0x02,
};
static_assert(sizeof kFullPollReply == 252);

// What the full-poll reply leaves in a fresh record.
inline status::UpsStatusRecord FullPollRecord() {
  status::UpsStatusRecord r;
  r.InputVoltage = 230;    // 2305 tenths of a volt
  r.OutputVoltage = 229;
  r.OutputLoad = 35;
  r.BatteryCharge = 100;   // 99 percent reads as full
  r.InputFrequency = 50;   // 500 tenths of a hertz
  r.OutputFrequency = 50;  // 499 tenths, rounded
  r.BatteryTemperature = 31;
  return r;
}

// The answer to the short status poll: upsEstimatedMinutesRemaining alone,
// short-form lengths.
inline constexpr std::uint8_t kShortPollReply[] = {
    0x30, 0x2C,                                      // Message SEQUENCE, 44 bytes
    0x02, 0x01, 0x00,                                // version 0 = SNMPv1
    0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',        // community
    0xA2, 0x1F,                                      // GetResponse-PDU, 31 bytes
    0x02, 0x04, 0x26, 0xC2, 0xD8, 0x8E,              // request-id
    0x02, 0x01, 0x00,                                // error-status 0
    0x02, 0x01, 0x00,                                // error-index 0
    0x30, 0x11, 0x30, 0x0F,                          // VarBindList, one binding
    // upsEstimatedMinutesRemaining.0 (1.3.6.1.2.1.33.1.2.3.0) = 30 minutes
    0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01, 0x02, 0x03, 0x00,
    0x02, 0x01, 0x1E,
};
static_assert(sizeof kShortPollReply == 46);

// A VEX unit's status report (big-endian numbers).
inline constexpr std::uint8_t kVexStatusReport[] = {
    'V', 'E', 'X',                                   // 0  magic
    'R',                                             // 3  report type
    0x01,                                            // 4  always 1
    0x00, 0xE6,                                      // 5  input voltage 230
    0x00, 0xE5,                                      // 7  output voltage 229
    0x01, 0x2C,                                      // 9  battery run time 300 s
    0x23,                                            // 11 output load 35 %
    0x5A,                                            // 12 battery charge 90 %
    0x32,                                            // 13 input frequency 50 Hz
    0x31,                                            // 14 output frequency 49 Hz
    0x1E,                                            // 15 battery temperature 30
    0x04,                                            // 16 status byte -> AuxStatus
    0x05,                                            // 17 status byte -> BypassState
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00,              // 18 status flags 1 to 6
    0x00,                                            // 24 status flag 7
    0x00,                                            // 25 status flag 8
    0x00,                                            // 26 unused
    'E', 'N', 'D',                                   // 27 end mark
};
static_assert(sizeof kVexStatusReport == 30);

using Bytes = std::vector<std::uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A BER element with a one-byte or 0x81 length; a long form is asked for
// by `longForm` or needed above 127 bytes.
inline Bytes Tlv(std::uint8_t tag, const Bytes& content, bool longForm = false) {
  Bytes element{tag};
  if (longForm || content.size() > 127) element.push_back(0x81);
  element.push_back(static_cast<std::uint8_t>(content.size()));
  element.insert(element.end(), content.begin(), content.end());
  return element;
}

// A binding of an object under 1.3.6.1.2.1.33.1 (upsObjects) given by its
// remaining sub-identifiers, with a value element such as {0x02, 0x01, 0x1E}.
inline Bytes UpsBinding(const Bytes& subIdentifiers, const Bytes& value) {
  const Bytes oid = Concat({{0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01}, subIdentifiers});
  return Tlv(0x30, Concat({Tlv(0x06, oid), value}));
}

// A binding of the vendor's object 1.3.6.1.4.1.935.1.1.1.g.u.v.0.
inline Bytes EnterpriseBinding(std::uint8_t g, std::uint8_t u, std::uint8_t v, const Bytes& value) {
  const Bytes oid{0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x27, 0x01, 0x01, 0x01, g, u, v, 0x00};
  return Tlv(0x30, Concat({Tlv(0x06, oid), value}));
}

// An INTEGER element in the fewest bytes BER allows (up to 32767).
inline Bytes Int(unsigned value) {
  if (value < 0x80) return {0x02, 0x01, static_cast<std::uint8_t>(value)};
  return {0x02, 0x02, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// A binding of sysName.0 (1.3.6.1.2.1.1.5.0) with an OCTET STRING.
inline Bytes SysNameBinding(std::string_view name) {
  return Tlv(0x30, Concat({Tlv(0x06, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00}),
                           Tlv(0x04, TextBytes(name))}));
}

// An SNMPv1 GetResponse with request-id 4 and the bindings; `longForm`
// gives the message, PDU and list 0x81 lengths.
inline Bytes GetResponse(std::initializer_list<Bytes> bindings, bool longForm = false,
                         std::string_view community = "public") {
  const Bytes list = Tlv(0x30, Concat(bindings), longForm);
  const Bytes pdu = Tlv(0xA2, Concat({{0x02, 0x01, 0x04, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, list}), longForm);
  return Tlv(0x30, Concat({{0x02, 0x01, 0x00}, Tlv(0x04, TextBytes(community)), pdu}), longForm);
}

// An SNMP agent's answer to the sysName probe.
inline Bytes ProbeAnswer(std::string_view sysName) { return GetResponse({SysNameBinding(sysName)}); }

// One datagram of each kind the intake tells apart, for benchmarks and load.
struct NamedReply {
  const char* name;
  Bytes bytes;
};

inline std::vector<NamedReply> ReplyKinds() {
  return {
      {"probe_answer", ProbeAnswer("UPS velmora")},
      {"full_poll_reply", Bytes(std::begin(kFullPollReply), std::end(kFullPollReply))},
      {"short_poll_reply", Bytes(std::begin(kShortPollReply), std::end(kShortPollReply))},
      {"enterprise_reply", GetResponse({EnterpriseBinding(8, 2, 2, Int(2200)), EnterpriseBinding(8, 2, 3, Int(500)),
                                        EnterpriseBinding(8, 3, 5, Int(45))})},
      {"vex_report", Bytes(std::begin(kVexStatusReport), std::end(kVexStatusReport))},
      {"garbage", TextBytes("GET / HTTP/1.0\r\n\r\n")},
  };
}

}  // namespace kestra::testing
