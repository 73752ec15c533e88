/*
 * Hands a whole-file write to the shared atomic writer in replace mode and turns its failure into
 * an I/O error.
 */
#include "native_print/atomic_file.h"

#include "base/atomic_write.h"

namespace quorvex::native_print {

Status write_file_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    if (auto written = write_file_atomic(target, bytes, OnExisting::Replace); !written) {
        return fail(AppError::io_errno(written.error().error));
    }
    return {};
}

}  // namespace quorvex::native_print
