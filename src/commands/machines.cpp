// The machine commands: the serial ports, connecting a GRBL machine (its serial port, or the
// Virtual ACMER), disconnecting it, its live state, what its controller says about itself, the
// GRBL presets, the capability report, running a job and the laser job log. The work lives in the
// machine module.
#include "commands/machines.gen.h"

#include "machine/presets.h"

namespace quorvex::commands {

// The port path and baud rate are passed on as received; no default is filled in here.
Result<machine::MachineSnapshot> machine_connect(machine::MachineService& service, MachineConnectArgs args) {
    return service.connect(args.machine_id, args.port_path, args.baud);
}

Result<machine::MachineSnapshot> machine_disconnect(machine::MachineService& service,
                                                    MachineDisconnectArgs args) {
    return service.disconnect(args.machine_id);
}

Result<machine::MachineSnapshot> machine_snapshot(machine::MachineService& service,
                                                  MachineSnapshotArgs args) {
    return service.snapshot(args.machine_id);
}

Result<std::vector<machine::SerialDeviceInfo>> list_serial_ports(machine::MachineService& service,
                                                                 ListSerialPortsArgs) {
    return service.list_serial_ports();
}

// Needs no service and no connected machine: the answer is the preset table of the machine module.
Result<std::vector<machine::GrblPreset>> list_grbl_presets(ListGrblPresetsArgs) {
    return machine::grbl_preset_table();
}

Result<machine::MachineSnapshot> machine_query_info(machine::MachineService& service,
                                                    MachineQueryInfoArgs args) {
    return service.query_info(args.machine_id);
}

// Takes a preset id beside the machine id, which the other commands for a single machine don't.
Result<machine::MachineCapabilityReport> machine_capability_report(machine::MachineService& service,
                                                                   MachineCapabilityReportArgs args) {
    return service.capability_report(args.machine_id, args.preset_id);
}

// The G-code is moved, not copied, as a job's text can be large; args.gcode must not be read
// afterwards. The machine id and record are separate members and are unaffected by the move.
Result<machine::MachineSnapshot> machine_run_job(machine::MachineService& service, MachineRunJobArgs args) {
    return service.run_job(args.machine_id, std::move(args.gcode), args.record);
}

Result<machine::MachineSnapshot> machine_pause_job(machine::MachineService& service,
                                                   MachinePauseJobArgs args) {
    return service.pause_job(args.machine_id);
}

Result<machine::MachineSnapshot> machine_resume_job(machine::MachineService& service,
                                                    MachineResumeJobArgs args) {
    return service.resume_job(args.machine_id);
}

Result<machine::MachineSnapshot> machine_abort_job(machine::MachineService& service,
                                                   MachineAbortJobArgs args) {
    return service.abort_job(args.machine_id);
}

// Kept apart from machine_abort_job: each reaches its own service method, so one must not be
// swapped for the other without reading both.
Result<machine::MachineSnapshot> machine_stop(machine::MachineService& service, MachineStopArgs args) {
    return service.stop(args.machine_id);
}

Result<machine::MachineSnapshot> machine_home(machine::MachineService& service, MachineHomeArgs args) {
    return service.home(args.machine_id);
}

// Three distances in millimetres, then the feed in millimetres per minute. The order matters:
// swapped numbers can still compile and would ask for a different move.
Result<machine::MachineSnapshot> machine_jog(machine::MachineService& service, MachineJogArgs args) {
    return service.jog(args.machine_id, args.dx_mm, args.dy_mm, args.dz_mm, args.feed_mm_min);
}

// The bounds are in millimetres and the feed in millimetres per minute, as in machine_jog; the
// laser power comes last.
Result<machine::MachineSnapshot> machine_frame(machine::MachineService& service, MachineFrameArgs args) {
    return service.frame(args.machine_id, args.bounds_mm, args.feed_mm_min, args.laser_power_s);
}

// allow_motion is optional, and leaving it out means false: absent gives false, an explicit true
// stays true. A caller therefore has to ask for motion in so many words.
Result<std::vector<std::string>> machine_send_console(machine::MachineService& service,
                                                      MachineSendConsoleArgs args) {
    return service.send_console(args.machine_id, args.line, args.allow_motion.value_or(false));
}

// No machine id is passed, so the request itself doesn't narrow the log to one machine. The limit
// goes on unclamped, which leaves zero or a very large value to the service.
Result<std::vector<models::LaserJobRecord>> laser_jobs_recent(machine::MachineService& service,
                                                              LaserJobsRecentArgs args) {
    return service.recent_laser_jobs(args.limit);
}

}  // namespace quorvex::commands
