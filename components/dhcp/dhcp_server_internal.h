// Not for production callers outside the component: the server's socket and error line,
// one run of its thread, and the gate's view its tests (and the core's) read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/answer_gate.h"
#include "components/dhcp/dhcp_server.h"
#include "components/dhcp/lease_table.h"
#include "platform/link_carrier.h"
#include "platform/udp_socket.h"

namespace zantry {

// 0.0.0.0:67 with address reuse and broadcast, bound to `interface_name` (replies leave
// by the cable and other networks are never answered), with the given receive time-out.
[[nodiscard]] std::expected<platform::UdpSocket, platform::SocketError> bind_server_socket(
    std::chrono::milliseconds timeout, const std::string& interface_name);

// "recv error #{count}: {text} (kind {Category}, os error {code})", or "no os code".
std::string format_recv_error(const platform::SocketError& error, unsigned count);

// One run of the server thread, from a start to the thread's end. The start fills it
// before the thread begins; the thread and the object each hold a share, and whoever
// lets go last frees it.
struct DhcpServerRun {
  // Fixed by the start.
  PoolConfig pool;
  std::vector<MacAddr> ignored_macs;  // the probe's hardware address among them
  DhcpServer::Seams seams;            // the object's, the system's filled in
  DhcpServer::CableReports reports;
  bool ask_cable = false;

  // Shared with the object. stop() clears `running` under the error lock, so a look at
  // the flag and the store of an error are one step to it.
  std::atomic<bool> running{false};
  mutable std::mutex leases_mutex;
  LeaseTable leases;
  std::mutex error_mutex;
  std::optional<std::string> last_error;
  AnswerGate gate;

  // The thread's own. The check before offers sends by the socket from its own thread,
  // so every send, and the socket's replacement, holds send_mutex.
  std::mutex send_mutex;
  std::unique_ptr<platform::DatagramSocket> socket;
  // The pool interface's index when the socket was bound; none for a socket that is
  // never replaced.
  std::optional<std::uint32_t> bound_index;
  // The carrier as last seen, from the start's look (made before the thread ran, so a
  // replug in between, however short, moves the count past it); kept when a look
  // cannot read it, so a failing read never counts as a replug.
  platform::LinkCarrierState carrier;
  LeaseInstant next_carrier_look{};
  unsigned errors = 0;  // receive errors in a row
};

// False while the server waits for resume_answers after a link event with the pool's
// link there to answer on (answer_state's AwaitingProbe); true at each start.
inline bool answering(const DhcpServer& server) {
  return server.answer_state() != DhcpServer::AnswerState::AwaitingProbe;
}

}  // namespace zantry
