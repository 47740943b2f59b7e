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

struct DhcpServer::Shared {
  std::atomic<bool> running{false};
  mutable std::mutex leases_mutex;
  LeaseTable leases;
  std::mutex error_mutex;
  std::optional<std::string> last_error;
  std::function<void()> hold_before_error_store;  // a test's, else empty
  // The gate: `answering` is read per datagram; both change together under the mutex,
  // so a resume never lets through a link event that came after the one it answers.
  std::mutex gate_mutex;
  std::atomic<bool> answering{true};
  std::uint64_t link_events = 0;
  // As the server thread last saw them: the pool's name names the socket's interface,
  // and that has a carrier.
  std::atomic<bool> link_present{true};
  std::atomic<bool> carrier_up{true};
};

namespace {

using platform::DatagramSocket;
using platform::SocketError;

constexpr std::chrono::milliseconds kErrorPause{100};
constexpr std::chrono::milliseconds kCarrierLookFresh{50};

struct ServerThreadContext {
  PoolConfig pool;
  std::vector<MacAddr> ignored_macs;
  std::shared_ptr<DhcpServer::Shared> shared;
  std::unique_ptr<DatagramSocket> socket;
  Ipv4Addr broadcast;
  DhcpServer::LogSink log;
  DhcpServer::Clock clock;
  // The pool interface's index when the socket was bound; none for a socket that is
  // never replaced.
  std::optional<std::uint32_t> bound_index;
  DhcpServer::SocketOpener open_socket;
  DhcpServer::IndexLookup interface_index;
  bool ask_cable = false;
  DhcpServer::ArpOpener open_arp;
  DhcpServer::CarrierLookup carrier;
  DhcpServer::CableReports reports;
  // The carrier as the start read it, before the thread ran: a replug in between,
  // however short, moves the count past it. None when that read failed.
  std::optional<platform::LinkCarrierState> carrier_at_start;
};

// The carrier as last seen, from the start's look on; a look that cannot read it keeps
// the last state, so a failing read never counts as a replug.
class CarrierFollower {
 public:
  explicit CarrierFollower(const ServerThreadContext& ctx) : ctx_(ctx) {
    if (ctx_.carrier_at_start) last_ = *ctx_.carrier_at_start;
  }
  // True when the carrier is up now and was not at the last look, or has come up again
  // in between (a replug quicker than one look).
  bool came_up() {
    auto now = ctx_.carrier(ctx_.pool.interface_name);
    if (!now) return false;
    ctx_.shared->carrier_up.store(now->carrier == platform::LinkCarrier::kUp);
    const platform::LinkCarrierState was = std::exchange(last_, *now);
    if (now->carrier != platform::LinkCarrier::kUp) return false;
    return was.carrier != platform::LinkCarrier::kUp || now->ups != was.ups;
  }

 private:
  const ServerThreadContext& ctx_;
  platform::LinkCarrierState last_;
};

// A new link may lead to another server: nothing is answered until the cable has been
// checked again. Without a listener nobody would check, so the gate stays open.
void report_link_up(ServerThreadContext& ctx) {
  if (!ctx.reports.link_up) return;
  std::uint64_t event = 0;
  {
    std::lock_guard lock(ctx.shared->gate_mutex);
    ctx.shared->answering.store(false);
    event = ++ctx.shared->link_events;
  }
  ctx.reports.link_up(event);
}

// Replies go out only while the gate is open and the pool's name names our link.
bool answers_now(const DhcpServer::Shared& shared) {
  return shared.answering.load() && shared.link_present.load();
}

// Whether the pool's name still names the interface the socket is bound to: after a
// rename the socket hears the renamed link, which is no longer the pool's. A socket
// with no index to compare is taken to be where it was put.
bool name_names_our_link(const ServerThreadContext& ctx) {
  if (!ctx.bound_index) return true;
  return ctx.interface_index(ctx.pool.interface_name) == ctx.bound_index;
}

// Checked under the lock stop() clears the flag under: an error met once the stop has
// begun is the stop's doing, never stored as a failure.
void store_last_error(DhcpServer::Shared& shared, std::string text) {
  std::lock_guard lock(shared.error_mutex);
  if (!shared.running.load()) return;
  if (shared.hold_before_error_store) shared.hold_before_error_store();
  shared.last_error = std::move(text);
}

// The device binding holds the index the interface had at the bind, so once the
// interface is removed and made again under its name (an adapter replugged) the socket
// hears nothing. Re-opens it on the new index; while the name has no interface there is
// nothing to follow yet. A failed re-open keeps the old socket and is the error.
std::expected<bool, SocketError> follow_interface(ServerThreadContext& ctx) {
  if (!ctx.bound_index) return false;
  const auto now = ctx.interface_index(ctx.pool.interface_name);
  if (!now || *now == *ctx.bound_index) return false;
  auto socket = ctx.open_socket(ctx.pool.interface_name);
  if (!socket) return std::unexpected(socket.error());
  ctx.socket = std::move(*socket);
  ctx.bound_index = now;
  return true;
}

// Sends by the thread's socket; the check's thread sends OFFERs by it too, so every
// send and the socket's replacement hold `send_mutex`.
void send_reply(ServerThreadContext& ctx, std::mutex& send_mutex, const DhcpReply& reply) {
  std::lock_guard lock(send_mutex);
  // A failed send is not retried: the client asks again.
  (void)ctx.socket->send_to(reply.bytes, {reply.destination.value_or(ctx.broadcast), kDhcpClientPort});
}

// The check before offers on the pool's interface as it is now; nothing, said in one
// log line, without the right to send ARP there: offers then go out at once.
std::unique_ptr<CheckedOffers> open_checked_offers(ServerThreadContext& ctx, std::mutex& send_mutex) {
  if (!ctx.ask_cable) return nullptr;
  auto arp = ctx.open_arp(ctx.pool.interface_name);
  if (!arp) {
    ctx.log(fmt::format("[dhcp] offers go out unchecked: cannot send ARP on {}: {}", ctx.pool.interface_name,
                        message(arp.error())));
    return nullptr;
  }
  try {
    return std::make_unique<CheckedOffers>(
        std::move(*arp), ctx.shared->leases, ctx.shared->leases_mutex, ctx.pool, ctx.clock,
        // An offer that waited goes out only while the gate is open, as any reply does.
        [&ctx, &send_mutex](const DhcpReply& reply) {
          if (ctx.shared->running.load() && answers_now(*ctx.shared)) send_reply(ctx, send_mutex, reply);
        },
        ctx.log);
  } catch (const std::exception& e) {
    ctx.log(fmt::format("[dhcp] offers go out unchecked: {}", e.what()));
    return nullptr;
  }
}

void serve(ServerThreadContext& ctx) {
  std::vector<std::uint8_t> buffer(DhcpServer::kReceiveBufferSize);
  std::mutex send_mutex;
  auto offers = open_checked_offers(ctx, send_mutex);
  unsigned errors = 0;
  CarrierFollower carrier(ctx);
  // A datagram is answered only after a fresh look at the carrier, so one that comes
  // right after a replug finds the gate shut; looks are a netlink round trip, so one
  // serves all datagrams of a short while.
  LeaseInstant next_carrier_look = ctx.clock() + kCarrierLookFresh;
  // The name naming our link again (renamed back, or followed to a new index) is a
  // link event like a carrier-up; the gate shuts before the link counts as present, so
  // a waiting offer never slips out in between.
  const auto look_at_carrier = [&](bool interface_came_back) {
    next_carrier_look = ctx.clock() + kCarrierLookFresh;
    const bool present = name_names_our_link(ctx);
    const bool back = present && !ctx.shared->link_present.load();
    const bool came_up = carrier.came_up();
    if (present && (came_up || interface_came_back || back)) report_link_up(ctx);
    ctx.shared->link_present.store(present);
  };
  // Datagrams may be waiting already: the first is answered only after a look.
  look_at_carrier(false);
  // Counts one failure in a row; true when it is the one that gives up.
  const auto give_up_after = [&](const SocketError& error) {
    const unsigned n = errors + 1;
    if (n < DhcpServer::kGiveUpAfter) {
      if (n == 1) ctx.log(fmt::format("[dhcp] {}", format_recv_error(error, n)));
      std::this_thread::sleep_for(kErrorPause);
      errors = n;
      return false;
    }
    ctx.log(fmt::format("[dhcp] giving up: {}", format_recv_error(error, n)));
    store_last_error(*ctx.shared, message(error));
    return true;
  };
  while (ctx.shared->running.load()) {
    auto got = ctx.socket->receive(buffer);
    if (!got) {
      if (platform::is_transient_receive_error(got.error().code)) {
        std::expected<bool, SocketError> followed;
        {
          std::lock_guard lock(send_mutex);
          followed = follow_interface(ctx);
        }
        if (!followed) {
          if (give_up_after(followed.error())) return;
        } else if (*followed) {
          errors = 0;
          // The check's ARP socket is bound to the old index too.
          if (offers) {
            offers.reset();
            offers = open_checked_offers(ctx, send_mutex);
          }
        }
        look_at_carrier(followed && *followed);
        continue;
      }
      // Too long for the buffer: that datagram is junk, not a failing socket. Dropped
      // like one that does not decode, so a host on the cable cannot make us give up.
      if (platform::is_oversized_datagram_error(got.error().code)) {
        errors = 0;
        continue;
      }
      if (give_up_after(got.error())) return;
      continue;
    }
    errors = 0;
    if (ctx.clock() >= next_carrier_look) look_at_carrier(false);
    const auto datagram = std::span(buffer).first(got->size);
    auto request = decode_dhcp_message(datagram);
    if (!request) continue;
    if (ctx.reports.other_server) {
      if (auto other = other_server_chosen(*request, ctx.pool.server_ip)) ctx.reports.other_server(*other);
    }
    if (!answers_now(*ctx.shared)) continue;
    PacketAnswer answer;
    {
      std::lock_guard lock(ctx.shared->leases_mutex);
      answer = handle_request(ctx.shared->leases, ctx.pool, *request, ctx.ignored_macs, ctx.clock(),
                              offers ? NewOffers::AskCableFirst : NewOffers::AtOnce);
    }
    if (const auto* pending = std::get_if<PendingOffer>(&answer)) offers->wait(*pending, datagram);
    if (const auto* reply = std::get_if<DhcpReply>(&answer)) send_reply(ctx, send_mutex, *reply);
  }
}

void server_loop(ServerThreadContext ctx) {
  platform::set_current_thread_name("zantry-dhcp");
  // Nothing may escape the thread body: a fault is stored like a socket give-up.
  try {
    serve(ctx);
  } catch (const std::exception& e) {
    ctx.log(fmt::format("[dhcp] giving up: {}", e.what()));
    store_last_error(*ctx.shared, e.what());
  } catch (...) {
    ctx.log("[dhcp] giving up: unknown failure");
    store_last_error(*ctx.shared, "unknown failure in the DHCP server thread");
  }
  ctx.shared->running.store(false);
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

std::expected<std::unique_ptr<platform::ArpChannel>, SocketError> open_system_arp(
    const std::string& interface_name) {
  auto arp = platform::ArpSocket::open(interface_name);
  if (!arp) return std::unexpected(arp.error());
  return std::unique_ptr<platform::ArpChannel>(std::move(*arp));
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

DhcpServer::DhcpServer(Seams seams)
    : shared_(std::make_shared<Shared>()),
      log_(seams.log ? std::move(seams.log) : LogSink(&log_to_stderr)),
      clock_(seams.clock),
      start_thread_(seams.start_thread ? std::move(seams.start_thread) : ThreadStarter(&start_std_thread)),
      open_socket_(seams.open_socket ? std::move(seams.open_socket) : SocketOpener(&open_system_socket)),
      interface_index_(seams.interface_index ? std::move(seams.interface_index)
                                             : IndexLookup(&platform::interface_index)),
      open_arp_(seams.open_arp ? std::move(seams.open_arp) : ArpOpener(&open_system_arp)),
      carrier_(seams.carrier ? std::move(seams.carrier) : CarrierLookup(&platform::link_carrier_state)) {}

DhcpServer::~DhcpServer() { stop(); }

void DhcpServerHooks::hold_before_error_store(DhcpServer& server, std::function<void()> hold) {
  server.shared_->hold_before_error_store = std::move(hold);
}

bool DhcpServerHooks::answering(const DhcpServer& server) { return server.shared_->answering.load(); }

std::expected<void, DhcpError> DhcpServerHooks::start_asking_cable(DhcpServer& server,
                                                                   std::unique_ptr<DatagramSocket> socket) {
  return server.start_given_socket(std::move(socket), true);
}

bool DhcpServer::is_running() const { return shared_->running.load(); }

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
  if (!shared_->link_present.load() || !shared_->carrier_up.load()) return AnswerState::InterfaceMissing;
  if (!shared_->answering.load()) return AnswerState::AwaitingProbe;
  std::lock_guard lock(shared_->leases_mutex);
  if (shared_->leases.held_exhaust(pool_, clock_())) return AnswerState::PoolHeld;
  return AnswerState::Answering;
}

bool DhcpServer::resume_answers(std::uint64_t event) {
  std::lock_guard lock(shared_->gate_mutex);
  if (shared_->link_events == event) shared_->answering.store(true);
  return shared_->answering.load();
}

std::expected<void, DhcpError> DhcpServer::start() {
  if (auto e = pool_.validate()) return std::unexpected(DhcpError::pool(*e));
  // Looked up before the bind: an interface made again in between costs one re-open,
  // where a look-up after it could pin the socket to a gone index.
  const auto index = interface_index_(pool_.interface_name);
  auto socket = open_socket_(pool_.interface_name);
  if (!socket) {
    return std::unexpected(DhcpError::socket(
        fmt::format("{} (need Administrator/root to bind UDP/67)?", message(socket.error()))));
  }
  return start_serving(std::move(*socket), index, true);
}

std::expected<void, DhcpError> DhcpServer::start_with_socket(std::unique_ptr<DatagramSocket> socket) {
  return start_given_socket(std::move(socket), false);
}

std::expected<void, DhcpError> DhcpServer::start_given_socket(std::unique_ptr<DatagramSocket> socket,
                                                              bool ask_cable) {
  if (is_running()) return std::unexpected(DhcpError::already_running());
  if (auto e = pool_.validate()) return std::unexpected(DhcpError::pool(*e));
  return start_serving(std::move(socket), interface_index_(pool_.interface_name), ask_cable);
}

std::expected<void, DhcpError> DhcpServer::start_serving(std::unique_ptr<DatagramSocket> socket,
                                                         std::optional<std::uint32_t> bound_index,
                                                         bool ask_cable) {
  // start() looks at the running flag only here, after its bind.
  if (is_running()) return std::unexpected(DhcpError::already_running());
  if (auto r = socket->set_receive_timeout(kReceiveTimeout); !r) {
    return std::unexpected(DhcpError::socket(message(r.error())));
  }
  {
    std::lock_guard lock(shared_->leases_mutex);
    shared_->leases.clear();
  }
  {
    std::lock_guard lock(shared_->error_mutex);
    shared_->last_error.reset();
  }
  {
    std::lock_guard lock(shared_->gate_mutex);
    shared_->answering.store(true);
    shared_->link_events = 0;
  }
  // Read here, not by the thread once it runs: a replug while the thread starts would
  // be its first look's normal state.
  auto carrier_at_start = carrier_(pool_.interface_name);
  shared_->link_present.store(true);
  shared_->carrier_up.store(!carrier_at_start || carrier_at_start->carrier == platform::LinkCarrier::kUp);
  shared_->running.store(true);
  // Anything thrown before the thread runs (its context's copies, the thread itself)
  // must leave the server stopped: a set flag with no thread would refuse every later
  // start. The socket goes with the context.
  try {
    // The probe's DISCOVERs reach our socket too; an offer to it would fill the table.
    std::vector<MacAddr> ignored = ignored_macs_;
    ignored.push_back(kProbeHardwareAddress);
    auto ctx = std::make_shared<ServerThreadContext>(ServerThreadContext{
        pool_, std::move(ignored), shared_, std::move(socket), pool_.broadcast_address(), log_, clock_,
        bound_index, open_socket_, interface_index_, ask_cable, open_arp_, carrier_, cable_reports_,
        carrier_at_start ? std::optional(*carrier_at_start) : std::nullopt});
    std::thread t = start_thread_([ctx] { server_loop(std::move(*ctx)); });
    // An earlier thread that ended by itself is released, never joined here.
    if (thread_ && thread_->joinable()) thread_->detach();
    thread_ = std::move(t);
  } catch (...) {
    shared_->running.store(false);
    return std::unexpected(DhcpError::socket(thread_start_error_text()));
  }
  return {};
}

void DhcpServer::stop() {
  {
    std::lock_guard lock(shared_->error_mutex);
    shared_->running.store(false);
  }
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
  std::lock_guard lock(shared_->leases_mutex);
  shared_->leases.clear();
}

std::optional<std::string> DhcpServer::take_last_error() {
  std::lock_guard lock(shared_->error_mutex);
  return std::exchange(shared_->last_error, std::nullopt);
}

std::vector<ActiveLease> DhcpServer::leases() const {
  std::lock_guard lock(shared_->leases_mutex);
  return shared_->leases.active_leases(clock_());
}

std::expected<ActiveLease, DhcpError> DhcpServer::assign_lease(const MacAddr& mac,
                                                               std::optional<std::string> hostname) {
  if (!is_running()) return std::unexpected(DhcpError::not_running());
  std::lock_guard lock(shared_->leases_mutex);
  auto lease = shared_->leases.request(pool_, mac, std::move(hostname), std::nullopt, clock_());
  if (!lease) return std::unexpected(DhcpError::from_lease(lease.error()));
  return *lease;
}

}  // namespace zantry
