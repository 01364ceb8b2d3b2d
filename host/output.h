// The host's standard output, whose failure fails the run: an answer that
// went missing (a full disk, a closed pipe's reader) is not a success.
//
// Process-wide; used from the thread that runs the session.
#pragma once

namespace quillbox::host {

// Writes out what stdout holds, remembering the reason of the first
// failure (stdio forgets it once the buffer is dropped).
void FlushOutput();

// Closes standard output, so its last bytes are written and checked too.
// When anything written to it was lost, says so on standard error and
// gives 4 for a run that had succeeded (another failure keeps its status);
// otherwise gives `status`.
int FinishOutput(int status);

}  // namespace quillbox::host
