// The reply to a request message and its SysOp copy.
#pragma once

#include "frame/run.h"

namespace tagmind {

// Fills run.reply_header, creates the reply file (fatal on failure) and,
// with `alertnode`, the SysOp copy in the scan directory of the request,
// writing headers, TOPT/INTL kludges and the copy's preamble. Both files are
// left open in run.reply_file and run.sysop_copy.
void open_reply_message(Run& run);

}  // namespace tagmind
