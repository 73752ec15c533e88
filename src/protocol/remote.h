#pragma once
// The two remote-mode maintenance jobs of the ZUZUR A3 flatbed's Epson board: a head clean and a
// nozzle check. Fixed byte streams built from EJL and the remote-mode envelope; no setting goes
// into them, so every build gives the same bytes.
#include "protocol/escp2.h"

namespace quorvex::protocol {

// 80 bytes: exit packet mode, ESC @ ×2, REMOTE1{CH 00}, ESC @ ×2, REMOTE1{JE}. No form feed.
Bytes head_clean_stream();
// 139 bytes: exit packet mode, ESC @ ×2, REMOTE1{JS, PP 01 FE, EX, NC 10}, CR LF CR LF,
// REMOTE1{VI, LD}, FF, ESC @ ×2, REMOTE1{JE}. Its one form feed is byte 113 (counting from 1).
Bytes nozzle_check_stream();

}  // namespace quorvex::protocol
