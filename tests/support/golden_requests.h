// Reference images of every request the agent sends, for the community
// "public", annotated per field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kestra::testing::golden {

using Bytes = std::vector<std::uint8_t>;

#define KESTRA_PUBLIC 'p', 'u', 'b', 'l', 'i', 'c'

inline const Bytes kDetectionProbe = {
    0x30, 0x29,                                      // Message SEQUENCE, 41 bytes
    0x02, 0x01, 0x00,                                // version 0 = SNMPv1
    0x04, 0x06, KESTRA_PUBLIC,                       // community
    0xA0, 0x1C,                                      // GetRequest-PDU, 28 bytes
    0x02, 0x04, 0x67, 0x47, 0x70, 0x03,              // request-id
    0x02, 0x01, 0x00,                                // error-status 0
    0x02, 0x01, 0x00,                                // error-index 0
    0x30, 0x0E,                                      // variable-bindings, 14 bytes
    0x30, 0x0C, 0x06, 0x08,                          // binding: name of 8 bytes
    0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00,  //   sysName.0 (1.3.6.1.2.1.1.5.0)
    0x05, 0x00,                                      //   NULL
};

// upsObjects 1.3.6.1.2.1.33.1 as OID content bytes.
#define KESTRA_UPS_OBJECTS 0x2B, 0x06, 0x01, 0x02, 0x01, 0x21, 0x01

inline const Bytes kFullStatusPoll = {
    0x30, 0x81, 0xE2,                                            // Message SEQUENCE, 226 bytes
    0x02, 0x01, 0x00,                                            // version 0
    0x04, 0x06, KESTRA_PUBLIC,                                   // community
    0xA0, 0x81, 0xD4,                                            // GetRequest-PDU, 212 bytes
    0x02, 0x01, 0x04,                                            // request-id 4, one byte
    0x02, 0x01, 0x00,                                            // error-status 0
    0x02, 0x01, 0x01,                                            // error-index 1
    0x30, 0x81, 0xC8,                                            // variable-bindings, 200 bytes
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x01, 0x02, 0x00, 0x05, 0x00,              // 29  upsIdentModel.0
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x02, 0x04, 0x00, 0x05, 0x00,              // 45  upsEstimatedChargeRemaining.0
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x02, 0x07, 0x00, 0x05, 0x00,              // 61  upsBatteryTemperature.0
    0x30, 0x10, 0x06, 0x0C, KESTRA_UPS_OBJECTS, 0x03, 0x03, 0x01, 0x02, 0x01, 0x05, 0x00,  // 77  upsInputFrequency.1
    0x30, 0x10, 0x06, 0x0C, KESTRA_UPS_OBJECTS, 0x03, 0x03, 0x01, 0x03, 0x01, 0x05, 0x00,  // 95  upsInputVoltage.1
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x04, 0x01, 0x00, 0x05, 0x00,              // 113 upsOutputSource.0
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x04, 0x02, 0x00, 0x05, 0x00,              // 129 upsOutputFrequency.0
    0x30, 0x10, 0x06, 0x0C, KESTRA_UPS_OBJECTS, 0x04, 0x04, 0x01, 0x02, 0x01, 0x05, 0x00,  // 145 upsOutputVoltage.1
    0x30, 0x10, 0x06, 0x0C, KESTRA_UPS_OBJECTS, 0x04, 0x04, 0x01, 0x05, 0x01, 0x05, 0x00,  // 163 upsOutputPercentLoad.1
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x06, 0x01, 0x00, 0x05, 0x00,              // 181 upsAlarmsPresent.0
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x09, 0x01, 0x00, 0x05, 0x00,              // 197 upsConfigInputVoltage.0
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x02, 0x01, 0x00, 0x05, 0x00,              // 213 upsBatteryStatus.0
};

inline const Bytes kShortStatusPoll = {
    0x30, 0x2B,                                         // Message SEQUENCE, 43 bytes
    0x02, 0x01, 0x00,                                   // version 0
    0x04, 0x06, KESTRA_PUBLIC,                          // community
    0xA0, 0x1E,                                         // GetRequest-PDU, 30 bytes
    0x02, 0x04, 0x26, 0xC2, 0xD8, 0x8E,                 // request-id
    0x02, 0x01, 0x00,                                   // error-status 0
    0x02, 0x01, 0x00,                                   // error-index 0
    0x30, 0x10,                                         // variable-bindings, 16 bytes
    0x30, 0x0E, 0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x02, 0x03, 0x00, 0x05, 0x00,  // upsEstimatedMinutesRemaining.0
};

// SetRequest upsTestId.0 := upsWellKnownTests.<test> (RFC 1628).
inline Bytes TestCommand(std::uint8_t test) {
  return {
      0x30, 0x35,                                          // Message SEQUENCE, 53 bytes
      0x02, 0x01, 0x00,                                    // version 0
      0x04, 0x06, KESTRA_PUBLIC,                           // community
      0xA3, 0x28,                                          // SetRequest-PDU, 40 bytes
      0x02, 0x04, 0x6E, 0x28, 0x4F, 0x9E,                  // request-id
      0x02, 0x01, 0x00,                                    // error-status 0
      0x02, 0x01, 0x00,                                    // error-index 0
      0x30, 0x1A,                                          // variable-bindings, 26 bytes
      0x30, 0x18,                                          // binding, 24 bytes
      0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x07, 0x01, 0x00,    //   upsTestId.0
      0x06, 0x0A, KESTRA_UPS_OBJECTS, 0x07, 0x07, test,    //   OID upsWellKnownTests.<test>
  };
}

// SetRequest 1.3.6.1.4.1.935.1.1.1.6.2.<object>.0 := INTEGER 2, with the
// request-id 52 FC 74 <requestIdLow>.
inline Bytes EnterpriseCommand(std::uint8_t object, std::uint8_t requestIdLow) {
  return {
      0x30, 0x30,                                          // Message SEQUENCE, 48 bytes
      0x02, 0x01, 0x00,                                    // version 0
      0x04, 0x06, KESTRA_PUBLIC,                           // community
      0xA3, 0x23,                                          // SetRequest-PDU, 35 bytes
      0x02, 0x04, 0x52, 0xFC, 0x74, requestIdLow,          // request-id
      0x02, 0x01, 0x00,                                    // error-status 0
      0x02, 0x01, 0x00,                                    // error-index 0
      0x30, 0x15,                                          // variable-bindings, 21 bytes
      0x30, 0x13,                                          // binding, 19 bytes
      0x06, 0x0E, 0x2B, 0x06, 0x01, 0x04, 0x01,            //   1.3.6.1.4.1
      0x87, 0x27,                                          //   .935 in base 128
      0x01, 0x01, 0x01, 0x06, 0x02, object, 0x00,          //   .1.1.1.6.2.<object>.0
      0x02, 0x01, 0x02,                                    //   INTEGER 2
  };
}

#undef KESTRA_PUBLIC
#undef KESTRA_UPS_OBJECTS

// "VEX", the type letter, the body, "END".
inline Bytes VexFrame(char type, std::initializer_list<std::uint8_t> body) {
  Bytes frame = {'V', 'E', 'X', static_cast<std::uint8_t>(type)};
  frame.insert(frame.end(), body);
  for (char c : std::string_view("END")) frame.push_back(static_cast<std::uint8_t>(c));
  return frame;
}

inline const Bytes kVexStatusRequest = VexFrame('G', {0x01});

}  // namespace kestra::testing::golden
