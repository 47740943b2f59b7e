#include "components/dhcp/dhcp_server.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "common/dhcp_message.h"
#include "common/os_error.h"
#include "common/probe_address.h"
#include "components/dhcp/checked_offers.h"
#include "components/dhcp/dhcp_server_internal.h"
#include "components/dhcp/packet_handler.h"
#include "platform/interface_index.h"
#include "platform/thread_name.h"

namespace zantry {

namespace {

using platform::DatagramSocket;
using platform::SocketError;

constexpr std::chrono::milliseconds kErrorPause{100};
constexpr std::chrono::milliseconds kCarrierLookFresh{50};

// True when the carrier is up now and was not at the last look, or has come up again
// in between (a replug quicker than one look).
bool carrier_came_up(DhcpServerRun& run) {
  auto now = run.seams.carrier(run.pool.interface_name);
  if (!now) return false;
  run.gate.see_carrier(now->carrier == platform::LinkCarrier::kUp);
  const platform::LinkCarrierState was = std::exchange(run.carrier, *now);
  if (now->carrier != platform::LinkCarrier::kUp) return false;
  return was.carrier != platform::LinkCarrier::kUp || now->ups != was.ups;
}

// Whether the pool's name still names the interface the socket is bound to: after a
// rename the socket hears the renamed link, which is no longer the pool's. A socket
// with no index to compare is taken to be where it was put.
bool name_names_our_link(const DhcpServerRun& run) {
  if (!run.bound_index) return true;
  return run.seams.interface_index(run.pool.interface_name) == run.bound_index;
}

// A look at the link. A new link may lead to another server: nothing is answered until
// the cable has been checked again, so a carrier-up, and the name naming our link again
// (renamed back, or followed to a new index), shut the gate and are reported. Without a
// listener nobody would check, so the gate stays open.
void look_at_link(DhcpServerRun& run, bool interface_came_back) {
  run.next_carrier_look = run.seams.clock() + kCarrierLookFresh;
  const bool present = name_names_our_link(run);
  const bool back = present && !run.gate.link_present();
  const bool came_up = carrier_came_up(run);
  std::optional<std::uint64_t> event;
  // The gate shuts before the link counts as present, so a waiting offer never slips
  // out in between.
  if (present && (came_up || interface_came_back || back) && run.reports.link_up) event = run.gate.shut();
  run.gate.see_link(present);
  // The check's offers look at the gate under the send lock: taking it waits out one
  // that looked before, so none leaves once this look has stopped answers.
  if (!run.gate.answering()) {
    std::lock_guard wait_out_sends(run.send_mutex);
  }
  if (event) run.reports.link_up(*event);
}

// Checked under the lock stop() clears the flag under: an error met once the stop has
// begun is the stop's doing, never stored as a failure.
void store_last_error(DhcpServerRun& run, std::string text) {
  std::lock_guard lock(run.error_mutex);
  if (!run.running.load()) return;
  if (run.seams.hold_before_error_store) run.seams.hold_before_error_store();
  run.last_error = std::move(text);
}

// Counts one failure in a row; true when it is the one that gives up, its reason stored.
bool give_up_after(DhcpServerRun& run, const SocketError& error) {
  const unsigned n = run.errors + 1;
  if (n < DhcpServer::kGiveUpAfter) {
    if (n == 1) run.seams.log(fmt::format("[dhcp] {}", format_recv_error(error, n)));
    std::this_thread::sleep_for(kErrorPause);
    run.errors = n;
    return false;
  }
  run.seams.log(fmt::format("[dhcp] giving up: {}", format_recv_error(error, n)));
  store_last_error(run, message(error));
  return true;
}

// The device binding holds the index the interface had at the bind, so once the
// interface is removed and made again under its name (an adapter replugged) the socket
// hears nothing. Re-opens it on the new index; while the name has no interface there is
// nothing to follow yet. A failed re-open keeps the old socket and is the error.
std::expected<bool, SocketError> follow_interface(DhcpServerRun& run) {
  if (!run.bound_index) return false;
  const auto now = run.seams.interface_index(run.pool.interface_name);
  if (!now || *now == *run.bound_index) return false;
  std::lock_guard lock(run.send_mutex);
  auto socket = run.seams.open_socket(run.pool.interface_name);
  if (!socket) return std::unexpected(socket.error());
  run.socket = std::move(*socket);
  run.bound_index = now;
  return true;
}

// Sends by the thread's socket, under the send lock (held by the caller).
void send_locked(DhcpServerRun& run, const DhcpReply& reply) {
  // A failed send is not retried: the client asks again.
  (void)run.socket->send_to(reply.bytes,
                            {reply.destination.value_or(run.pool.broadcast_address()), kDhcpClientPort});
}

void send_reply(DhcpServerRun& run, const DhcpReply& reply) {
  std::lock_guard lock(run.send_mutex);
  send_locked(run, reply);
}

// The check before offers on the pool's interface as it is now; nothing, said in one
// log line, without the right to send ARP there: offers then go out at once.
std::unique_ptr<CheckedOffers> open_checked_offers(DhcpServerRun& run) {
  if (!run.ask_cable) return nullptr;
  auto arp = run.seams.open_arp(run.pool.interface_name);
  if (!arp) {
    run.seams.log(fmt::format("[dhcp] offers go out unchecked: cannot send ARP on {}: {}",
                              run.pool.interface_name, message(arp.error())));
    return nullptr;
  }
  try {
    return std::make_unique<CheckedOffers>(
        std::move(*arp), run.leases, run.leases_mutex, run.pool, run.seams.clock,
        // An offer that waited goes out only while the gate is open, as any reply does;
        // looked at under the send lock, which a look that shuts the gate takes.
        [&run](const DhcpReply& reply) {
          std::lock_guard lock(run.send_mutex);
          if (run.running.load() && run.gate.answering()) send_locked(run, reply);
        },
        run.seams.log);
  } catch (const std::exception& e) {
    run.seams.log(fmt::format("[dhcp] offers go out unchecked: {}", e.what()));
    return nullptr;
  }
}

void serve(DhcpServerRun& run) {
  std::vector<std::uint8_t> buffer(DhcpServer::kReceiveBufferSize);
  // The check lives as long as the thread serves: its thread ends before this one does.
  auto offers = open_checked_offers(run);
  // Datagrams may be waiting already: the first is answered only after a look.
  look_at_link(run, false);
  while (run.running.load()) {
    auto got = run.socket->receive(buffer);
    if (!got) {
      if (platform::is_transient_receive_error(got.error().code)) {
        const auto followed = follow_interface(run);
        if (!followed) {
          if (give_up_after(run, followed.error())) return;
        } else if (*followed) {
          run.errors = 0;
          // The check's ARP socket is bound to the old index too.
          if (offers) {
            offers.reset();
            offers = open_checked_offers(run);
          }
        }
        look_at_link(run, followed && *followed);
        continue;
      }
      // Too long for the buffer: that datagram is junk, not a failing socket. Dropped
      // like one that does not decode, so a host on the cable cannot make us give up.
      if (platform::is_oversized_datagram_error(got.error().code)) {
        run.errors = 0;
        continue;
      }
      if (give_up_after(run, got.error())) return;
      continue;
    }
    run.errors = 0;
    // A datagram is answered only after a fresh look at the carrier, so one that comes
    // right after a replug finds the gate shut; looks are a netlink round trip, so one
    // serves all datagrams of a short while.
    if (run.seams.clock() >= run.next_carrier_look) look_at_link(run, false);
    const auto datagram = std::span(buffer).first(got->size);
    auto request = decode_dhcp_message(datagram);
    if (!request) continue;
    if (run.reports.other_server) {
      if (auto other = other_server_chosen(*request, run.pool.server_ip)) run.reports.other_server(*other);
    }
    if (!run.gate.answering()) continue;
    PacketAnswer answer;
    {
      std::lock_guard lock(run.leases_mutex);
      answer = handle_request(run.leases, run.pool, *request, run.ignored_macs, run.seams.clock(),
                              offers ? NewOffers::AskCableFirst : NewOffers::AtOnce);
    }
    if (const auto* pending = std::get_if<PendingOffer>(&answer)) offers->wait(*pending, datagram);
    if (const auto* reply = std::get_if<DhcpReply>(&answer)) send_reply(run, *reply);
  }
}

void server_loop(DhcpServerRun& run) {
  platform::set_current_thread_name("zantry-dhcp");
  // Nothing may escape the thread body: a fault is stored like a socket give-up.
  try {
    serve(run);
  } catch (const std::exception& e) {
    run.seams.log(fmt::format("[dhcp] giving up: {}", e.what()));
    store_last_error(run, e.what());
  } catch (...) {
    run.seams.log("[dhcp] giving up: unknown failure");
    store_last_error(run, "unknown failure in the DHCP server thread");
  }
  // The object keeps the run for its error and table: the port and the listeners go now.
  {
    std::lock_guard lock(run.send_mutex);
    run.socket.reset();
  }
  run.reports = {};
  run.running.store(false);
}

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

// The text of a failed thread start: the system's own when it gave one.
std::string thread_start_error_text() {
  try {
    throw;
  } catch (const std::system_error& e) {
    return os_error_text(e.code().value());
  } catch (const std::bad_alloc&) {
    return os_error_text(static_cast<int>(std::errc::not_enough_memory));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "cannot start the DHCP server thread";
  }
}

void log_to_stderr(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::expected<std::unique_ptr<DatagramSocket>, SocketError> open_system_socket(
    const std::string& interface_name) {
  auto socket = bind_server_socket(DhcpServer::kReceiveTimeout, interface_name);
  if (!socket) return std::unexpected(socket.error());
  return std::make_unique<platform::UdpSocket>(std::move(*socket));
}

}  // namespace

std::expected<platform::UdpSocket, SocketError> bind_server_socket(std::chrono::milliseconds timeout,
                                                                   const std::string& interface_name) {
  platform::UdpBindOptions o;
  o.local = {Ipv4Addr{}, kDhcpServerPort};
  o.reuse_address = true;
  o.broadcast = true;
  o.device = interface_name;
  o.receive_timeout = timeout;
  return platform::UdpSocket::bind(o);
}

std::string format_recv_error(const SocketError& error, unsigned count) {
  const std::string code = error.code != 0 ? fmt::format("os error {}", error.code) : "no os code";
  return fmt::format("recv error #{}: {} (kind {}, {})", count, message(error),
                     platform::socket_error_kind(error.code), code);
}

DhcpServer::DhcpServer() : DhcpServer(Seams{}) {}

DhcpServer::DhcpServer(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.log) seams_.log = &log_to_stderr;
  if (!seams_.start_thread) seams_.start_thread = &start_std_thread;
  if (!seams_.open_socket) seams_.open_socket = &open_system_socket;
  if (!seams_.interface_index) seams_.interface_index = &platform::interface_index;
  if (!seams_.open_arp) seams_.open_arp = &platform::open_arp_channel;
  if (!seams_.carrier) seams_.carrier = &platform::link_carrier_state;
}

DhcpServer::~DhcpServer() { stop(); }

bool DhcpServer::is_running() const { return run_ && run_->running.load(); }

std::expected<void, DhcpError> DhcpServer::configure(PoolConfig pool) {
  if (is_running()) return std::unexpected(DhcpError::already_running());
  if (auto e = pool.validate()) return std::unexpected(DhcpError::pool(*e));
  pool_ = std::move(pool);
  return {};
}

void DhcpServer::set_ignored_macs(std::vector<MacAddr> macs) { ignored_macs_ = std::move(macs); }

void DhcpServer::set_cable_reports(CableReports reports) { cable_reports_ = std::move(reports); }

DhcpServer::AnswerState DhcpServer::answer_state() const {
  if (!is_running()) return AnswerState::Answering;
  const AnswerGate& gate = run_->gate;
  if (!gate.link_present() || !gate.carrier_up()) return AnswerState::InterfaceMissing;
  if (!gate.open()) return AnswerState::AwaitingProbe;
  std::lock_guard lock(run_->leases_mutex);
  if (run_->leases.held_exhaust(run_->pool, seams_.clock())) return AnswerState::PoolHeld;
  return AnswerState::Answering;
}

bool DhcpServer::resume_answers(std::uint64_t event) {
  std::shared_ptr<DhcpServerRun> run;
  {
    std::lock_guard lock(run_mutex_);
    run = run_;
  }
  // No run has shut a gate.
  if (!run) return true;
  return run->gate.resume(event);
}

std::expected<void, DhcpError> DhcpServer::start() {
  if (auto e = pool_.validate()) return std::unexpected(DhcpError::pool(*e));
  // Looked up before the bind: an interface made again in between costs one re-open,
  // where a look-up after it could pin the socket to a gone index.
  const auto index = seams_.interface_index(pool_.interface_name);
  auto socket = seams_.open_socket(pool_.interface_name);
  if (!socket) {
    return std::unexpected(DhcpError::socket(
        fmt::format("{} (need Administrator/root to bind UDP/67)?", message(socket.error()))));
  }
  return start_serving(std::move(*socket), index, CableCheck::Ask);
}

std::expected<void, DhcpError> DhcpServer::start_with_socket(std::unique_ptr<DatagramSocket> socket,
                                                             CableCheck check) {
  if (is_running()) return std::unexpected(DhcpError::already_running());
  if (auto e = pool_.validate()) return std::unexpected(DhcpError::pool(*e));
  return start_serving(std::move(socket), seams_.interface_index(pool_.interface_name), check);
}

std::expected<void, DhcpError> DhcpServer::start_serving(std::unique_ptr<DatagramSocket> socket,
                                                         std::optional<std::uint32_t> bound_index,
                                                         CableCheck check) {
  // start() looks at the running flag only here, after its bind.
  if (is_running()) return std::unexpected(DhcpError::already_running());
  if (auto r = socket->set_receive_timeout(kReceiveTimeout); !r) {
    return std::unexpected(DhcpError::socket(message(r.error())));
  }
  // Read here, not by the thread once it runs: a replug while the thread starts would
  // be its first look's normal state.
  const auto carrier_at_start = seams_.carrier(pool_.interface_name);
  // Anything thrown before the thread runs (the run's copies, the thread itself) must
  // leave the server stopped, with no table and no error, as a start that failed always
  // did. The socket goes with the run.
  try {
    auto run = std::make_shared<DhcpServerRun>();
    run->pool = pool_;
    run->ignored_macs = ignored_macs_;
    // The probe's DISCOVERs reach our socket too; an offer to it would fill the table.
    run->ignored_macs.push_back(kProbeHardwareAddress);
    run->seams = seams_;
    run->reports = cable_reports_;
    run->ask_cable = check == CableCheck::Ask;
    run->socket = std::move(socket);
    run->bound_index = bound_index;
    if (carrier_at_start) run->carrier = *carrier_at_start;
    run->gate.see_carrier(!carrier_at_start || carrier_at_start->carrier == platform::LinkCarrier::kUp);
    run->running.store(true);
    // Before the thread runs: what it calls may look at the server.
    {
      std::lock_guard lock(run_mutex_);
      run_ = run;
    }
    std::thread t = seams_.start_thread([run = std::move(run)] { server_loop(*run); });
    // An earlier thread that ended by itself is released, never joined here.
    if (thread_ && thread_->joinable()) thread_->detach();
    thread_ = std::move(t);
  } catch (...) {
    {
      std::lock_guard lock(run_mutex_);
      run_.reset();
    }
    return std::unexpected(DhcpError::socket(thread_start_error_text()));
  }
  return {};
}

void DhcpServer::stop() {
  if (run_) {
    std::lock_guard lock(run_->error_mutex);
    run_->running.store(false);
  }
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
  if (!run_) return;
  std::lock_guard lock(run_->leases_mutex);
  run_->leases.clear();
}

std::optional<std::string> DhcpServer::take_last_error() {
  if (!run_) return std::nullopt;
  std::lock_guard lock(run_->error_mutex);
  return std::exchange(run_->last_error, std::nullopt);
}

std::vector<ActiveLease> DhcpServer::leases() const {
  if (!run_) return {};
  std::lock_guard lock(run_->leases_mutex);
  return run_->leases.active_leases(seams_.clock());
}

std::expected<ActiveLease, DhcpError> DhcpServer::assign_lease(const MacAddr& mac,
                                                               std::optional<std::string> hostname) {
  if (!is_running()) return std::unexpected(DhcpError::not_running());
  std::lock_guard lock(run_->leases_mutex);
  auto lease = run_->leases.request(run_->pool, mac, std::move(hostname), std::nullopt, seams_.clock());
  if (!lease) return std::unexpected(DhcpError::from_lease(lease.error()));
  return *lease;
}

}  // namespace zantry
