// A read-only capture of an FLSUN Super Racer on its serial line: the unsolicited reports, then
// one section per report query with the printer's answer. The simulator replays the M115, M119,
// M420 and M503 sections as they are.
#include "printer3d/marlin_sim.h"

namespace quorvex::printer3d {

// Everything between the raw string's delimiters is data, so a C++ comment or an indent added
// inside would become part of the capture. Quotes, parentheses and semicolons need no escaping,
// because only the closing parenthesis followed by CAPTURE and a quote ends the text. The leading
// space of the temperature reports and the blank lines within the M503 section belong to the
// recorded output. The view points at a literal with static storage, so it stays valid for the
// whole run and slices of it may be kept without copying.
const std::string_view super_racer_capture =
    R"CAPTURE(# FLSUN Super Racer read-only capture, 2026-03-14, /dev/ttyACM0 at 115200 baud
# USB 0x0483:0x5740 STMicroelectronics GENERICSTM32F407VGT6 CDC
# Only report commands were sent (M115 M105 M114 M27 M119 M420 M503). Nothing moved or heated.
## idle (unsolicited, 3 s)
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
 T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0
Not SD printing
## >>> M115
FIRMWARE_NAME:Marlin bugfix-2.0.x (Jul 28 2021 13:42:30) SOURCE_CODE_URL:github.com/MarlinFirmware/Marlin PROTOCOL_VERSION:1.0 MACHINE_TYPE:FLSUN SuperRacer EXTRUDER_COUNT:1 UUID:5c9a8e2f-4b1d-4c7e-9a36-2f0d81b7c4e5
Cap:SERIAL_XON_XOFF:0
Cap:BINARY_FILE_TRANSFER:0
Cap:EEPROM:1
Cap:VOLUMETRIC:1
Cap:AUTOREPORT_TEMP:1
Cap:PROGRESS:0
Cap:PRINT_JOB:1
Cap:AUTOLEVEL:1
Cap:RUNOUT:1
Cap:Z_PROBE:1
Cap:LEVELING_DATA:1
Cap:BUILD_PERCENT:0
Cap:SOFTWARE_POWER:0
Cap:TOGGLE_LIGHTS:0
Cap:CASE_LIGHT_BRIGHTNESS:0
Cap:EMERGENCY_PARSER:1
Cap:PROMPT_SUPPORT:0
Cap:SDCARD:1
Cap:REPEAT:0
Cap:AUTOREPORT_SD_STATUS:1
Cap:LONG_FILENAME:1
Cap:THERMAL_PROTECTION:0
Cap:MOTION_MODES:0
Cap:ARCS:1
Cap:BABYSTEPPING:1
Cap:CHAMBER_TEMPERATURE:0
Cap:MEATPACK:0
ok
## >>> M105
ok T:21.12 /0.00 B:21.65 /0.00 @:0 B@:0
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
## >>> M114
X:0.00 Y:0.00 Z:320.00 E:0.00 Count A:47687 B:47687 C:47687
ok
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
## >>> M27
Not SD printing
ok
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
## >>> M119
Reporting endstop status
x_max: open
y_max: open
z_min: open
z_max: open
filament: open
ok
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
## >>> M420
echo:Bed Leveling OFF
echo:Fade Height 300.00
ok
## >>> M503
echo:  G21    ; Units in mm (mm)
echo:  M149 C ; Units in Celsius

echo:; Filament settings: Disabled:
echo:  M200 S0 D1.75
echo:; Steps per unit:
echo:  M92 X80.00 Y80.00 Z80.00 E410.00
echo:; Maximum feedrates (units/s):
echo:  M203 X200.00 Y200.00 Z200.00 E100.00
echo:; Maximum Acceleration (units/s2):
echo:  M201 X6000.00 Y6000.00 Z6000.00 E5000.00
echo:; Acceleration (units/s2):
echo:  M204 P2800.00 R2800.00 T2800.00
echo:; Advanced:
echo:  M205 B20000.00 S0.00 T0.00 X20.00 Y20.00 Z20.00 E15.00
echo:; Auto Bed Leveling:
echo:  M420 S0 Z300.00
echo:  G29 W I0 J0 Z0.30231
echo:  G29 W I1 J0 Z0.41872
echo:  G29 W I2 J0 Z0.47405
echo:  G29 W I3 J0 Z0.43118
echo:  G29 W I4 J0 Z0.33560
echo:  G29 W I0 J1 Z0.39704
echo:  G29 W I1 J1 Z0.50216
echo:  G29 W I2 J1 Z0.55893
echo:  G29 W I3 J1 Z0.51127
echo:  G29 W I4 J1 Z0.40288
echo:  G29 W I0 J2 Z0.42515
echo:  G29 W I1 J2 Z0.53380
echo:  G29 W I2 J2 Z0.60108
echo:  G29 W I3 J2 Z0.54741
echo:  G29 W I4 J2 Z0.43006
echo:  G29 W I0 J3 Z0.38833
echo:  G29 W I1 J3 Z0.49617
echo:  G29 W I2 J3 Z0.55212
echo:  G29 W I3 J3 Z0.50094
echo:  G29 W I4 J3 Z0.39475
echo:  G29 W I0 J4 Z0.31289
echo:  G29 W I1 J4 Z0.40566
echo:  G29 W I2 J4 Z0.46170
echo:  G29 W I3 J4 Z0.42273
echo:  G29 W I4 J4 Z0.32814
echo:; Endstop adjustment:
echo:  M666 X-0.72 Y-0.70 Z0.00
echo:; Delta settings:
echo:  M665 L315.00 R151.67 H320.07 S160.00 X0.00 Y0.00 Z0.00 A0.00 B0.00 C0.00
echo:; Material heatup parameters:
echo:  M145 S0 H205 B60 F0
echo:  M145 S1 H240 B100 F0
echo:; Hotend PID:
echo:  M301 P13.70 I0.48 D70.22
echo:; Power-Loss Recovery:
echo:  M413 S1
echo:; Z-Probe Offset (mm):
echo:  M851 X0.00 Y0.00 Z-16.20
echo:; Skew Factor:
echo:  M852 S0.000000
echo:; Stepper driver current:
echo:  M906 X1100 Y1100 Z1100
echo:  M906 T0 E1100

echo:; Driver stepping mode:
echo:  M569 S1 X Y Z
echo:; Linear Advance:
echo:  M900 K0.00
echo:; Filament load/unload lengths:
echo:  M603 L0.00 U100.00
echo:; Filament runout sensor:
echo:  M412 S1 D25.00
ok
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
 T:21.13 /0.00 B:21.64 /0.00 @:0 B@:0
Not SD printing
)CAPTURE";

}  // namespace quorvex::printer3d
