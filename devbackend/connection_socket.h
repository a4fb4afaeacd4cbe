#pragma once
// The HTTP library does not hand its handlers the connection's socket; the pair of ports
// of the request names it.

namespace zelnar::backend {

// The accepted socket whose local and peer ports are these, or -1.
int connection_socket(int local_port, int remote_port);

}  // namespace zelnar::backend
