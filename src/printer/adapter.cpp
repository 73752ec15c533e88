/*
 * Supplies the status shown with no adapter connected, and turns printer states and adapter
 * refusals into JSON names and application errors.
 */
#include "printer/adapter.h"

namespace quorvex::printer {

PrinterStatus disconnected_status() {
    PrinterStatus s;
    s.state = PrinterState::Disconnected;
    s.message = "No printer connected";
    return s;
}

std::string printer_state_name(PrinterState state) {
    return std::string(json::enum_name(state));
}

AppError to_app_error(const AdapterError& error) {
    switch (error.kind) {
        case AdapterError::Kind::Unsupported:
            return AppError::unsupported(error.message);
        case AdapterError::Kind::VerificationRequired:
            return AppError::hardware_verification_required(error.message);
        // Leaves the switch for the shared return below, which a kind value outside the
        // enumerators would also reach.
        case AdapterError::Kind::InvalidInput:
            break;
    }
    return AppError::invalid_input(error.message);
}

}  // namespace quorvex::printer
