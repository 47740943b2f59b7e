// The DHCP service as the rest of the system sees it: one object that holds the pool,
// starts and stops one server thread ("zantry-dhcp"), lists leases, makes a lease on
// the user's behalf and reports a thread that gave up: after 20 receive errors in a row.
// A datagram too long for the buffer is no receive error; it is dropped like one that
// does not decode.
//
// The object's operations are called from one thread at a time (the desktop core holds
// its state lock); resume_answers may come from any thread. Each start makes one run
// (DhcpServerRun, dhcp_server_internal.h) that the server thread shares with the object:
// the running flag (atomic), the lease table and the last error (each behind its own
// mutex) and the answer gate (AnswerGate: whether it answers, the count of link events
// and what the thread last saw of the link); none of these mutexes is ever held together
// with another. The rest of the run is the thread's: its socket and the copies of the
// pool and the seams the start made; the thread of its checks before offers sends by
// that socket. The object keeps the last run once its thread has ended, for its error.
//
// The thread follows the pool's interface: when the name comes to have another index
// (the interface removed and made again), it re-opens its socket there at the next
// receive time-out and serves on with the same leases. A re-open that fails counts as
// a receive error.
//
// While it serves it keeps an ear on the cable: when the interface's carrier comes up
// (a replug, the far end powered on) or the interface comes back, it stops answering
// and reports the link event; whoever checks the cable then lets it answer again.
// While the pool's name names no interface, or another than the one its socket is bound
// to (a rename, a removal), it answers nothing; when the name names that link again,
// that is a link event. A DHCPREQUEST naming another server is reported too. The
// probe's hardware address is never answered, and an OFFER that waited for the cable's
// check below goes out only while the server answers.
//
// Before it offers an address that is not already the client's, the server asks the
// cable by ARP (CheckedOffers) beside its thread, which goes on answering meanwhile.
// Without an ARP socket (no CAP_NET_RAW) it says so in one log line and offers at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/active_lease.h"
#include "common/ipv4.h"
#include "common/mac_addr.h"
#include "common/pool_config.h"
#include "components/dhcp/dhcp_error.h"
#include "components/dhcp/lease_table.h"
#include "platform/arp_socket.h"
#include "platform/link_carrier.h"
#include "platform/udp_socket.h"

namespace zantry {

struct DhcpServerRun;

class DhcpServer {
 public:
  using Clock = LeaseInstant (*)();
  // Receives the diagnostic lines of the server thread ("[dhcp] ..."), on that thread
  // or on the thread of its checks before offers.
  using LogSink = std::function<void(std::string_view line)>;
  // Starts the server thread on a body; throws whatever std::thread would. A seam, so
  // tests can make a start fail.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
  // Opens the server socket on an interface: bind_server_socket with the receive
  // time-out unless another is given. Called by start and, on the server thread, by a
  // re-open. A seam, so tests can make a re-open fail.
  using SocketOpener =
      std::function<std::expected<std::unique_ptr<platform::DatagramSocket>, platform::SocketError>(
          const std::string& interface_name)>;
  // The interface's index now, nothing when no interface has the name:
  // platform::interface_index unless another is given. Called by the starts and on the
  // server thread. A seam, so tests can replug.
  using IndexLookup = std::function<std::optional<std::uint32_t>(const std::string& interface_name)>;
  // Opens ARP on an interface for the check before an offer: platform::open_arp_channel
  // unless another is given. Called on the server thread, at its start and when it
  // follows the interface. A seam, so tests can answer for devices.
  using ArpOpener = platform::ArpOpener;
  // The interface's carrier now: platform::link_carrier_state unless another is given.
  // Called once by the start, then on the server thread as it begins, at its receive
  // time-outs, and before a datagram is handled when the last look is 50 ms old; every
  // carrier-up after the start's look is a link event. A seam, so tests can pull and
  // plug the cable.
  using CarrierLookup = platform::CarrierLookup;

  // What the server thread tells of the cable while it serves, on that thread; each
  // must return at once. Either may be empty.
  struct CableReports {
    // The carrier came up, or the interface came back under a new index: the server
    // answers nothing until resume_answers(event). Events of one run count from 1.
    // Without this report the server answers on.
    std::function<void(std::uint64_t event)> link_up;
    // A DHCPREQUEST named `server` (option 54), not us: its client took another
    // server's offer, so another server answers on this cable.
    std::function<void(Ipv4Addr server)> other_server;
  };

  static constexpr std::chrono::milliseconds kReceiveTimeout{500};
  static constexpr unsigned kGiveUpAfter = 20;
  static constexpr std::size_t kReceiveBufferSize = 2048;

  // What the server takes of the machine, by name; an empty one is the system's: the
  // sink standard error, threads std::threads, sockets, indexes, ARP and the carrier
  // the system's. The clock is the steady clock unless another is given.
  struct Seams {
    LogSink log{};
    Clock clock = &LeaseClock::now;
    ThreadStarter start_thread{};
    SocketOpener open_socket{};
    IndexLookup interface_index{};
    ArpOpener open_arp{};
    CarrierLookup carrier{};
    // Runs on the server thread under the error lock, after its look at the running flag
    // found it set and before it stores the reason it gives up; nothing unless given. A
    // seam, so tests can order a give-up and a stop.
    std::function<void()> hold_before_error_store{};
  };

  // A stopped server with the default pool and the system's seams.
  DhcpServer();
  // A stopped server with the default pool.
  explicit DhcpServer(Seams seams);
  DhcpServer(const DhcpServer&) = delete;
  DhcpServer& operator=(const DhcpServer&) = delete;
  // Stops the server first.
  ~DhcpServer();

  bool is_running() const;
  const PoolConfig& pool() const { return pool_; }

  // AlreadyRunning while running; Pool when the pool fails validation (the stored pool
  // stays); else replaces the stored pool.
  [[nodiscard]] std::expected<void, DhcpError> configure(PoolConfig pool);
  // Takes effect at the next start. The probe's hardware address is ignored always.
  void set_ignored_macs(std::vector<MacAddr> macs);
  // Takes effect at the next start; a start without any reports nothing.
  void set_cable_reports(CableReports reports);

  // Why a running server answers nobody, if it does not. InterfaceMissing while the
  // pool's name names no interface, or another than the socket's, or its carrier is
  // down; else AwaitingProbe while the gate waits for resume_answers; else PoolHeld when
  // no address is free for a new client and some are held for other devices (declined,
  // or answered for on the cable). Answering otherwise, and while stopped.
  enum class AnswerState { Answering, AwaitingProbe, InterfaceMissing, PoolHeld };
  [[nodiscard]] AnswerState answer_state() const;
  // Answers again unless a link event came after `event`; gives whether it answers now.
  // Any thread may call.
  bool resume_answers(std::uint64_t event);

  // Whether a server on a given socket asks the cable before offers. Not unless told, so
  // a test's socket sends nothing onto a real interface.
  enum class CableCheck { Skip, Ask };

  // Validates the pool, binds bind_server_socket(500 ms, interface) and serves on it as
  // start_with_socket does, asking the cable before offers. A bind failure is Socket "{os
  // text} (need Administrator/root to bind UDP/67)?" and changes nothing.
  [[nodiscard]] std::expected<void, DhcpError> start();
  // AlreadyRunning, Pool, or Socket (time-out not settable, thread not started for any
  // reason, lack of memory included); the socket is closed and the server left stopped on
  // every failure. On success the lease table and last error are empty and the thread
  // serves. The socket is taken to be on the pool's interface as it is now; when no
  // interface has that name, the thread keeps the socket it was given for good. With
  // CableCheck::Ask, ARP is opened on the pool's interface for the check before offers.
  [[nodiscard]] std::expected<void, DhcpError> start_with_socket(
      std::unique_ptr<platform::DatagramSocket> socket, CableCheck check = CableCheck::Skip);
  // Clears running, waits for the thread (at most one receive time-out plus one
  // datagram) and empties the lease table. Never fails; the last error stays, and an
  // error the thread meets once the stop has begun is never stored.
  void stop();

  // The reason the last thread gave up, once.
  std::optional<std::string> take_last_error();
  std::vector<ActiveLease> leases() const;
  // NotRunning while stopped; else binds a lease as a DHCPREQUEST naming no address would.
  [[nodiscard]] std::expected<ActiveLease, DhcpError> assign_lease(const MacAddr& mac,
                                                                   std::optional<std::string> hostname);

 private:
  // start_with_socket for a socket bound while the interface had `bound_index`, once the
  // caller has validated the pool.
  [[nodiscard]] std::expected<void, DhcpError> start_serving(std::unique_ptr<platform::DatagramSocket> socket,
                                                             std::optional<std::uint32_t> bound_index,
                                                             CableCheck check);

  PoolConfig pool_;
  std::vector<MacAddr> ignored_macs_;
  CableReports cable_reports_;
  Seams seams_;  // the system's wherever none was given
  // The latest run; none before the first start and after a start that failed. Replaced
  // by the starts under run_mutex_, which resume_answers reads it under.
  std::shared_ptr<DhcpServerRun> run_;
  mutable std::mutex run_mutex_;
  std::optional<std::thread> thread_;
};

}  // namespace zantry
