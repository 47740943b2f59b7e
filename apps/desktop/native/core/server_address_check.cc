/*
 * Runs an ARP check of one address on its own thread, so the caller can do other work while it
 * runs, and hands back the outcome later. The constructor opens the channel from the seam, or from
 * the platform when no seam is set, and then starts the thread. finish() joins that thread, or
 * runs the check on the caller's thread when none started. Failing to open the channel and any
 * exception during the check each end as a Skipped result that carries its cause.
 */
#include "apps/desktop/native/core/server_address_check.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace zantry {

ServerAddressCheck::ServerAddressCheck(const CoreSeams& seams, const std::string& interface_name,
                                       Ipv4Addr address)
    : address_(address), listen_(seams.address_probe_listen) {
  auto opened = seams.open_arp ? seams.open_arp(interface_name) : platform::open_arp_channel(interface_name);
  if (!opened) {
    result_ = AddressProbeResult{AddressUse::Skipped, std::nullopt,
                                 "cannot send ARP: " + platform::message(opened.error())};
    return;
  }
  arp_ = std::move(*opened);
  try {
    // Started only after arp_ is set, because run() reads arp_, address_ and listen_.
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  } catch (const std::exception&) {
    // No thread: finish() asks on the caller's thread instead.
  }
}

ServerAddressCheck::~ServerAddressCheck() = default;  // the jthread asks its stop and joins

void ServerAddressCheck::run(std::stop_token stop) {
  try {
    result_ = probe_address_use(*arp_, address_, listen_, std::move(stop));
  } catch (const std::exception& e) {
    result_ = AddressProbeResult{AddressUse::Skipped, std::nullopt, e.what()};
  } catch (...) {
    result_ = AddressProbeResult{AddressUse::Skipped, std::nullopt, "unknown failure"};
  }
}

AddressProbeResult ServerAddressCheck::finish() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (arp_) {
    // A default stop_token can never be asked to stop, so the check runs to its end.
    run({});
  }
  // Released only after the join, so the channel closes once nothing uses it.
  arp_.reset();
  return std::move(result_);
}

void log_unchecked_address(const AddressProbeResult& result, const std::string& interface_name,
                           Ipv4Addr address) {
  if (result.use != AddressUse::Skipped) return;
  std::fprintf(stderr, "[failsafe] the server address %s goes unchecked on %s: %s\n",
               address.to_string().c_str(), interface_name.c_str(), result.cause.c_str());
}

}  // namespace zantry
