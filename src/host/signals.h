// SIGTERM, SIGHUP and SIGINT become a request to end; SIGPIPE is ignored.
#pragma once

namespace host {

void signals_install();
bool signals_stop_requested();
// Readable once a stop has been requested (for poll()).
int signals_fd();
// In a child about to run a program: default dispositions again.
void signals_reset_for_child();

}  // namespace host
