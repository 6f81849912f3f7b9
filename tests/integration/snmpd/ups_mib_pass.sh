#!/bin/sh
# snmpd pass_persist script: answers the UPS-MIB objects (RFC 1628) that the
# agent polls with fixed values. Protocol: PING gives PONG; "get" and an OID
# give the OID, its type and its value, or NONE; walks and sets are refused.
value_of() {
  case "$1" in
    .1.3.6.1.2.1.33.1.1.2.0)   echo "string"; echo "Pass UPS 700" ;;  # upsIdentModel
    .1.3.6.1.2.1.33.1.2.1.0)   echo "integer"; echo 2 ;;     # upsBatteryStatus: normal
    .1.3.6.1.2.1.33.1.2.3.0)   echo "integer"; echo 33 ;;    # upsEstimatedMinutesRemaining
    .1.3.6.1.2.1.33.1.2.4.0)   echo "integer"; echo 87 ;;    # upsEstimatedChargeRemaining
    .1.3.6.1.2.1.33.1.2.7.0)   echo "integer"; echo 26 ;;    # upsBatteryTemperature
    .1.3.6.1.2.1.33.1.3.3.1.2.1) echo "integer"; echo 600 ;; # upsInputFrequency.1, 0.1 Hz
    .1.3.6.1.2.1.33.1.3.3.1.3.1) echo "integer"; echo 121 ;; # upsInputVoltage.1
    .1.3.6.1.2.1.33.1.4.1.0)   echo "integer"; echo 3 ;;     # upsOutputSource: normal
    .1.3.6.1.2.1.33.1.4.2.0)   echo "integer"; echo 600 ;;   # upsOutputFrequency, 0.1 Hz
    .1.3.6.1.2.1.33.1.4.4.1.2.1) echo "integer"; echo 119 ;; # upsOutputVoltage.1
    .1.3.6.1.2.1.33.1.4.4.1.5.1) echo "integer"; echo 41 ;;  # upsOutputPercentLoad.1
    .1.3.6.1.2.1.33.1.6.1.0)   echo "gauge"; echo 0 ;;       # upsAlarmsPresent
    .1.3.6.1.2.1.33.1.9.1.0)   echo "integer"; echo 120 ;;   # upsConfigInputVoltage
    *) return 1 ;;
  esac
}

while read -r command; do
  case "$command" in
    PING) echo PONG ;;
    get)
      read -r oid
      if answer=$(value_of "$oid"); then printf '%s\n%s\n' "$oid" "$answer"; else echo NONE; fi ;;
    getnext) read -r _; echo NONE ;;
    set) read -r _; read -r _; echo not-writable ;;
    *) echo NONE ;;
  esac
done
